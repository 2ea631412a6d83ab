// The binding search: depth-first over the steps, each trying the free tokens
// of its place in their held order. It runs iteratively (the cursor of each
// step is kept in m_cursor), so a tag of any length cannot exhaust the call
// stack; the order of candidates is that of the plain recursive search.
#include "code/alternative.h"
#include "net/place.h"

static bool Fits(const BindStep& step, const Token* token) {
    switch (step.m_kind) {
    case STEP_VALUE: {
        uint32_t word = 0;
        token->GetValue(0, word);
        return word == static_cast<uint32_t>(step.m_value);
    }
    case STEP_MATCH:
        return token->Equals(*g_tokens[step.m_value]);
    default:
        return true;
    }
}

static bool GuardHolds(const Code& guard) { return guard.Empty() || guard.Run() != 0; }

bool Alternative::Bind(uint32_t first) {
    const size_t n = m_bindSteps.size();
    if (first >= n) return GuardHolds(m_guard);
    if (m_cursor.size() != n) m_cursor.assign(n, 0);

    size_t k = first;
    m_cursor[k] = 0;
    for (;;) {
        const BindStep& step = m_bindSteps[k];
        const std::vector<Token*>& tokens = g_places[step.m_place]->Tokens();
        size_t pos = m_cursor[k];
        while (pos < tokens.size() &&
               (tokens[pos]->GetMark() != MARK_FREE || !Fits(step, tokens[pos])))
            ++pos;

        if (pos < tokens.size()) {
            Token* token = tokens[pos];
            token->SetMark(MARK_CLAIMED);
            if (step.m_kind == STEP_BIND) g_tokens[step.m_value] = token;
            m_cursor[k] = static_cast<uint32_t>(pos);
            if (k + 1 < n) {
                m_cursor[++k] = 0;
                continue;
            }
            if (GuardHolds(m_guard)) return true;
            token->SetMark(MARK_FREE);
            m_cursor[k] = static_cast<uint32_t>(pos + 1);
            continue;
        }

        // Step k has no candidate left: back out to the step before it.
        if (step.m_kind == STEP_BIND) g_tokens[step.m_value] = nullptr;
        if (k == first) return false;
        --k;
        const BindStep& previous = m_bindSteps[k];
        g_places[previous.m_place]->Tokens()[m_cursor[k]]->SetMark(MARK_FREE);
        ++m_cursor[k];
    }
}
