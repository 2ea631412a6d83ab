// The plain binding search, the definition of the binding a firing takes:
// depth-first over the steps, each trying the free tokens of its place in
// their held order, the guard run once every step has a token. It runs
// iteratively (the cursor of each step is kept in m_cursor), so a tag of any
// length cannot exhaust the call stack; the order of candidates is that of
// the recursive search.
//
// One shortcut keeps it from retrying the same thing: once a candidate of a
// step has led to no binding, a later candidate equal to it is passed over.
// The tokens left free are then equal too, so the steps after it would fail
// the same way; the first binding stays the first.
#include <algorithm>

#include "code/alternative.h"
#include "net/place.h"

thread_local Deadline g_searchDeadline;

uint32_t Alternative::PollUnits() const {
    const size_t units = 1 + m_guard.Size() / kInstructionsPerUnit;
    return static_cast<uint32_t>(std::min<size_t>(units, Deadline::kPollEvery));
}

void Alternative::AbandonSearch(size_t first, size_t k, bool marked) {
    for (size_t j = first; j <= k; ++j) {
        const BindStep& step = m_bindSteps[j];
        if (marked && j < k) g_places[step.m_place]->Tokens()[m_cursor[j]]->SetMark(MARK_FREE);
        if (step.m_kind == STEP_BIND) g_tokens[step.m_value] = nullptr;
    }
    throw SearchStopped{};
}

// The definition runs the guard in the plain machine.
static bool PlainGuardHolds(const Code& guard) { return guard.Empty() || guard.Run() != 0; }

bool Alternative::Bind(uint32_t first) {
    const size_t n = m_bindSteps.size();
    m_claims = 0;
    if (first >= n) return PlainGuardHolds(m_guard);
    if (m_cursor.size() < n) m_cursor.resize(n);
    if (m_failed.size() < n) m_failed.resize(n);
    const uint32_t units = PollUnits();

    size_t k = first;
    m_cursor[k] = 0;
    m_failed[k] = nullptr;
    for (;;) {
        const BindStep& step = m_bindSteps[k];
        const TokenList& tokens = g_places[step.m_place]->Tokens();
        size_t pos = m_cursor[k];
        for (; pos < tokens.size(); ++pos) {
            const Token* token = tokens[pos];
            if (token->GetMark() == MARK_FREE && StepFits(step, token) &&
                (m_failed[k] == nullptr || !token->Equals(*m_failed[k])))
                break;
        }

        if (pos < tokens.size()) {
            if (g_searchDeadline.Tick(units)) [[unlikely]]
                AbandonSearch(first, k, true);
            Token* token = tokens[pos];
            token->SetMark(MARK_CLAIMED);
            ++m_claims;
            if (step.m_kind == STEP_BIND) g_tokens[step.m_value] = token;
            m_cursor[k] = static_cast<uint32_t>(pos);
            if (k + 1 < n) {
                ++k;
                m_cursor[k] = 0;
                m_failed[k] = nullptr;
                continue;
            }
            if (PlainGuardHolds(m_guard)) return true;
            token->SetMark(MARK_FREE);
            m_failed[k] = token;
            ++m_cursor[k];
            continue;
        }

        // Step k has no candidate left: back out to the step before it.
        if (step.m_kind == STEP_BIND) g_tokens[step.m_value] = nullptr;
        if (k == first) return false;
        --k;
        Token* token = g_places[m_bindSteps[k].m_place]->Tokens()[m_cursor[k]];
        token->SetMark(MARK_FREE);
        m_failed[k] = token;
        ++m_cursor[k];
    }
}
