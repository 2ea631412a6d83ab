// The modes of an alternative of two steps whose second step looks up one
// value, fixed by the first step's token, in another place: when both
// places are sets in the mask form, the modes are the first place's values
// whose looked-up value is a bit of the second place's mask, found with
// the two masks rather than by trying each token of the first place and
// backing out of those that find nothing. They are fired in ascending
// order of the first step's token, as ScalarSuccessors::Enumerate fires
// them; otherwise (ScalarSuccessors::JoinOrEnumerate) Enumerate runs.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "explore/modes.h"
#include "explore/state.h"
#include "explore/word_code.h"

struct SetJoin {
    bool m_on = false;
    uint32_t m_from = 0;  // the first step's place
    uint32_t m_into = 0;  // the second step's
    // Per value v of the first step's token, below kMaskValues, the value
    // the second step looks up; kMaskValues where it is not below
    // kMaskValues, which no set holds.
    std::array<uint8_t, kMaskValues> m_target{};
};

// The join of an alternative of the plan, off unless it has two steps on two
// places of one-word tokens: the first trying every token (no lookup of its
// own), the second a literal, the first's variable, or a condition of no
// range whose code (`condition`, per slot the step binding it in `slotStep`)
// reads no variable another step binds; and `proved`: no guard left to run
// and no filter, the lookups decide alone.
SetJoin MakeSetJoin(const AlternativePlan& plan, const std::vector<PlaceShape>& shapes, bool proved,
                    const WordCode* condition, const std::vector<int32_t>* slotStep);
