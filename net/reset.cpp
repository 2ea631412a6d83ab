// Back to the state of a fresh start-up, so that one process can load many nets.
#include <unordered_set>

#include "code/code.h"
#include "net/net.h"
#include "net/place.h"
#include "net/transition.h"
#include "reader/net_file.h"
#include "reader/readers.h"
#include "reader/tokenizer.h"
#include "types/type.h"

namespace {

// Variables first: a token a variable holds may be one no place owns. But a
// firing stopped half-way (by a limit, or the end of the memory budget) can
// leave variables bound to tokens their places still hold, free or not;
// those go with their places.
void ReleaseVariables() {
    std::unordered_set<const Token*> owned;
    for (const Place* place : g_places) {
        owned.insert(place->Tokens().begin(), place->Tokens().end());
        owned.insert(place->Added().begin(), place->Added().end());
    }
    for (Token*& entry : g_tokens) {
        if (entry != nullptr && owned.insert(entry).second) delete entry;
        entry = nullptr;
    }
}

}  // namespace

void ResetNet() {
    ReleaseVariables();
    for (Transition* transition : g_transitions) {
        for (Alternative* alternative : transition->m_alternatives) delete alternative;
        for (Arc* arc : transition->m_inputArcs) delete arc;
        for (Arc* arc : transition->m_outputArcs) delete arc;
        delete transition;
    }
    g_transitions.clear();
    for (Place* place : g_places) delete place;
    g_places.clear();
    for (Type* type : g_types) delete type;
    g_types.clear();
    g_symbols.clear();
    g_netNames.clear();
    g_varIds.clear();
    g_varTypes.clear();
    g_varLines.clear();
    g_tokens.clear();
    g_varBound.clear();
    g_netFile.Close();
    g_line.clear();
    g_lineNo = 0;
    g_assemblySite = {};
    SetInput("");
    g_lexeme.clear();
    RegisterBuiltins();
}
