// Back to the state of a fresh start-up, so that one process can load many nets.
#include "code/code.h"
#include "net/net.h"
#include "net/place.h"
#include "net/transition.h"
#include "reader/net_file.h"
#include "reader/readers.h"
#include "reader/tokenizer.h"
#include "types/type.h"

void ResetNet() {
    // Variables first: a token a variable holds may be one no place owns.
    ReleaseBindings();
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
