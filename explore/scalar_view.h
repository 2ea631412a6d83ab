// The marking the fast path started, as the questions read it: the product
// searches ask their atoms of it.
#pragma once

#include <cstdint>
#include <vector>

#include "explore/questions.h"
#include "explore/scalar_successors.h"

// Reads one marking straight from the arrays of a ScalarSuccessors, copying none of them, so both
// references must outlive the view.
class ScalarView final : public StateView {
public:
    ScalarView(const ScalarSuccessors& scalar, const std::vector<uint8_t>& enabled, bool dead)
        : m_scalar(scalar), m_enabled(enabled), m_dead(dead) {}
    uint32_t Tokens(size_t place) const override { return m_scalar.Tokens()[place]; }
    // Places' runs lie end to end, so the next place's start ends this one: starts 3 and 5 give 2
    // runs.
    uint32_t Runs(size_t place) const override { return m_scalar.FirstRun(place + 1) - m_scalar.FirstRun(place); }
    // The run counts from the place's own first and is not checked against Runs.
    const uint32_t* Value(size_t place, uint32_t run, uint32_t& length) const override {
        length = 1;
        return m_scalar.Values() + m_scalar.FirstRun(place) + run;
    }
    uint32_t Count(size_t place, uint32_t run) const override {
        return m_scalar.Counts()[m_scalar.FirstRun(place) + run];
    }
    bool Enabled(size_t transition) const override { return m_enabled[transition] != 0; }
    bool Dead() const override { return m_dead; }

private:
    const ScalarSuccessors& m_scalar;
    const std::vector<uint8_t>& m_enabled;
    // Held by value, unlike the flags, so it stays as given at construction.
    bool m_dead;
};
