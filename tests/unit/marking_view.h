// An unpacked marking read through the explorer's state view, as the search
// gives a state to the questions; the transitions with a mode are given.
#pragma once

#include <algorithm>
#include <vector>

#include "explore/questions.h"
#include "explore/state.h"

class MarkingView : public StateView {
public:
    // `enabled`, per transition, whether it has a mode; none has without it.
    explicit MarkingView(const UnpackedState& marking, const std::vector<bool>* enabled = nullptr)
        : m_marking(marking), m_enabled(enabled) {}
    uint32_t Tokens(size_t place) const override { return m_marking.m_tokens[place]; }
    uint32_t Runs(size_t place) const override { return m_marking.m_firstRun[place + 1] - m_marking.m_firstRun[place]; }
    const uint32_t* Value(size_t place, uint32_t run, uint32_t& length) const override {
        const ValueRun& r = m_marking.m_runs[m_marking.m_firstRun[place] + run];
        length = r.m_length;
        return m_marking.Words(r);
    }
    uint32_t Count(size_t place, uint32_t run) const override {
        return m_marking.m_runs[m_marking.m_firstRun[place] + run].m_count;
    }
    bool Enabled(size_t transition) const override { return m_enabled != nullptr && (*m_enabled)[transition]; }
    bool Dead() const override {
        return m_enabled == nullptr || std::find(m_enabled->begin(), m_enabled->end(), true) == m_enabled->end();
    }

private:
    const UnpackedState& m_marking;
    const std::vector<bool>* m_enabled;
};
