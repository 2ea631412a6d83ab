// Removal for a firing: the same result as RemoveMarked, at a cost that grows
// with the tokens the firing took, not with the tokens the place holds.
#include <algorithm>

#include "net/place.h"

void Place::RemoveNoted() {
    // The plain scan stops at each marked position in ascending order, fills
    // it from the back, and looks at the filler again; only marked tokens at
    // the back can be such fillers, so visiting the positions in ascending
    // order and re-checking the filler gives the same order.
    if (m_noted.size() <= 16) {
        // A firing takes a few tokens: sorting them in place is cheapest.
        for (size_t i = 1; i < m_noted.size(); ++i)
            for (size_t j = i; j > 0 && m_noted[j - 1] > m_noted[j]; --j) std::swap(m_noted[j - 1], m_noted[j]);
    } else {
        std::sort(m_noted.begin(), m_noted.end());
    }
    for (uint32_t p : m_noted) {
        while (p < m_tokens.size() && m_tokens[p]->GetMark() != MARK_FREE) RemoveAt(p);
    }
    m_noted.clear();
    Trim();
}
