// The successors of the state being expanded, packed one after another, kept
// until its modes are done and then handed to the state table together, so
// that the table's lines for all of them are fetched at once. Both search
// paths fill it; the worker empties it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "explore/state.h"
#include "explore/state_table.h"

class SuccessorBatch {
public:
    struct Pending {
        size_t m_offset;
        size_t m_length;
        uint64_t m_hash;
    };

    // Where to pack the next successor, with room for `bytes`.
    uint8_t* Room(size_t bytes) {
        if (m_pendingBytes.size() < m_pendingUsed + bytes)
            m_pendingBytes.resize(std::max(2 * m_pendingBytes.size(), m_pendingUsed + bytes));
        return m_pendingBytes.data() + m_pendingUsed;
    }
    // A successor, packed where Room said. It is hashed, and its table line
    // asked for, when the next one comes: just after it was packed, in words
    // that straddle the writer's, its loads would wait for the stores.
    void Add(size_t length) {
        HashLast();
        m_pending.push_back({m_pendingUsed, length, 0});
        m_pendingUsed += length;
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
    }

protected:
    const StateTable* m_table = nullptr;  // of the search under way
    std::vector<Pending> m_pending;
    std::vector<uint8_t> m_pendingBytes;  // room; the first m_pendingUsed bytes are the batch's
    size_t m_pendingUsed = 0;
};
