/*
 * Keeps a commit counter and stamps places and transitions with it, so that comparing two stamps
 * tells whether an input place gained tokens since a refusal.
 */
#include "net/refused.h"

#include <algorithm>

#include "net/place.h"
#include "net/transition.h"

RefusedTransitions::RefusedTransitions()
    : m_gainedAt(g_places.size(), 0),
      m_refusedAt(g_transitions.size(), kNever),
      m_inputs(g_transitions.size()),
      m_alwaysTry(g_transitions.size(), false) {
    for (size_t t = 0; t < g_transitions.size(); ++t) {
        const Transition& transition = *g_transitions[t];
        std::vector<int32_t>& inputs = m_inputs[t];
        for (const Arc* arc : transition.m_inputArcs) inputs.push_back(arc->m_from);
        std::sort(inputs.begin(), inputs.end());
        inputs.erase(std::unique(inputs.begin(), inputs.end()), inputs.end());
        for (const Alternative* alternative : transition.m_alternatives)
            if (alternative->m_bindSteps.empty()) m_alwaysTry[t] = true;
    }
}

bool RefusedTransitions::MayFire(size_t t) const {
    if (m_refusedAt[t] == kNever || m_alwaysTry[t]) return true;
    // A transition refused at count 3 stays skipped while its inputs' stamps are 3 or less; a gain
    // at commit 4 makes it eligible again.
    for (int32_t place : m_inputs[t])
        if (m_gainedAt[place] > m_refusedAt[t]) return true;
    return false;
}

// Has to precede CommitAdded, which empties the Added lists read here.
void RefusedTransitions::BeforeCommit() {
    ++m_commits;
    for (size_t p = 0; p < g_places.size(); ++p)
        if (!g_places[p]->Added().empty()) m_gainedAt[p] = m_commits;
}
