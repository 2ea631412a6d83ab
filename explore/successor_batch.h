// The successors of the state being expanded, packed one after another, kept
// until its modes are done and then handed to the state table together, so
// that the table's lines for all of them are fetched at once. Both search
// paths fill it; the worker empties it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "explore/modes.h"
#include "explore/state.h"
#include "explore/state_table.h"

class SuccessorBatch {
public:
    struct Pending {
        size_t m_offset;
        size_t m_length;
        uint64_t m_hash;
        const AlternativePlan* m_plan;
        size_t m_counts;  // its changed places' token counts, from m_pendingCounts[m_counts]
    };

    // Where to pack the next successor, with room for `bytes`.
    uint8_t* Room(size_t bytes) {
        if (m_pendingBytes.size() < m_pendingUsed + bytes)
            m_pendingBytes.resize(std::max(2 * m_pendingBytes.size(), m_pendingUsed + bytes));
        return m_pendingBytes.data() + m_pendingUsed;
    }
    // Where to put the next successor's token count of each of the plan's
    // changed places, with room for `n`.
    uint64_t* CountRoom(size_t n) {
        if (m_pendingCounts.size() < m_countsUsed + n)
            m_pendingCounts.resize(std::max(2 * m_pendingCounts.size(), m_countsUsed + n));
        return m_pendingCounts.data() + m_countsUsed;
    }
    // A successor by a mode of that alternative, packed where Room said, its
    // counts where CountRoom said. It is hashed, and its table line asked
    // for, when the next one comes: just after it was packed, in words that
    // straddle the writer's, its loads would wait for the stores.
    void Add(const AlternativePlan& plan, size_t length) {
        HashLast();
        m_pending.push_back({m_pendingUsed, length, 0, &plan, m_countsUsed});
        m_pendingUsed += length;
        m_countsUsed += plan.m_changedPlaces.size();
    }
    // Before the batch goes into the table.
    void HashLast() {
        if (m_pending.empty()) return;
        Pending& last = m_pending.back();
        last.m_hash = HashState(m_pendingBytes.data() + last.m_offset, last.m_length);
        m_table->Prefetch(last.m_hash);
    }
    void ClearBatch() {
        m_pending.clear();
        m_pendingUsed = 0;
        m_countsUsed = 0;
    }

protected:
    const StateTable* m_table = nullptr;  // of the search under way
    std::vector<Pending> m_pending;
    std::vector<uint8_t> m_pendingBytes;  // room; the first m_pendingUsed bytes are the batch's
    size_t m_pendingUsed = 0;
    std::vector<uint64_t> m_pendingCounts;  // room; the first m_countsUsed are the batch's
    size_t m_countsUsed = 0;
};
