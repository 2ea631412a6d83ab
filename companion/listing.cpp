// listing: the compiled code of every place and transition.
#include "code/alternative.h"
#include "code/code.h"
#include "companion/modes.h"
#include "net/output.h"
#include "net/place.h"
#include "types/type.h"

namespace {

// Writes the code's listing, one entry per line, or "(none)".
void WriteCode(const Code& code) {
    // Empty code has size 0, so the loop below adds nothing after this line.
    if (code.Empty()) WriteLine("(none)");
    for (size_t i = 0; i < code.Size(); ++i) WriteLine(code.ListingLine(i));
}

// The meaning of m_value depends on the kind: for STEP_VALUE it is the number itself, otherwise an
// index into names. With a place p, a value step of 3 reads "VALUE p 3", while a bind step of 0
// reads "BIND p x" if names[0] is x. An index out of range prints "?".
std::string StepLine(const BindStep& step, const std::vector<std::string>& names) {
    std::string line;
    switch (step.m_kind) {
    case STEP_VALUE: line = "VALUE "; break;
    case STEP_BIND: line = "BIND "; break;
    case STEP_MATCH: line = "MATCH "; break;
    default: line = "? "; break;
    }
    line += PlaceName(step.m_place) + " ";
    if (step.m_kind == STEP_VALUE) {
        line += std::to_string(step.m_value);
    } else if (step.m_value >= 0 && static_cast<size_t>(step.m_value) < names.size()) {
        line += names[step.m_value];
    } else {
        line += "?";
    }
    return line;
}

// The place is at the arc's start for an input and at its end for an output, so the flag must
// match the list passed in.
std::string ArcList(const std::vector<Arc*>& arcs, bool input) {
    std::string text;
    for (const Arc* arc : arcs) {
        if (!text.empty()) text += ", ";
        text += PlaceName(input ? arc->m_from : arc->m_to);
    }
    return text;
}

}  // namespace

// Needs an assembled net. Initial texts are compiled afresh here, while guards, outputs and
// binding steps are read from the alternatives as they already stand.
void WriteListing() {
    const std::vector<std::string> names = VariableNames();
    for (size_t v = 0; v < names.size(); ++v) {
        // A variable without an entry gets -1, which fails the range test below and prints "?" as
        // its type.
        const int32_t type = v < g_varTypes.size() ? g_varTypes[v] : -1;
        const bool known = type >= 0 && static_cast<size_t>(type) < g_types.size();
        WriteLine("Variable " + std::to_string(v) + " " + names[v] + " : " +
                        (known ? g_types[type]->GetName() : "?"));
    }

    // Assembly compiled and ran these texts already; compiling them again
    // into a code that is never run adds no token. With no variable bound,
    // as at assembly, the statement compiler repeats none of its warnings.
    g_varBound.assign(g_varIds.size(), false);
    for (const Place* place : g_places) {
        WriteLine("Place " + std::to_string(place->GetIndex()) + " " + place->GetName() +
                        " : " + place->GetTypeName());
        WriteLine("init code:");
        Code code;
        // Each place compiles into its own local Code, so one that fails affects only its own
        // entry and the listing goes on.
        if (code.ParseOutputTag(place->GetIndex(), place->GetInitText())) {
            // Has to come after parsing and before writing, so that the listing shows the code
            // with its marks.
            code.MarkLastUses();
            WriteCode(code);
        } else {
            WriteLine("(does not compile)");
        }
    }

    for (size_t t = 0; t < g_transitions.size(); ++t) {
        const Transition& transition = *g_transitions[t];
        const std::string inputs = ArcList(transition.m_inputArcs, true);
        const std::string outputs = ArcList(transition.m_outputArcs, false);
        WriteLine("Transition " + std::to_string(t) + " " + transition.GetName() + " :" +
                        (inputs.empty() ? "" : " " + inputs) + " ;" +
                        (outputs.empty() ? "" : " " + outputs));
        for (size_t a = 0; a < transition.m_alternatives.size(); ++a) {
            const Alternative& alternative = *transition.m_alternatives[a];
            WriteLine("alternative " + std::to_string(a));
            WriteLine("binding steps:");
            if (alternative.m_bindSteps.empty()) WriteLine("(none)");
            for (const BindStep& step : alternative.m_bindSteps) WriteLine(StepLine(step, names));
            WriteLine("guard code:");
            WriteCode(alternative.m_guard);
            WriteLine("output code:");
            WriteCode(alternative.m_output);
        }
    }
}

// noFiring lives until the return and so covers both loading and listing.
int RunListing(const ModeArgs& args) {
    const WithoutFiring noFiring;
    if (!LoadAndAssemble(args.path)) return 1;
    // A listing can be long, so lines are not flushed singly. This is switched off only after
    // loading, and FlushLines sends what remains before the return.
    g_flushEachLine = false;
    WriteListing();
    g_flushEachLine = true;
    FlushLines();
    return 0;
}
