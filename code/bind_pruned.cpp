// The binding search for alternatives with value or match steps, or with
// several steps on one place. It visits candidates in the plain search's
// order and finds the same first binding, with less work:
// - It cuts a branch as soon as the steps still to be satisfied cannot all
//   get a token: more steps on a place than the place has tokens left, or
//   more steps needing one scalar value (a literal, or a variable already
//   bound) than the place has tokens of that value left. Only branches that
//   hold no binding at all are cut.
// - A step that needs one scalar value visits only the tokens of that value,
//   through the place's value index, in the same ascending order as a scan.
// - A value or match step binds nothing, so its candidates are all equal:
//   once one has led nowhere the step is done. It takes the first free token
//   of its value, so a later step needing that value on that place starts
//   after it instead of at the first token.
// - A bind step passes over a candidate equal to one that led nowhere
//   before: of any earlier one for scalar tokens, else of the last few
//   (FailedValues), and at the last step of the last one.
#include <algorithm>

#include "code/alternative.h"
#include "net/place.h"

// The scalar value step j needs once the steps before `before` hold tokens,
// if it needs one value and the value is known by then.
bool Alternative::KnownValue(size_t j, size_t before, uint32_t& value) const {
    const BindStep& step = m_bindSteps[j];
    if (step.m_kind == STEP_VALUE) {
        value = static_cast<uint32_t>(step.m_value);
        return true;
    }
    if (step.m_kind != STEP_MATCH) return false;
    const int32_t bindStep = m_plan[j].m_bindStep;
    if (bindStep < 0 || static_cast<size_t>(bindStep) >= before) return false;
    const Token* bound = g_tokens[step.m_value];
    return bound != nullptr && IndexedValue(bound, value);
}

// Whether the steps from `first` on could all get a token, counting every
// held token as free: fewer tokens than steps on a place, or fewer tokens of
// a value than steps needing it, means no binding.
bool Alternative::Feasible(size_t first) {
    const size_t n = m_bindSteps.size();
    std::fill(m_need.begin(), m_need.end(), 0u);
    for (size_t j = first; j < n; ++j) ++m_need[m_plan[j].m_placeSlot];
    for (size_t slot = 0; slot < m_planPlaces.size(); ++slot)
        if (m_need[slot] > g_places[m_planPlaces[slot]]->Tokens().size()) return false;
    if (!m_anyValueSteps) return true;

    m_demands.clear();
    for (size_t j = first; j < n; ++j) {
        uint32_t value = 0;
        const uint32_t slot = m_plan[j].m_placeSlot;
        if (m_indexes[slot] != nullptr && KnownValue(j, first, value)) m_demands.emplace_back(slot, value);
    }
    std::sort(m_demands.begin(), m_demands.end());
    for (size_t i = 0; i < m_demands.size();) {
        size_t end = i;
        while (end < m_demands.size() && m_demands[end] == m_demands[i]) ++end;
        if (end - i > m_indexes[m_demands[i].first]->Count(m_demands[i].second)) return false;
        i = end;
    }
    return true;
}

// Whether the place of `slot` still has a free token of `value` for every
// step from k on that needs that value, the steps from `first` to k having
// claimed their tokens.
bool Alternative::EnoughOfValue(size_t slot, uint32_t value, size_t first, size_t k) const {
    const size_t n = m_bindSteps.size();
    uint32_t need = 0;
    for (size_t j = k; j < n; ++j) {
        uint32_t wanted = 0;
        if (m_plan[j].m_placeSlot == slot && KnownValue(j, k, wanted) && wanted == value) ++need;
    }
    if (need == 0) return true;
    const TokenList& tokens = g_places[m_planPlaces[slot]]->Tokens();
    uint32_t taken = 0;
    for (size_t i = first; i < k; ++i) {
        uint32_t held = 0;
        if (m_plan[i].m_placeSlot == slot && IndexedValue(tokens[m_cursor[i]], held) && held == value) ++taken;
    }
    return need + taken <= m_indexes[slot]->Count(value);
}

// After step k has claimed its token: whether the later steps can still be
// satisfied. Only a bound token can spoil that (a value or match step uses
// up a token of the value it needs, which keeps the counts balanced).
bool Alternative::StillFeasible(size_t k, size_t first) const {
    if (!m_plan[k].m_recheck) return true;
    const BindStep& step = m_bindSteps[k];
    uint32_t value = 0;
    if (!IndexedValue(g_places[step.m_place]->Tokens()[m_cursor[k]], value)) return true;
    const size_t slot = m_plan[k].m_placeSlot;
    if (m_indexes[slot] != nullptr && !EnoughOfValue(slot, value, first, k + 1)) return false;
    for (size_t j = k + 1; j < m_bindSteps.size(); ++j) {
        const BindStep& later = m_bindSteps[j];
        const size_t laterSlot = m_plan[j].m_placeSlot;
        if (later.m_kind == STEP_MATCH && later.m_value == step.m_value && laterSlot != slot &&
            m_indexes[laterSlot] != nullptr && !EnoughOfValue(laterSlot, value, first, k + 1))
            return false;
    }
    return true;
}

// Sets step k to its first candidate: the positions of the value it needs,
// when the place's index keeps them, or else a scan of the place; either
// after the token of the last earlier step needing the same value there,
// since every token of that value before it is taken.
void Alternative::StartStep(size_t k) {
    static const std::vector<uint32_t> kNone;
    m_cursor[k] = 0;
    m_rank[k] = 0;
    m_bucket[k] = nullptr;
    m_failed[k] = nullptr;
    m_failedValues.Restart(k);
    const ValueIndex* index = m_indexes[m_plan[k].m_placeSlot];
    uint32_t value = 0;
    if (index != nullptr && KnownValue(k, k, value)) {
        const ValueIndex::Bucket* bucket = index->Find(value);
        if (bucket == nullptr)
            m_bucket[k] = &kNone;
        else if (!bucket->m_dense)
            m_bucket[k] = &bucket->m_positions;
    }
    const int32_t like = m_plan[k].m_likeStep;
    if (like < 0) return;
    if (m_bucket[k] != nullptr)
        m_rank[k] = m_rank[like] + 1;
    else
        m_cursor[k] = m_cursor[like] + 1;
}

// After a candidate of step k led to no binding.
void Alternative::NextCandidate(size_t k) {
    if (m_bindSteps[k].m_kind != STEP_BIND) {
        // Every other candidate is equal to it and would lead nowhere either.
        m_rank[k] = UINT32_MAX;
        m_cursor[k] = UINT32_MAX;
        return;
    }
    NoteFailed(m_failedValues, k, m_failed[k], g_places[m_bindSteps[k].m_place]->Tokens()[m_cursor[k]]);
    ++m_cursor[k];
}

bool Alternative::SearchPruned() {
    const size_t n = m_bindSteps.size();
    const size_t first = 0;
    m_claims = 0;
    if (n == 0) return GuardHolds(m_guard);
    for (size_t slot = 0; slot < m_planPlaces.size(); ++slot)
        m_indexes[slot] = m_wantsIndex[slot] ? g_places[m_planPlaces[slot]]->GetValueIndex() : nullptr;
    if (!Feasible(first)) return false;

    size_t k = first;
    StartStep(k);
    for (;;) {
        const BindStep& step = m_bindSteps[k];
        const TokenList& tokens = g_places[step.m_place]->Tokens();
        size_t pos = tokens.size();
        if (const std::vector<uint32_t>* bucket = m_bucket[k]) {
            size_t rank = m_rank[k];
            while (rank < bucket->size() && tokens[(*bucket)[rank]]->GetMark() != MARK_FREE) ++rank;
            m_rank[k] = static_cast<uint32_t>(std::min<size_t>(rank, UINT32_MAX));
            if (rank < bucket->size()) pos = (*bucket)[rank];
        } else {
            const Token* failed = m_failed[k];
            for (pos = m_cursor[k]; pos < tokens.size(); ++pos) {
                const Token* token = tokens[pos];
                if (token->GetMark() == MARK_FREE && StepFits(step, token) &&
                    !FailedBefore(m_failedValues, k, failed, token))
                    break;
            }
        }

        if (pos < tokens.size()) {
            if (g_searchDeadline.Tick(m_pollUnits)) [[unlikely]]
                AbandonSearch(first, k, true);
            Token* token = tokens[pos];
            token->SetMark(MARK_CLAIMED);
            ++m_claims;
            if (step.m_kind == STEP_BIND) g_tokens[step.m_value] = token;
            m_cursor[k] = static_cast<uint32_t>(pos);
            if (k + 1 < n) {
                if (StillFeasible(k, first)) {
                    StartStep(++k);
                    continue;
                }
            } else if (GuardHolds(m_guard)) {
                return true;
            }
            // No binding with this token: try the step's next candidate.
            token->SetMark(MARK_FREE);
            NextCandidate(k);
            continue;
        }

        // Step k has no candidate left: back out to the step before it.
        if (step.m_kind == STEP_BIND) g_tokens[step.m_value] = nullptr;
        if (k == first) return false;
        --k;
        g_places[m_bindSteps[k].m_place]->Tokens()[m_cursor[k]]->SetMark(MARK_FREE);
        NextCandidate(k);
    }
}
