// Net assembly: places get their types and initial tokens, transitions are
// checked and compiled, in declaration order, stopping at the first failure.
#include "code/code.h"
#include "net/net.h"
#include "net/output.h"
#include "net/place.h"
#include "net/transition.h"
#include "reader/tokenizer.h"
#include "types/type.h"

bool PlaceBase::ParseInitTokens() {
    Code code;
    if (!code.ParseOutputTag(m_index, m_initText)) return Fail("Place " + m_name + " : parse init token fail");
    // The tokenizer is done with the text: let go of its copy of what may be
    // a very long line before the tokens are made.
    SetInput({});
    code.MarkLastUses();
    code.Run();
    CommitAdded();
    ReleaseBindingsOf(code);
    return true;
}

bool AssembleNet() {
    g_tokens.assign(g_varIds.size(), nullptr);
    g_varBound.assign(g_varIds.size(), false);
    g_assemblySite = {};
    for (Place* place : g_places) {
        g_assemblySite.m_place = place->GetIndex();
        if (!place->ParseType()) return Fail("Place " + place->GetName() + " : type parse fail");
        if (!place->ParseInitTokens())
            return Fail("Place " + place->GetName() + " : init token(s) parse fail");
    }
    g_assemblySite = {};
    for (size_t t = 0; t < g_transitions.size(); ++t) {
        Transition* transition = g_transitions[t];
        // No alternative or slot of the transition compiled before is meant.
        g_assemblySite.m_transition = static_cast<int32_t>(t);
        g_assemblySite.m_alternative = -1;
        g_assemblySite.m_slot = -1;
        if (!transition->Check()) return Fail("Transition " + transition->GetName() + " : check fail");
        if (!transition->Parse()) {
            g_assemblySite.m_alternative = -1;
            g_assemblySite.m_slot = -1;
            return Fail("Transition " + transition->GetName() + " : parse fail");
        }
    }
    g_assemblySite = {};
    return true;
}
