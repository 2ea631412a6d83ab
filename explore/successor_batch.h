// The successors of the state being expanded, packed one after another and
// handed to the state table together, so that the table's lines for all of
// them are fetched at once. Both search paths fill it; the worker empties
// it when the state's modes are done, or sooner when it holds many
// successors or many bytes. Its room counts against the memory budget.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "explore/state.h"
#include "explore/state_table.h"
#include "types/memory_budget.h"

class SuccessorBatch {
public:
    struct Pending {
        size_t m_offset;
        size_t m_length;
        uint64_t m_hash;
    };

    // A batch goes to the table once it holds this many successors or bytes:
    // a state of thousands of successors, each of thousands of bytes, would
    // otherwise hold them all, however few states the table may still take.
    // A few dozen are enough for the table's lines to be fetched together.
    static constexpr size_t kMostSuccessors = 256;
    static constexpr size_t kMostBytes = size_t{256} << 10;

    SuccessorBatch() {
        ChargeMemory(kMostSuccessors * sizeof(Pending));
        m_charged = kMostSuccessors * sizeof(Pending);
        m_pending.reserve(kMostSuccessors);
    }
    virtual ~SuccessorBatch() { RefundMemory(m_charged); }
    SuccessorBatch(const SuccessorBatch&) = delete;
    SuccessorBatch& operator=(const SuccessorBatch&) = delete;

    // Where to pack the next successor, with room for `bytes`.
    uint8_t* Room(size_t bytes) {
        if (m_pendingBytes.size() < m_pendingUsed + bytes) Grow(m_pendingUsed + bytes);
        return m_pendingBytes.data() + m_pendingUsed;
    }
    // A successor, packed where Room said. It is hashed, and its table line
    // asked for, when the next one comes: just after it was packed, in words
    // that straddle the writer's, its loads would wait for the stores.
    // False when the batch went to the table and the search has stopped:
    // then no more successors are to be packed.
    bool Add(size_t length) {
        HashLast();
        m_pending.push_back({m_pendingUsed, length, 0});
        m_pendingUsed += length;
        if (m_pendingUsed < kMostBytes && m_pending.size() < kMostSuccessors) [[likely]]
            return true;
        return HandOver();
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
    // Hands the batch to the table and empties it; false when the search
    // has stopped.
    virtual bool HandOver() = 0;

    const StateTable* m_table = nullptr;  // of the search under way
    std::vector<Pending> m_pending;       // at most kMostSuccessors: never reallocated
    std::vector<uint8_t> m_pendingBytes;  // room; the first m_pendingUsed bytes are the batch's
    size_t m_pendingUsed = 0;

private:
    void Grow(size_t bytes) {
        const size_t size = std::max(2 * m_pendingBytes.size(), bytes);
        const size_t more = size - m_pendingBytes.size();
        ChargeMemory(more);
        try {
            m_pendingBytes.resize(size);
        } catch (...) {
            RefundMemory(more);
            throw;
        }
        m_charged += more;
    }

    size_t m_charged = 0;  // of the budget, for the room
};
