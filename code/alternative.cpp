// What an alternative works out once, when it is compiled, instead of at
// every firing.
#include <algorithm>

#include "code/alternative.h"

void Alternative::ListReleases() const {
    m_releases.clear();
    for (const BindStep& step : m_bindSteps)
        if (step.m_kind == STEP_BIND) m_releases.push_back(step.m_value);
    for (const Instruction& c : m_output.Instructions()) {
        const int32_t v = WrittenVariable(c);
        if (v >= 0) m_releases.push_back(v);
    }
    std::sort(m_releases.begin(), m_releases.end());
    m_releases.erase(std::unique(m_releases.begin(), m_releases.end()), m_releases.end());
}

void Alternative::Prepare() {
    ListReleases();
    m_guard.Fuse();
    m_output.Fuse();
    PlanSearch();
    m_prepared = true;
}
