/*
 * Groups the tokens a place holds by their scalar value and keeps the groups in step as tokens
 * leave. Place::GetValueIndex builds the index on demand, appending the held tokens in order.
 * Place::Unindex reports a token that leaves, and must run while that token and the last one still
 * sit in m_tokens. When the index and the tokens disagree, Remove returns false and the place
 * drops the index, which the next request rebuilds.
 */
#include "net/value_index.h"

#include "net/place.h"

#include <algorithm>
#include <typeinfo>

void ValueIndex::Append(uint32_t value, uint32_t position) {
    Bucket& bucket = m_buckets[value];
    ++bucket.m_count;
    ++m_size;
    if (bucket.m_dense) return;
    // The 65th token of a value turns its bucket dense. It stays dense until its count falls to
    // zero and Remove erases it, since the dropped positions are not recovered.
    if (bucket.m_count > kMaxPositions) {
        bucket.m_dense = true;
        std::vector<uint32_t>().swap(bucket.m_positions);
        return;
    }
    bucket.m_positions.push_back(position);
}

bool ValueIndex::Remove(uint32_t value, uint32_t position, uint32_t lastValue, uint32_t last) {
    auto it = m_buckets.find(value);
    auto movedIt = m_buckets.find(lastValue);
    if (it == m_buckets.end() || movedIt == m_buckets.end()) return false;
    Bucket& bucket = it->second;
    Bucket& moved = movedIt->second;
    // The last position is the greatest held, so it must end its bucket's list; this is tested
    // before anything changes.
    if (!moved.m_dense && (moved.m_positions.empty() || moved.m_positions.back() != last)) return false;
    if (position == last || value == lastValue) {
        // The same value stays at `position` (or nothing moves): only the
        // last position, the greatest of the bucket, goes.
        if (!bucket.m_dense) bucket.m_positions.pop_back();
    } else {
        if (!bucket.m_dense) {
            auto at = std::lower_bound(bucket.m_positions.begin(), bucket.m_positions.end(), position);
            if (at == bucket.m_positions.end() || *at != position) return false;
            bucket.m_positions.erase(at);
        }
        // With last 9 moving to position 4, the positions 2, 7, 9 become 2, 4, 7.
        if (!moved.m_dense) {
            moved.m_positions.pop_back();
            auto at = std::lower_bound(moved.m_positions.begin(), moved.m_positions.end(), position);
            moved.m_positions.insert(at, position);
        }
    }
    --m_size;
    if (--bucket.m_count == 0) m_buckets.erase(it);
    return true;
}

const ValueIndex* Place::GetValueIndex() {
    if (m_unindexable) return nullptr;
    // Rebuilt when the held tokens changed behind the place's back.
    if (m_valueIndex != nullptr && m_valueIndex->Size() == m_tokens.size()) return m_valueIndex.get();
    auto index = std::make_unique<ValueIndex>();
    for (size_t i = 0; i < m_tokens.size(); ++i) {
        uint32_t value = 0;
        if (!IndexedValue(m_tokens[i], value)) {
            // One token of another class settles it for good: later calls return null without a
            // scan.
            m_unindexable = true;
            m_valueIndex.reset();
            return nullptr;
        }
        index->Append(value, static_cast<uint32_t>(i));
    }
    m_valueIndex = std::move(index);
    return m_valueIndex.get();
}

// The value index forgets the token at i, which leaves, the last held token
// filling its position.
void Place::Unindex(size_t i) {
    if (m_valueIndex == nullptr) return;
    uint32_t value = 0;
    uint32_t lastValue = 0;
    IndexedValue(m_tokens[i], value);
    IndexedValue(m_tokens.back(), lastValue);
    if (!m_valueIndex->Remove(value, static_cast<uint32_t>(i), lastValue, static_cast<uint32_t>(m_tokens.size() - 1)))
        m_valueIndex.reset();
}
