// The visited states: one table shared by every worker of a search. It gives
// each new state the next number, in the order the states were added, so a
// breadth-first level is a range of numbers. Only this table knows how states
// are stored; a search that outgrows one machine would replace it alone.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

class StateTable {
public:
    enum class Outcome {
        Added,     // a new state, with the next number
        Known,     // seen before
        Full,      // a new state, but the table holds the most it may
        NoMemory,  // a new state, but storing it would pass the memory budget
    };

    // With `compact`, only a 64-bit hash of each state is kept once it has
    // been expanded: two states with one hash count as one, and no state
    // has a parent, unless `links` keeps each one's parent and the low 32
    // bits of its hash (8 bytes a state), from which its path can be found
    // again (HashLow). With `numbered` (the search keeps its graph), each
    // record holds its state's number too, for InsertNumbered.
    StateTable(size_t workers, uint64_t maxStates, bool compact, bool numbered = false, bool links = false);
    // The states a table takes at most: numbers are 32 bits, and UINT32_MAX
    // says "no state" (NumberOf). A compact search of a few bytes a state
    // reaches it on a large machine; it stops there as at --max-states.
    static constexpr uint64_t kMostStates = UINT32_MAX - 1;
    // The states a table asked to take `maxStates` takes at most.
    static constexpr uint64_t LimitOf(uint64_t maxStates) { return maxStates < kMostStates ? maxStates : kMostStates; }
    ~StateTable();
    StateTable(const StateTable&) = delete;
    StateTable& operator=(const StateTable&) = delete;

    // A worker inserts between its Begin and End, passing its own index;
    // the workers insert at once. The table grows only while no worker is
    // between the two, so a worker should not stay there long; one that
    // waits in Begin for a growth helps to move the slots. An Insert that
    // fills the table grows it before it returns.
    void Begin(size_t worker);
    void End(size_t worker);
    // While only worker 0 inserts and the others wait outside the table, it
    // enters without a fence and grows the table as a lone worker does.
    // Set only while no other worker is between Begin and End.
    void SetAlone(bool alone) { m_alone = alone; }
    Outcome Insert(size_t worker, const uint8_t* bytes, size_t length, uint64_t hash, uint32_t parent) {
        if (m_compact) return InsertIn<true>(worker, bytes, length, hash, parent);
        // Most states met are known, and most of those are in the first
        // line: found here, without a call.
        const uint64_t key = hash << kAddressBits;
        const uint64_t* const line = &m_slots[FirstSlot(hash, m_capacity)];
        for (size_t i = 0; i < kLineSlots; ++i) {
            const uint64_t slot = std::atomic_ref<const uint64_t>(line[i]).load(std::memory_order_acquire);
            if (slot == 0) break;
            if ((slot & ~kAddressMask) == key && (slot & kAddressMask) != kBusy && Holds(slot, bytes, length))
                return Outcome::Known;
        }
        return InsertIn<false>(worker, bytes, length, hash, parent);
    }
    // Asks for the slots where a state of this hash would be, so that its
    // Insert a little later finds them in the cache. Between Begin and End.
    // A compact table is fuller: there the second line is needed often
    // enough to be asked for too.
    void Prefetch(uint64_t hash) const {
        __builtin_prefetch(&m_slots[FirstSlot(hash, m_capacity)]);
        if (m_compact) __builtin_prefetch(&m_slots[SecondSlot(hash, m_capacity)]);
    }
    // After Prefetch, once its line has come: asks for the records that
    // its slots of the same tag name, which Insert compares a state with.
    // A state that comes from afar is seldom a neighbour of the states just
    // expanded, so its record is seldom in the cache; and a batch's known
    // states are fetched together rather than one after another. Between
    // Begin and End.
    void PrefetchRecords(uint64_t hash) const {
        if (m_compact) return;
        const uint64_t key = hash << kAddressBits;
        const uint64_t* const line = &m_slots[FirstSlot(hash, m_capacity)];
        for (size_t i = 0; i < kLineSlots; ++i) {
            const uint64_t slot = std::atomic_ref<const uint64_t>(line[i]).load(std::memory_order_relaxed);
            if (slot == 0) break;
            if ((slot & ~kAddressMask) == key && (slot & kAddressMask) != kBusy)
                __builtin_prefetch(reinterpret_cast<const uint8_t*>(slot & kAddressMask));
        }
    }
    // After Insert returned Added: the new state's number.
    uint32_t Added(size_t worker) const { return m_workers[worker].m_added; }
    // Insert for a numbered table: after Added or Known, Added(worker) is
    // the state's number, read from its record, so that an arc to a known
    // state costs no search.
    Outcome InsertNumbered(size_t worker, const uint8_t* bytes, size_t length, uint64_t hash, uint32_t parent) {
        return InsertIn<false, true>(worker, bytes, length, hash, parent);
    }
    // After Insert returned Known, outside compact mode: the known state's
    // number. It costs a search, so only the DOT picture asks.
    uint32_t NumberOf(const uint8_t* bytes, size_t length) const;

    // The packed state of a number: any state, or in compact mode one that
    // has not been released yet.
    const uint8_t* Get(uint32_t number, size_t& length) const;
    // The state from which it was first reached; itself for the first state.
    // Not in compact mode unless it keeps the links.
    uint32_t Parent(uint32_t number) const;
    // Gives a state another parent, one of its predecessors on a shortest
    // path too: a search that learns a state's parent after inserting it
    // (distributed/lookahead.h). Outside Begin and End; not in compact mode
    // unless it keeps the links.
    void SetParent(uint32_t number, uint32_t parent);
    // In compact mode with links: the low 32 bits of the state's hash.
    uint32_t HashLow(uint32_t number) const;
    bool KeepsLinks() const { return m_links != nullptr; }
    uint64_t Size() const;
    bool Compact() const { return m_compact; }

    // Between levels: the states below `number` are expanded, so in compact
    // mode their bytes go.
    void Release(uint32_t number);

    // After the search: in compact mode the states to expand go, and only
    // the hashes stay.
    void Finish();

    // The bytes the table holds now, and the most it ever held.
    size_t Bytes() const { return m_bytes.load(std::memory_order_relaxed); }
    size_t PeakBytes() const { return m_peakBytes.load(std::memory_order_relaxed); }
    // The part of them the slots take: all that a compact table keeps.
    size_t SlotBytes() const { return m_capacity * sizeof(uint64_t); }
    // The bytes the stored states take themselves: each one's record, its
    // entry in the number map and its slot, without the room the table
    // holds for states to come. In compact mode, the slots only.
    size_t StoredBytes() const;

private:
    // A slot holds 16 bits of the state's hash and the address of its record
    // (user addresses fit in 48 bits); 0 is empty. The bits are the low ones:
    // the high ones pick the slot, so neighbours share them. While a worker
    // stores a new state the address part is kBusy. In compact mode a slot is
    // the hash, all 64 bits of it, so two states are one only when their
    // hashes are equal.
    static constexpr uint64_t kAddressBits = 48;
    static constexpr uint64_t kAddressMask = (uint64_t{1} << kAddressBits) - 1;
    static constexpr uint64_t kBusy = 1;

    // Packed states are short: compared a word at a time, the last word
    // overlapping the one before, instead of through a call.
    static bool SameBytes(const uint8_t* a, const uint8_t* b, size_t length) {
        auto word = [](const uint8_t* p) {
            uint64_t w;
            std::memcpy(&w, p, sizeof w);
            return w;
        };
        if (length >= 8) {
            for (size_t i = 0; i + 8 < length; i += 8)
                if (word(a + i) != word(b + i)) return false;
            return word(a + length - 8) == word(b + length - 8);
        }
        if (length >= 4) {
            uint32_t x, y, u, v;
            std::memcpy(&x, a, 4);
            std::memcpy(&y, b, 4);
            std::memcpy(&u, a + length - 4, 4);
            std::memcpy(&v, b + length - 4, 4);
            return x == y && u == v;
        }
        for (size_t i = 0; i < length; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    // A record's length, 7 bits a byte; returns where its bytes start.
    static const uint8_t* GetLength(const uint8_t* in, size_t& length) {
        length = 0;
        for (unsigned shift = 0;; shift += 7) {
            const uint8_t byte = *in++;
            length |= static_cast<size_t>(byte & 127u) << shift;
            if ((byte & 128u) == 0) return in;
        }
    }
    // Whether the record a slot names holds these bytes.
    static bool Holds(uint64_t slot, const uint8_t* bytes, size_t length) {
        size_t stored = 0;
        const uint8_t* data = GetLength(reinterpret_cast<const uint8_t*>(slot & kAddressMask) + sizeof(uint32_t), stored);
        return stored == length && SameBytes(data, bytes, length);
    }

    static constexpr uint32_t kChunkBits = 16;  // numbers per chunk of the number map
    static constexpr uint32_t kChunkStates = 1u << kChunkBits;
    struct NumberChunk {
        const uint8_t* m_state[kChunkStates];
    };
    struct LinkChunk {
        uint32_t m_parent[kChunkStates];
        uint32_t m_hash[kChunkStates];
    };
    struct Block {
        uint8_t* m_data = nullptr;
        size_t m_size = 0;
        size_t m_used = 0;
        uint32_t m_lastNumber = 0;
    };
    // Each on a cache line of its own: the flag is written by its worker at
    // every Begin and End and read by a worker that grows the table.
    struct alignas(64) Worker {
        std::atomic<uint32_t> m_inside{0};
        uint32_t m_added = 0;
        std::vector<Block> m_blocks;
    };

    // Insert for one kind of table, which it would otherwise ask at every slot.
    template <bool kCompact, bool kNumbered = false>
    Outcome InsertIn(size_t worker, const uint8_t* bytes, size_t length, uint64_t hash, uint32_t parent);
    // The number in front of a numbered record, which a slot names.
    static uint32_t NumberBefore(uint64_t slot) {
        uint32_t number = 0;
        std::memcpy(&number, reinterpret_cast<const uint8_t*>(slot & kAddressMask) - sizeof number, sizeof number);
        return number;
    }
    bool Charge(size_t bytes);
    void Refund(size_t bytes);
    uint8_t* Store(size_t worker, const uint8_t* bytes, size_t length, uint32_t parent, uint32_t number);
    NumberChunk* ChunkFor(uint32_t number);
    LinkChunk* LinkFor(uint32_t number);
    template <typename Chunk>
    Chunk* ChunkOf(std::atomic<Chunk*>& entry);
    void MakeRoom(size_t worker, size_t capacity);
    void Grow(size_t worker, size_t capacity);
    bool HelpToMove();
    void MovePiece(size_t piece);
    void SetCapacity(uint64_t* slots, size_t capacity);
    // A state's slots, in the order every worker tries them: the line of
    // kLineSlots where its hash puts it, then from the start of a second
    // line, picked by the hash too, slot after slot. Two lines take nearly
    // every state even when the table is over 90% full, and both can be
    // asked for ahead.
    static constexpr size_t kLineSlots = 8;
    static size_t RoundToLines(size_t slots) { return (slots + kLineSlots - 1) / kLineSlots * kLineSlots; }
    static size_t Scale(uint64_t key, size_t lines) {
        return static_cast<size_t>((static_cast<__uint128_t>(key) * lines) >> 64) * kLineSlots;
    }
    static size_t FirstSlot(uint64_t hash, size_t capacity) { return Scale(hash, capacity / kLineSlots); }
    static size_t SecondSlot(uint64_t hash, size_t capacity) {
        return Scale(hash * 0x9E3779B97F4A7C15ull, capacity / kLineSlots);
    }
    // The slot after `slot`, the `step`-th tried.
    static size_t NextSlot(size_t slot, size_t& step, uint64_t hash, size_t capacity) {
        if (++step == kLineSlots) return SecondSlot(hash, capacity);
        return slot + 1 == capacity ? 0 : slot + 1;
    }
    const uint8_t* Record(uint32_t number) const;
    uint64_t Key(uint64_t hash) const;

    const bool m_compact;
    const bool m_numbered;
    const uint64_t m_maxStates;
    std::unique_ptr<Worker[]> m_workers;
    size_t m_workerCount;
    bool m_alone = false;  // SetAlone

    // Read at every insertion, written only while the table grows. A slot
    // is read and written through std::atomic_ref.
    alignas(64) uint64_t* m_slots = nullptr;
    size_t m_capacity = 0;
    uint64_t m_growAt = 0;      // the number past which an Insert grows the table
    uint64_t m_fullAt = 0;      // the number from which it refuses states, the table not grown
    bool m_growthFailed = false;  // for want of memory; tried again after the next Release
    bool m_slotsCharged = false;  // the first array is not when the budget was passed already
    std::atomic<bool> m_growing{false};

    // A growth: its worker and those that wait in Begin move the old slots
    // to the new array, a piece at a time.
    alignas(64) std::atomic<bool> m_moving{false};
    std::atomic<uint32_t> m_movers{0};
    uint64_t* m_newSlots = nullptr;
    size_t m_newCapacity = 0;
    size_t m_pieces = 0;
    size_t m_pagePieces = 0;
    alignas(64) std::atomic<size_t> m_nextPagePiece{0};
    alignas(64) std::atomic<size_t> m_pagePiecesMapped{0};
    alignas(64) std::atomic<size_t> m_nextPiece{0};
    alignas(64) std::atomic<size_t> m_piecesMoved{0};
    // Written at every new state.
    alignas(64) std::atomic<uint64_t> m_count{0};  // numbers handed out, including refused ones
    alignas(64) std::atomic<uint64_t> m_limit;      // the first number refused for want of memory, or the most

    std::unique_ptr<std::atomic<NumberChunk*>[]> m_chunks;
    std::unique_ptr<std::atomic<LinkChunk*>[]> m_links;  // null without links; one per number chunk
    size_t m_chunkCount;
    std::mutex m_chunkMutex;

    alignas(64) std::atomic<size_t> m_bytes{0};
    std::atomic<size_t> m_peakBytes{0};
};
