// An unpacked marking read through the explorer's state view, as the search
// gives a state to the questions; the transitions with a mode are given.
#pragma once

#include <algorithm>
#include <vector>

#include "explore/unpacked_view.h"

class MarkingView : public UnpackedView {
public:
    // `enabled`, per transition, whether it has a mode; none has without it.
    explicit MarkingView(const UnpackedState& marking, const std::vector<bool>* enabled = nullptr)
        : UnpackedView(marking), m_enabled(enabled) {}
    bool Enabled(size_t transition) const override { return m_enabled != nullptr && (*m_enabled)[transition]; }
    bool Dead() const override {
        return m_enabled == nullptr || std::find(m_enabled->begin(), m_enabled->end(), true) == m_enabled->end();
    }

private:
    const std::vector<bool>* m_enabled;
};
