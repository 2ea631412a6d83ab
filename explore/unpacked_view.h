// The tokens of an unpacked state as the questions read them (StateView);
// what has a mode there is left to the kind of view.
#pragma once

#include "explore/questions.h"
#include "explore/state.h"

class UnpackedView : public StateView {
public:
    explicit UnpackedView(const UnpackedState& marking) : m_marking(marking) {}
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

protected:
    ~UnpackedView() = default;

private:
    const UnpackedState& m_marking;
};
