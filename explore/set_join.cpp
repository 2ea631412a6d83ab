#include "explore/set_join.h"

#include <bit>

#include "explore/scalar_successors.h"

SetJoin MakeSetJoin(const AlternativePlan& plan, const std::vector<PlaceShape>& shapes, bool proved,
                    const WordCode* condition, const std::vector<int32_t>* slotStep) {
    SetJoin join;
    if (!proved || plan.m_steps.size() != 2) return join;
    const StepPlan& first = plan.m_steps[0];
    const StepPlan& second = plan.m_steps[1];
    if (first.m_kind != STEP_BIND || first.m_condition >= 0 || first.m_place == second.m_place) return join;
    if (shapes[static_cast<size_t>(first.m_place)].m_shape != ValueShape::Scalar ||
        shapes[static_cast<size_t>(second.m_place)].m_shape != ValueShape::Scalar)
        return join;
    auto target = [](uint64_t value) { return static_cast<uint8_t>(value < kMaskValues ? value : kMaskValues); };
    switch (second.m_kind) {
    case STEP_VALUE: join.m_target.fill(target(static_cast<uint32_t>(second.m_value))); break;
    case STEP_MATCH:
        if (second.m_bindStep != 0) return join;
        for (uint32_t v = 0; v < kMaskValues; ++v) join.m_target[v] = target(v);
        break;
    default: {
        if (second.m_condition < 0 || second.m_range != 0 || condition == nullptr || !condition->Compiled() ||
            condition->Adds())
            return join;
        // The code reads its slots alone: its value for each word of the
        // first step's token is known now, once for the net. A slot no step
        // binds reads 0, as the search's would.
        for (const int32_t step : *slotStep)
            if (step > 0) return join;
        std::vector<uint32_t> slots(slotStep->size(), 0);
        std::vector<uint64_t> added;
        for (uint32_t v = 0; v < kMaskValues; ++v) {
            for (size_t i = 0; i < slots.size(); ++i) slots[i] = (*slotStep)[i] == 0 ? v : 0;
            join.m_target[v] = target(condition->Run(slots.data(), added));
        }
        break;
    }
    }
    join.m_from = static_cast<uint32_t>(first.m_place);
    join.m_into = static_cast<uint32_t>(second.m_place);
    join.m_on = true;
    return join;
}

size_t ScalarSuccessors::JoinOrEnumerate(const ScalarNet::Alternative& alternative, SuccessorBatch& batch) {
    const SetJoin& join = alternative.m_join;
    const Place& from = m_places[join.m_from];
    const Place& into = m_places[join.m_into];
    // A place in a multiset's or the difference form has runs of counts
    // above 1, or values past the mask's: the plain search.
    if (!from.m_set || !into.m_set) return Enumerate<false>(alternative, batch);
    const uint32_t intoMask = into.m_mask;
    uint32_t* const taken = m_taken.data();
    int64_t* const choice = m_choice.data();
    size_t modes = 0;
    m_takenClear = false;
    // A set's runs are its mask's bits, ascending.
    uint32_t run0 = from.m_first;
    for (uint32_t bits = from.m_mask; bits != 0; bits &= bits - 1, ++run0) {
        const uint32_t v = static_cast<uint32_t>(std::countr_zero(bits));
        const uint32_t t = join.m_target[v];
        // A target of kMaskValues shifts the mask, of kMaskValues bits, to 0.
        if ((intoMask >> t & 1u) == 0) continue;
        const uint32_t run1 = into.m_first + BitsSet(intoMask & ((1u << t) - 1));
        choice[0] = run0;
        choice[1] = run1;
        ++taken[run0];
        ++taken[run1];
        ++modes;
        // Cut short, the taken counts are cleared at the next Start.
        if (!Fire(alternative, batch)) [[unlikely]] {
            m_joinedModes += modes;
            return modes;
        }
        --taken[run0];
        --taken[run1];
    }
    m_takenClear = true;
    m_joinedModes += modes;
    return modes;
}
