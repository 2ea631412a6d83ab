// The transition section: header lines with the arcs, then groups of lines
// holding each alternative's tags and condition, as uncompiled texts.
#include "net/output.h"
#include "net/transition.h"
#include "reader/net_file.h"
#include "reader/readers.h"
#include "reader/tokenizer.h"
#include "types/type.h"

static bool ReadNetLine() {
    if (!g_netFile.ReadLine(g_line)) return false;
    ++g_lineNo;
    return true;
}

// One list of places of the header, closed by ";" or the end of the line.
static bool ParseArcList(Transition& transition, int32_t index, bool input) {
    for (;;) {
        Next();
        if (g_lexeme.empty() || g_lexeme == ";") return true;
        const Symbol* symbol = FindSymbol(g_netNames, g_lexeme);
        if (symbol == nullptr || symbol->m_kind != SYM_PLACE) return Fail(g_lexeme + " is not a place");
        Arc* arc = new Arc();
        if (input) {
            arc->m_fromKind = NodePlace;
            arc->m_from = symbol->m_id;
            arc->m_toKind = NodeTransition;
            arc->m_to = index;
            transition.m_inputArcs.push_back(arc);
        } else {
            arc->m_fromKind = NodeTransition;
            arc->m_from = index;
            arc->m_toKind = NodePlace;
            arc->m_to = symbol->m_id;
            transition.m_outputArcs.push_back(arc);
        }
        Next();
        if (g_lexeme == ";") return true;
        if (g_lexeme != ",") return Fail(", or ; expected");
    }
}

// Puts a text into slot k of the group: the input tags, the condition, the output tags.
static void FillSlot(Transition& transition, size_t k, const std::string& text,
                     const SourceText& source) {
    const size_t inputs = transition.m_inputArcs.size();
    if (k < inputs)
        transition.m_inputArcs[k]->AddTag(text, source);
    else if (k == inputs)
        transition.AddCondition(text, source);
    else
        transition.m_outputArcs[k - inputs - 1]->AddTag(text, source);
}

static bool ParseBody(Transition& transition) {
    const size_t slots = transition.m_inputArcs.size() + transition.m_outputArcs.size() + 1;
    size_t k = 0;
    for (;;) {
        if (!ReadNetLine()) return Fail("unexpected end of input");
        if (g_line == "~~") return true;
        if (g_line == "~") {
            // The slots it closes are empty texts written, as it were, on this line.
            const SourceText closing{g_lineNo, {}};
            for (; k > 0 && k < slots; ++k) FillSlot(transition, k, "", closing);
            k = 0;
            continue;
        }
        std::string text = g_line;
        SourceText source{g_lineNo, {}};
        while (!text.empty() && text.back() == '\\') {
            text.back() = ' ';
            if (!ReadNetLine()) return Fail("unexpected end of input");
            source.m_breaks.push_back(static_cast<uint32_t>(text.size()));
            text += g_line;
        }
        // A text after a full group is an error even when it was continued
        // onto a line "~": that line is part of the text, which no slot takes.
        if (k == slots) return Fail("~ expected");
        FillSlot(transition, k, text, source);
        ++k;
    }
}

bool ParseTransitionDecls() {
    for (;;) {
        if (!ReadNetLine()) return true;
        if (g_line.empty()) continue;
        SetInput(g_line);
        Next();
        // A repeated name ends the section like any other error, so the rest
        // of the file is never dropped silently.
        if (FindSymbol(g_netNames, g_lexeme) != nullptr)
            return Fail(g_lexeme + " : transition name has been used");
        const int32_t index = static_cast<int32_t>(g_transitions.size());
        g_netNames[g_lexeme] = Symbol{SYM_TRANSITION, index};
        Transition* transition = new Transition();
        g_transitions.push_back(transition);
        transition->SetName(g_lexeme);
        transition->m_line = g_lineNo;

        Next();
        if (g_lexeme != ":") return Fail(": expected");
        if (!ParseArcList(*transition, index, true)) return false;
        if (!ParseArcList(*transition, index, false)) return false;
        if (!ParseBody(*transition)) return false;
    }
}
