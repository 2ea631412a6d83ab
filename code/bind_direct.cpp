// The binding search for alternatives whose steps all bind a variable, each
// on a place of its own: the common shape of one variable per input arc.
// No step can take a token another step wants, so the search needs no marks
// and no counting: it walks the free tokens of each place in held order,
// depth-first, and runs the guard for each complete candidate, as the plain
// search does. A step passes over a candidate equal to one that led nowhere
// before: to any earlier one for scalar tokens, else to the last one.
#include "code/alternative.h"
#include "net/place.h"

// One arc, one variable: the loop on its own.
bool Alternative::SearchOne() {
    m_claims = 0;
    const BindStep& step = m_bindSteps[0];
    const TokenList& tokens = g_places[step.m_place]->Tokens();
    Token*& entry = g_tokens[step.m_value];
    const Token* failed = nullptr;
    m_failedValues.Restart(0);
    for (size_t pos = 0; pos < tokens.size(); ++pos) {
        Token* token = tokens[pos];
        if (token->GetMark() != MARK_FREE || FailedBefore(m_failedValues, 0, failed, token)) continue;
        if (g_searchDeadline.Tick(m_pollUnits)) [[unlikely]]
            AbandonSearch(0, 0, false);
        ++m_claims;
        entry = token;
        if (GuardHolds(m_guard)) {
            m_cursor[0] = static_cast<uint32_t>(pos);
            return true;
        }
        NoteFailed(m_failedValues, 0, failed, token);
    }
    entry = nullptr;
    return false;
}

bool Alternative::SearchDirect() {
    const size_t n = m_bindSteps.size();
    m_claims = 0;
    for (const BindStep& step : m_bindSteps)
        if (g_places[step.m_place]->Tokens().empty()) return false;

    size_t k = 0;
    m_cursor[0] = 0;
    m_failed[0] = nullptr;
    m_failedValues.Restart(0);
    for (;;) {
        const BindStep& step = m_bindSteps[k];
        const TokenList& tokens = g_places[step.m_place]->Tokens();
        const Token* failed = m_failed[k];
        size_t pos = m_cursor[k];
        for (; pos < tokens.size(); ++pos) {
            const Token* token = tokens[pos];
            if (token->GetMark() == MARK_FREE && !FailedBefore(m_failedValues, k, failed, token)) break;
        }

        if (pos < tokens.size()) {
            if (g_searchDeadline.Tick(m_pollUnits)) [[unlikely]]
                AbandonSearch(0, k, false);
            Token* token = tokens[pos];
            ++m_claims;
            g_tokens[step.m_value] = token;
            m_cursor[k] = static_cast<uint32_t>(pos);
            if (k + 1 < n) {
                ++k;
                m_cursor[k] = 0;
                m_failed[k] = nullptr;
                m_failedValues.Restart(k);
                continue;
            }
            if (GuardHolds(m_guard)) return true;
            NoteFailed(m_failedValues, k, m_failed[k], token);
            ++m_cursor[k];
            continue;
        }

        g_tokens[step.m_value] = nullptr;
        if (k == 0) return false;
        --k;
        NoteFailed(m_failedValues, k, m_failed[k], g_tokens[m_bindSteps[k].m_value]);
        ++m_cursor[k];
    }
}
