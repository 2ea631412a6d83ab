// How the machines reach the variable table; shared by the plain machine and
// the fast one so that they treat missing tokens alike. Each takes the
// table's entries (g_tokens.data()), which a run looks up once: the table is
// per thread, and reaching it costs more than an ordinary global.
#pragma once

#include "code/code.h"
#include "net/place.h"
#include "types/type.h"

using Variables = Token**;

// Out of line: kept off the machines' fast paths, which it would crowd.
[[gnu::noinline]] inline Token* NewVariableToken(int32_t v) { return g_types[g_varTypes[v]]->NewToken(); }

// The variable's token, made with the type's default value when it holds
// none. Null only for a variable of type void, which has no value.
inline Token* VariableToken(Variables vars, int32_t v) {
    Token*& entry = vars[v];
    if (entry == nullptr) entry = NewVariableToken(v);
    return entry;
}

// Reading never makes a token: a variable that holds none reads as 0.
inline uint32_t ReadWord(Variables vars, int32_t v, uint32_t index) {
    uint32_t word = 0;
    if (const Token* token = vars[v]) {
        if (!token->GetValue(index, word)) word = 0;
    }
    return word;
}

// TCPY: v gets a free copy of w's token (a default one when w holds none);
// a token of v's that the table owned is deleted, one a place owns is left.
inline void CopyToken(Variables vars, int32_t v, int32_t w) {
    const Token* source = vars[w];
    Token* copy = source != nullptr ? source->Clone() : g_types[g_varTypes[w]]->NewToken();
    if (copy != nullptr) copy->SetMark(MARK_FREE);
    Token*& target = vars[v];
    if (target != nullptr && target->GetMark() == MARK_FREE) delete target;
    target = copy;
}

// TADE: the variable's own token goes to place p, which owns it from now on.
inline void HandOver(Variables vars, int32_t p, int32_t v) {
    if (Token* token = VariableToken(vars, v)) {
        g_places[p]->AddToken(token);
        token->SetMark(MARK_CLAIMED);
    }
}

// TADD: a copy of the variable's token, carrying its mark, goes to place p.
inline void AddCopy(Variables vars, int32_t p, int32_t v) {
    if (Token* token = VariableToken(vars, v)) g_places[p]->AddToken(token->Clone());
}

// TADS: a new token of p's type with the value `word` goes to place p.
inline void AddNew(int32_t p, uint32_t word) {
    Place* place = g_places[p];
    if (Token* token = g_types[place->GetTypeId()]->NewToken()) {
        token->SetValue(0, word);
        place->AddToken(token);
    }
}
