/*
 * Shows a net as a code listing, as a DOT picture or as a trace of its simulation. RunInspector
 * checks the mode, loads and assembles the net into the global tables, and then picks one path.
 * ListingLines and DotLines build their lines from those tables and leave the writing to the
 * caller, while the trace runs Simulate with two observers, one called on a firing and one after a
 * round. The observers get no context of their own, so what they need is kept in file globals that
 * must be set before the run.
 */
#include "net/examine.h"

#include <sstream>

#include "code/alternative.h"
#include "code/code.h"
#include "net/net.h"
#include "net/output.h"
#include "net/place.h"
#include "types/type.h"

namespace {

const char* const kUsage[] = {
    "usage: petrinet-inspect listing|dot|trace",
    "Reads petrinet1.txt in the current directory as petrinet does, then writes:",
    "  listing  the compiled code of every place and transition",
    "  dot      a Graphviz DOT picture of the net (render it with dot -Tpng)",
    "  trace    the simulation with every firing and the marking after every round",
};

// Listings go on with "?" for an index outside the table; the sign is tested before the cast,
// which would turn a negative index into a huge one.
std::string PlaceName(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= g_places.size()) return "?";
    return g_places[index]->GetName();
}

std::string Marking(const Place& place) {
    std::ostringstream out;
    place.Print(out);
    return out.str();
}

// Appends the code's listing, one entry per line, or "(none)".
void AddListing(std::vector<std::string>& lines, const Code& code) {
    if (code.Empty()) {
        lines.push_back("(none)");
        return;
    }
    // getline adds no empty last line when the listing ends in a line feed.
    std::istringstream listing(code.Listing());
    for (std::string line; std::getline(listing, line);) lines.push_back(line);
}

// m_value has two meanings: the value itself in a STEP_VALUE step, a variable's number in the
// others. With place p and m_value 2, the first gives "VALUE p 2", while a STEP_BIND step gives
// "BIND p x" if variable 2 is x.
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

// The flag picks the end of the arc that is a place: m_from for arcs into the transition, m_to for
// arcs out of it.
std::string ArcList(const std::vector<Arc*>& arcs, bool input) {
    std::string text;
    for (const Arc* arc : arcs) {
        if (!text.empty()) text += ", ";
        text += PlaceName(input ? arc->m_from : arc->m_to);
    }
    return text;
}

// One label line per alternative: its number, then the text.
std::string AlternativeLines(const std::vector<std::string>& texts, bool guards) {
    std::string label;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) label += "\n";
        label += std::to_string(i) + ": ";
        // An empty guard shows as "[]" and an empty tag as "(empty)", so no alternative looks
        // missing. The tags "x" and "" give the lines "0: x" and "1: (empty)".
        if (guards)
            label += "[" + texts[i] + "]";
        else
            label += texts[i].empty() ? "(empty)" : texts[i];
    }
    return label;
}

// Built by appending: GCC 12 at -O3 mistakes "\"" + std::string&& for an
// overlapping copy (-Wrestrict), which breaks the release build.
std::string Quoted(std::string_view text) {
    std::string quoted(1, '"');
    quoted += DotEscape(text);
    quoted += '"';
    return quoted;
}

// The state of a run of the command, kept for the observers.
std::vector<std::string> g_heldLines;
// Filled once before the simulation, so that the names are not collected again at each firing.
std::vector<std::string> g_traceNames;

void HoldLine(std::string_view text) { g_heldLines.emplace_back(text); }

void TraceFiring(const Transition& transition, size_t alternative) {
    WriteLine(FiringLine(transition, alternative, g_traceNames));
}

// The round's number is not needed, since Simulate has already written it; the marking is the one
// after the round's added tokens were committed.
void TraceRound(int64_t) { WriteMarking(); }

void WriteLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) WriteLine(line);
}

// A message as a DOT line comment: it must stay on its line.
std::string Comment(std::string_view text) {
    std::string comment = "// ";
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and non-ASCII
    // text would turn into blanks.
    for (char c : text) comment += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    return comment;
}

// LoadNet writes its own failure lines, so only a failed assembly needs one here.
bool LoadAndAssemble() {
    if (!LoadNet()) return false;
    if (!AssembleNet()) {
        WriteLine("Parse Petri-Net fail");
        return false;
    }
    WriteLine("Parse Petri-Net done");
    return true;
}

}  // namespace

// Turns the map from name to id round into a list indexed by id: x with id 1 and y with id 0 give
// y, x. An id outside the range is skipped, and a slot no id fills stays empty.
std::vector<std::string> VariableNames() {
    std::vector<std::string> names(g_varIds.size());
    for (const auto& [name, id] : g_varIds)
        if (id >= 0 && static_cast<size_t>(id) < names.size()) names[id] = name;
    return names;
}

std::string DotEscape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '"' || c == '\\') {
            escaped += '\\';
            escaped += c;
        } else if (c == '\n') {
            // Labels are joined with real line feeds, and this is where they become line breaks of
            // the picture. Text must reach this point unescaped, or its backslashes would be
            // doubled.
            escaped += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            escaped += ' ';
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::vector<std::string> ListingLines() {
    const std::vector<std::string> names = VariableNames();
    std::vector<std::string> lines;
    for (size_t v = 0; v < names.size(); ++v) {
        // A variable without a valid type still gets its line, with "?" as the type.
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
        Code code;
        if (code.ParseOutputTag(place->GetIndex(), place->GetInitText())) {
            // Done at assembly too before the code is run, so the listing shows the code in the
            // form that was run.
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
        // Reads like "Transition 0 t : a, b ; c"; the colon and semicolon stay when a side has no
        // arcs, as in "Transition 0 t : ;".
        lines.push_back("Transition " + std::to_string(t) + " " + transition.GetName() + " :" +
                        (inputs.empty() ? "" : " " + inputs) + " ;" +
                        (outputs.empty() ? "" : " " + outputs));
        for (size_t a = 0; a < transition.m_alternatives.size(); ++a) {
            // The alternatives were compiled by AssembleNet and are read as they stand, unlike the
            // init code above, which a place keeps only as text here.
            const Alternative& alternative = *transition.m_alternatives[a];
            lines.push_back("alternative " + std::to_string(a));
            lines.push_back("binding steps:");
            if (alternative.m_bindSteps.empty()) lines.push_back("(none)");
            for (const BindStep& step : alternative.m_bindSteps) lines.push_back(StepLine(step, names));
            lines.push_back("guard code:");
            AddListing(lines, alternative.m_guard);
            lines.push_back("output code:");
            AddListing(lines, alternative.m_output);
        }
    }
    return lines;
}

std::vector<std::string> DotLines() {
    std::vector<std::string> lines;
    lines.push_back("digraph petrinet {");
    lines.push_back("  rankdir=LR;");
    for (const Place* place : g_places) {
        std::string label = place->GetName() + " : " + place->GetTypeName();
        // Nothing has been simulated when RunInspector asks for the picture, so this is the
        // initial marking; a place with no marking text gets no second line.
        const std::string marking = Marking(*place);
        if (!marking.empty()) label += "\n" + marking;
        // Nodes are named by number, p0 or t0, and the net's own names appear in labels only, so
        // no name can break the DOT syntax. The arcs below refer to places by the same index.
        lines.push_back("  p" + std::to_string(place->GetIndex()) + " [shape=ellipse, label=" +
                        Quoted(label) + "];");
    }
    for (size_t t = 0; t < g_transitions.size(); ++t) {
        const Transition& transition = *g_transitions[t];
        const std::string id = "t" + std::to_string(t);
        std::string label = transition.GetName();
        if (!transition.m_conditions.empty()) label += "\n" + AlternativeLines(transition.m_conditions, true);
        lines.push_back("  " + id + " [shape=box, label=" + Quoted(label) + "];");
        // One edge per arc, whatever the number of alternatives: its label numbers the tags from
        // 0, as the transition's label numbers the guards.
        for (const Arc* arc : transition.m_inputArcs)
            lines.push_back("  p" + std::to_string(arc->m_from) + " -> " + id + " [label=" +
                            Quoted(AlternativeLines(arc->m_tags, false)) + "];");
        for (const Arc* arc : transition.m_outputArcs)
            lines.push_back("  " + id + " -> p" + std::to_string(arc->m_to) + " [label=" +
                            Quoted(AlternativeLines(arc->m_tags, false)) + "];");
    }
    lines.push_back("}");
    return lines;
}

// Reads the bound tokens from g_tokens, so it must be called while the firing's bindings still
// stand. Two bound variables give "Fire t alternative 0: x = 1, y = 2".
std::string FiringLine(const Transition& transition, size_t alternative,
                       const std::vector<std::string>& names) {
    std::string line = "Fire " + transition.GetName() + " alternative " + std::to_string(alternative);
    if (alternative >= transition.m_alternatives.size()) return line;
    const char* separator = ": ";
    for (const BindStep& step : transition.m_alternatives[alternative]->m_bindSteps) {
        if (step.m_kind != STEP_BIND) continue;
        const size_t v = static_cast<size_t>(step.m_value);
        // A variable with no token is left out. The separator changes only after a binding is
        // written, so a skipped first one leaves no stray comma.
        if (v >= g_tokens.size() || g_tokens[v] == nullptr) continue;
        std::ostringstream token;
        g_tokens[v]->Print(token);
        line += separator + (v < names.size() ? names[v] : "?") + " = " + token.str();
        separator = ", ";
    }
    return line;
}

int RunInspector(int argc, const char* const* argv) {
    // A missing argument becomes the empty mode, which matches none and leads to the usage lines
    // and status 2, before any net is read.
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "listing" && mode != "dot" && mode != "trace") {
        for (const char* line : kUsage) WriteLine(line);
        return 2;
    }

    if (mode == "dot") {
        // The picture must stay valid DOT: the loading messages become
        // comments before it, or, when the net fails, the plain lines.
        g_heldLines.clear();
        g_lineSink = HoldLine;
        const bool ready = LoadAndAssemble();
        // The sink must go before the held lines are written: with it in place, WriteLines would
        // add to the very list it walks.
        g_lineSink = nullptr;
        if (!ready) {
            WriteLines(g_heldLines);
            return 1;
        }
        for (const std::string& line : g_heldLines) WriteLine(Comment(line));
        WriteLines(DotLines());
        return 0;
    }

    if (!LoadAndAssemble()) return 1;
    if (mode == "listing") {
        WriteLines(ListingLines());
        return 0;
    }

    WriteLine("State simulation...");
    WriteMarking();
    // The names exist only once the net is loaded, and must be ready before the firing observer is
    // set.
    g_traceNames = VariableNames();
    g_onFire = TraceFiring;
    Simulate(TraceRound);
    // The observer is taken off again, so that later firings are not traced.
    g_onFire = nullptr;
    WriteLine("Simulation stop");
    WriteMarking();
    return 0;
}
