// dot: a Graphviz DOT picture of the net.
#include <initializer_list>
#include <new>

#include "companion/modes.h"
#include "net/dot_text.h"
#include "net/output.h"
#include "net/place.h"

std::string Join(std::initializer_list<std::string_view> pieces);

namespace {

// One label line per alternative whose text is not empty: its number, then
// the text; an empty condition always holds and an empty tag moves no token,
// so neither is drawn.
std::string AlternativeLines(std::string label, const std::vector<std::string>& texts, bool guards) {
    for (size_t i = 0; i < texts.size(); ++i) {
        if (texts[i].find_first_not_of(" \t") == std::string::npos) continue;
        if (!label.empty()) label += "\n";
        label += std::to_string(i);
        label += ": ";
        if (guards) {
            label += '[';
            label += texts[i];
            label += ']';
        } else {
            label += texts[i];
        }
    }
    return label;
}

// The first line of an arc's label when the same place and transition have
// other arcs between them too: which arc of the header it is.
std::string ArcName(const Transition& transition, int32_t place, bool input, size_t position) {
    size_t between = 0;
    for (const Arc* arc : transition.m_inputArcs) between += arc->m_from == place;
    for (const Arc* arc : transition.m_outputArcs) between += arc->m_to == place;
    if (between < 2) return "";
    return Join({input ? "input arc " : "output arc ", std::to_string(position + 1)});
}

// Built by appending: GCC 12 at -O3 mistakes "\"" + std::string&& for an
// overlapping copy (-Wrestrict), which breaks the release build.
std::string Quoted(std::string_view text) {
    std::string quoted(1, '"');
    quoted += DotEscape(text);
    quoted += '"';
    return quoted;
}

// A message as a DOT line comment: it must stay on its line.
std::string Comment(std::string_view text) {
    std::string comment = "// ";
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            i += AppendNonAscii(comment, text, i, "\\");
            continue;
        }
        comment += c < 0x20 ? ' ' : static_cast<char>(c);
        ++i;
    }
    return comment;
}

}  // namespace


// Joins the pieces by appending; see Quoted for why not by operator+.
std::string Join(std::initializer_list<std::string_view> pieces) {
    std::string line;
    for (std::string_view piece : pieces) line += piece;
    return line;
}

std::vector<std::string> DotLines() {
    std::vector<std::string> lines;
    lines.push_back("digraph petrinet {");
    lines.push_back("  rankdir=LR;");
    for (const Place* place : g_places) {
        std::string label = Join({place->GetName(), " : ", place->GetTypeName()});
        const std::string marking = Marking(*place);
        if (!marking.empty()) label += Join({"\n", marking});
        lines.push_back(Join({"  p", std::to_string(place->GetIndex()), " [shape=ellipse, label=",
                              Quoted(label), "];"}));
    }
    for (size_t t = 0; t < g_transitions.size(); ++t) {
        const Transition& transition = *g_transitions[t];
        const std::string id = Join({"t", std::to_string(t)});
        const std::string label = AlternativeLines(transition.GetName(), transition.m_conditions, true);
        lines.push_back(Join({"  ", id, " [shape=box, label=", Quoted(label), "];"}));
        for (size_t k = 0; k < transition.m_inputArcs.size(); ++k) {
            const Arc& arc = *transition.m_inputArcs[k];
            const std::string tags = AlternativeLines(ArcName(transition, arc.m_from, true, k), arc.m_tags, false);
            lines.push_back(Join({"  p", std::to_string(arc.m_from), " -> ", id, " [label=", Quoted(tags), "];"}));
        }
        for (size_t k = 0; k < transition.m_outputArcs.size(); ++k) {
            const Arc& arc = *transition.m_outputArcs[k];
            const std::string tags = AlternativeLines(ArcName(transition, arc.m_to, false, k), arc.m_tags, false);
            lines.push_back(Join({"  ", id, " -> p", std::to_string(arc.m_to), " [label=", Quoted(tags), "];"}));
        }
    }
    lines.push_back("}");
    return lines;
}

int RunDot(const ModeArgs& args) {
    // The picture must stay valid DOT: the loading messages become
    // comments before it, or, when the net fails, the plain lines.
    std::vector<std::string> held;
    const WithoutFiring noFiring;
    if (!LoadAndAssembleHeld(args.path, held)) return 1;
    for (const std::string& line : held) WriteLine(Comment(line));
    for (const std::string& line : DotLines()) WriteLine(line);
    return 0;
}
