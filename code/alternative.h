// One compiled alternative of a transition: its binding steps, guard and output code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "code/code.h"

enum : int32_t {
    STEP_VALUE = 0,  // a free token whose element 0 equals m_value
    STEP_BIND = 1,   // any free token, bound to variable m_value
    STEP_MATCH = 2,  // a free token equal to the one variable m_value is bound to
};

struct BindStep {
    int32_t m_kind = 0;
    int32_t m_place = 0;
    int32_t m_value = 0;
};

class Alternative {
public:
    std::vector<BindStep> m_bindSteps;
    Code m_guard;
    Code m_output;

    bool ParseInputTag(int32_t place, const std::string& text);
    // Finds the first binding from step `first` on; see bind.cpp.
    bool Bind(uint32_t first);
    // After a successful Bind: the position in its place's held tokens of the
    // token claimed by each step.
    const std::vector<uint32_t>& ClaimedPositions() const { return m_cursor; }

private:
    std::vector<uint32_t> m_cursor;  // search state, kept to avoid allocating per call
};
