// The binding search: depth-first over the steps, each trying the free tokens
// of its place in their held order. It runs iteratively (the cursor of each
// step is kept in m_cursor), so a tag of any length cannot exhaust the call
// stack; the order of candidates is that of the plain recursive search.
//
// Two things make it cheaper without changing what it finds:
// - It cuts a branch as soon as the steps still to be satisfied cannot all
//   get a token: more steps on a place than the place has tokens left, or
//   more steps needing one scalar value (a literal, or a variable already
//   bound) than the place has tokens of that value left. Only branches that
//   hold no binding at all are cut, so the first binding stays the first.
// - A step that needs one scalar value visits only the tokens of that value,
//   through the place's value index, in the same ascending order as a scan.
// - A value or match step binds no variable, so its candidates are all equal
//   to the search; when no later step draws on its place, the steps after it
//   fare the same with any of them, and once one has failed the step is done.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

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

static bool GuardHolds(const Code& guard) { return guard.Empty() || guard.RunFused() != 0; }

static bool SameSteps(const std::vector<BindStep>& a, const std::vector<BindStep>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].m_kind != b[i].m_kind || a[i].m_place != b[i].m_place || a[i].m_value != b[i].m_value)
            return false;
    return true;
}

void Alternative::MakePlan() {
    const size_t n = m_bindSteps.size();
    m_plannedSteps = m_bindSteps;
    m_plan.assign(n, StepPlan());
    m_planPlaces.clear();
    m_wantsIndex.clear();
    m_anyValueSteps = false;

    std::unordered_map<int32_t, uint32_t> slotOf;
    std::unordered_map<int32_t, int32_t> bindStepOf;
    for (size_t j = 0; j < n; ++j) {
        const BindStep& step = m_bindSteps[j];
        auto [slot, added] = slotOf.emplace(step.m_place, static_cast<uint32_t>(m_planPlaces.size()));
        if (added) {
            m_planPlaces.push_back(step.m_place);
            m_wantsIndex.push_back(false);
        }
        m_plan[j].m_slot = slot->second;
        if (step.m_kind == STEP_BIND) {
            bindStepOf.emplace(step.m_value, static_cast<int32_t>(j));
        } else {
            if (step.m_kind == STEP_MATCH) {
                auto bound = bindStepOf.find(step.m_value);
                if (bound != bindStepOf.end()) m_plan[j].m_bindStep = bound->second;
            }
            m_wantsIndex[slot->second] = true;
            m_anyValueSteps = true;
        }
    }

    // A bound token matters to later steps when a value or match step follows
    // on its place (it may take the last token of a value they need), or when
    // its variable is matched later (its value becomes a demand).
    std::vector<bool> demandLater(m_planPlaces.size(), false);
    std::vector<bool> usedLater(m_planPlaces.size(), false);
    std::unordered_set<int32_t> matchedLater;
    for (size_t j = n; j-- > 0;) {
        const BindStep& step = m_bindSteps[j];
        m_plan[j].m_alike = step.m_kind != STEP_BIND && !usedLater[m_plan[j].m_slot];
        usedLater[m_plan[j].m_slot] = true;
        if (step.m_kind == STEP_BIND) {
            m_plan[j].m_recheck = demandLater[m_plan[j].m_slot] || matchedLater.count(step.m_value) > 0;
        } else {
            demandLater[m_plan[j].m_slot] = true;
            if (step.m_kind == STEP_MATCH) matchedLater.insert(step.m_value);
        }
    }

    m_cursor.assign(n, 0);
    m_slot.assign(n, 0);
    m_bucket.assign(n, nullptr);
    m_indexes.assign(m_planPlaces.size(), nullptr);
    m_need.assign(m_planPlaces.size(), 0);
    m_demands.clear();
    m_demands.reserve(n);
}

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
    for (size_t j = first; j < n; ++j) ++m_need[m_plan[j].m_slot];
    for (size_t slot = 0; slot < m_planPlaces.size(); ++slot)
        if (m_need[slot] > g_places[m_planPlaces[slot]]->Tokens().size()) return false;
    if (!m_anyValueSteps) return true;

    m_demands.clear();
    for (size_t j = first; j < n; ++j) {
        uint32_t value = 0;
        const uint32_t slot = m_plan[j].m_slot;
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
        if (m_plan[j].m_slot == slot && KnownValue(j, k, wanted) && wanted == value) ++need;
    }
    if (need == 0) return true;
    const std::vector<Token*>& tokens = g_places[m_planPlaces[slot]]->Tokens();
    uint32_t taken = 0;
    for (size_t i = first; i < k; ++i) {
        uint32_t held = 0;
        if (m_plan[i].m_slot == slot && IndexedValue(tokens[m_cursor[i]], held) && held == value) ++taken;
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
    const size_t slot = m_plan[k].m_slot;
    if (m_indexes[slot] != nullptr && !EnoughOfValue(slot, value, first, k + 1)) return false;
    for (size_t j = k + 1; j < m_bindSteps.size(); ++j) {
        const BindStep& later = m_bindSteps[j];
        const size_t laterSlot = m_plan[j].m_slot;
        if (later.m_kind == STEP_MATCH && later.m_value == step.m_value && laterSlot != slot &&
            m_indexes[laterSlot] != nullptr && !EnoughOfValue(laterSlot, value, first, k + 1))
            return false;
    }
    return true;
}

// Sets step k to its first candidate: the positions of the value it needs,
// when the place's index keeps them, or else a scan of the whole place.
void Alternative::StartStep(size_t k) {
    static const std::vector<uint32_t> kNone;
    m_cursor[k] = 0;
    m_slot[k] = 0;
    m_bucket[k] = nullptr;
    const ValueIndex* index = m_indexes[m_plan[k].m_slot];
    uint32_t value = 0;
    if (index == nullptr || !KnownValue(k, k, value)) return;
    const ValueIndex::Bucket* bucket = index->Find(value);
    if (bucket == nullptr)
        m_bucket[k] = &kNone;
    else if (!bucket->m_dense)
        m_bucket[k] = &bucket->m_positions;
}

// After a candidate of step k led to no binding.
void Alternative::NextCandidate(size_t k) {
    if (m_plan[k].m_alike) {
        // Every other candidate would lead to no binding either.
        m_slot[k] = UINT32_MAX;
        m_cursor[k] = UINT32_MAX;
    } else if (m_bucket[k] != nullptr) {
        ++m_slot[k];
    } else {
        ++m_cursor[k];
    }
}

bool Alternative::Bind(uint32_t first) {
    const size_t n = m_bindSteps.size();
    m_claims = 0;
    if (first >= n) return GuardHolds(m_guard);
    if (!SameSteps(m_plannedSteps, m_bindSteps)) MakePlan();
    for (size_t slot = 0; slot < m_planPlaces.size(); ++slot)
        m_indexes[slot] = m_wantsIndex[slot] ? g_places[m_planPlaces[slot]]->GetValueIndex() : nullptr;
    if (!Feasible(first)) return false;

    size_t k = first;
    StartStep(k);
    for (;;) {
        const BindStep& step = m_bindSteps[k];
        const std::vector<Token*>& tokens = g_places[step.m_place]->Tokens();
        size_t pos = tokens.size();
        if (const std::vector<uint32_t>* bucket = m_bucket[k]) {
            size_t rank = m_slot[k];
            while (rank < bucket->size() && tokens[(*bucket)[rank]]->GetMark() != MARK_FREE) ++rank;
            m_slot[k] = static_cast<uint32_t>(rank);
            if (rank < bucket->size()) pos = (*bucket)[rank];
        } else {
            pos = m_cursor[k];
            while (pos < tokens.size() &&
                   (tokens[pos]->GetMark() != MARK_FREE || !Fits(step, tokens[pos])))
                ++pos;
        }

        if (pos < tokens.size()) {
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
