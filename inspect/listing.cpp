// listing: the compiled code of every place and transition.
#include <sstream>

#include "code/alternative.h"
#include "code/code.h"
#include "inspect/inspect.h"
#include "net/output.h"
#include "net/place.h"
#include "types/type.h"

namespace {

// Appends the code's listing, one entry per line, or "(none)".
void AddListing(std::vector<std::string>& lines, const Code& code) {
    if (code.Empty()) {
        lines.push_back("(none)");
        return;
    }
    // Splitting at line feeds keeps one entry per element of lines; a line feed at the very end of
    // the listing adds no empty element.
    std::istringstream listing(code.Listing());
    for (std::string line; std::getline(listing, line);) lines.push_back(line);
}

// m_value is read in two ways: a VALUE step carries the number itself, the other kinds a variable
// id looked up in names. So m_value 0 on place p prints as "VALUE p 0", but as "BIND p x" when
// variable 0 is named x.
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

// An input arc has its place at the m_from end and an output arc at the m_to end, so the flag must
// match the list passed in. Two arcs to the same place list it twice.
std::string ArcList(const std::vector<Arc*>& arcs, bool input) {
    std::string text;
    for (const Arc* arc : arcs) {
        if (!text.empty()) text += ", ";
        text += PlaceName(input ? arc->m_from : arc->m_to);
    }
    return text;
}

}  // namespace

std::vector<std::string> ListingLines() {
    const std::vector<std::string> names = VariableNames();
    std::vector<std::string> lines;
    for (size_t v = 0; v < names.size(); ++v) {
        // A variable without an entry in g_varTypes gets -1, which fails the range check below and
        // prints as "?", just like a type index out of range.
        const int32_t type = v < g_varTypes.size() ? g_varTypes[v] : -1;
        const bool known = type >= 0 && static_cast<size_t>(type) < g_types.size();
        lines.push_back("Variable " + std::to_string(v) + " " + names[v] + " : " +
                        (known ? g_types[type]->GetName() : "?"));
    }

    // Assembly compiled and ran these texts already; compiling them again
    // into a code that is never run adds no token. With no variable bound,
    // as at assembly, the statement compiler repeats none of its warnings.
    g_varBound.assign(g_varIds.size(), false);
    for (const Place* place : g_places) {
        lines.push_back("Place " + std::to_string(place->GetIndex()) + " " + place->GetName() +
                        " : " + place->GetTypeName());
        lines.push_back("init code:");
        // A new Code for each place, so nothing of one initial text carries over into the next
        // listing.
        Code code;
        if (code.ParseOutputTag(place->GetIndex(), place->GetInitText())) {
            // Only code that parsed gets this pass, and it comes before the listing so that what
            // it changes is shown.
            code.MarkLastUses();
            AddListing(lines, code);
        } else {
            lines.push_back("(does not compile)");
        }
    }

    for (size_t t = 0; t < g_transitions.size(); ++t) {
        const Transition& transition = *g_transitions[t];
        const std::string inputs = ArcList(transition.m_inputArcs, true);
        const std::string outputs = ArcList(transition.m_outputArcs, false);
        // With inputs a and b and output c this reads "Transition 0 t : a, b ; c"; with no arcs at
        // all the colon and semicolon remain, as "Transition 0 t : ;".
        lines.push_back("Transition " + std::to_string(t) + " " + transition.GetName() + " :" +
                        (inputs.empty() ? "" : " " + inputs) + " ;" +
                        (outputs.empty() ? "" : " " + outputs));
        for (size_t a = 0; a < transition.m_alternatives.size(); ++a) {
            const Alternative& alternative = *transition.m_alternatives[a];
            lines.push_back("alternative " + std::to_string(a));
            lines.push_back("binding steps:");
            if (alternative.m_bindSteps.empty()) lines.push_back("(none)");
            for (const BindStep& step : alternative.m_bindSteps) lines.push_back(StepLine(step, names));
            lines.push_back("guard code:");
            // Guard and output are listed as the alternative stores them, without compiling again
            // as the initial texts above are.
            AddListing(lines, alternative.m_guard);
            lines.push_back("output code:");
            AddListing(lines, alternative.m_output);
        }
    }
    return lines;
}

// The lines are all gathered before the first is written. Status 1 means the net did not load or
// assemble, and no listing line is written then.
int RunListing(const ModeArgs& args) {
    if (!LoadAndAssemble(args.path)) return 1;
    for (const std::string& line : ListingLines()) WriteLine(line);
    return 0;
}
