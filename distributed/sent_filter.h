// A worker's memory of the states it sent to other ranks, so that a state
// it meets again is not sent again: its owner has it already, or will by the
// end of this level, at a depth no greater (the search is breadth-first), and
// the parent it keeps is that of the first send, on a shortest path. Most
// successors another rank owns are states this rank sent before (six in ten
// for the dining philosophers on 4 ranks), and each costs its owner a
// cold table line to find it known.
//
// It is bounded and forgets the least recent: a state forgotten is only sent
// once more. It keeps the states' bytes, not their hashes alone: a hash met
// again may be another state's, and dropping that one would lose it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class SentFilter {
public:
    // Its room for a worker: on 4 ranks it catches 43% of the states sent
    // with 4 MiB, 50% with 16 MiB; past a few MiB a look up leaves the
    // cache as often as an owner's insert would, and the budget's share
    // matters for each worker of each rank.
    static constexpr size_t kBytes = size_t{4} << 20;
    // The most all the workers of a rank take together: more workers each
    // meet fewer of the states again, and the table's share of the budget
    // stays all but whole.
    static constexpr size_t kRankBytes = size_t{64} << 20;
    // A set of slots met by one hash, the most recent first: a cache line
    // of the narrowest slots.
    static constexpr size_t kWays = 4;
    // The narrowest slot and the widest: a slot holds the state's length
    // (plus one, 0 for an empty slot) in its first byte, then its bytes.
    // Longer states are always sent.
    static constexpr size_t kLeastSlot = 16;
    static constexpr size_t kMostSlot = 256;
    // How many states wait behind one offered before it is looked up: its
    // set comes from memory meanwhile, as an owner's inserts do theirs.
    static constexpr size_t kAhead = 8;

    // Of `bytes` of room (at least one set of the widest slots), taken at
    // the first state offered; 0: it remembers nothing.
    explicit SentFilter(size_t bytes = kBytes) : m_room(bytes) {}
    ~SentFilter();
    SentFilter(const SentFilter&) = delete;
    SentFilter& operator=(const SentFilter&) = delete;
    // Before the first state: the room it takes.
    void SetRoom(size_t bytes) { m_room = bytes; }

    // Whether the state was sent before and is remembered; if not, it is
    // remembered as sent now. Past the memory budget it remembers nothing.
    bool Sent(const uint8_t* bytes, size_t length, uint64_t hash) {
        if (length + 1 > kMostSlot) return false;
        Waiting state;
        Image(state, bytes, length);
        return Sent(state.m_image, length, hash);
    }

    // A state to send to `to`, reached from `from`: Sent is asked of it
    // kAhead states later, its set asked for from memory now (one look up
    // at a time waited for a cold line each, longer than the owner's
    // insert it saves). `send(to, from, bytes, length)` is called for each
    // state not sent before, this one or one of those waiting. A state too
    // long for the slots is sent at once.
    template <typename Send>
    void Offer(const uint8_t* bytes, size_t length, uint64_t hash, uint32_t to, uint32_t from, Send&& send) {
        if (length + 1 > kMostSlot || m_room == 0) {
            send(to, from, bytes, length);
            return;
        }
        Waiting& slot = m_waiting[m_next % kAhead];
        if (m_next >= kAhead) Settle(slot, send);
        slot.m_hash = hash;
        slot.m_to = to;
        slot.m_from = from;
        Image(slot, bytes, length);
        Prefetch(hash);
        ++m_next;
    }
    // Settles the states waiting, in the order offered: at the end of a
    // level, before its last batches.
    template <typename Send>
    void Drain(Send&& send) {
        for (uint64_t k = m_next > kAhead ? m_next - kAhead : 0; k < m_next; ++k) Settle(m_waiting[k % kAhead], send);
        m_next = 0;
    }

    // What it holds, charged to the budget.
    size_t HeldBytes() const { return m_charged; }

private:
    // A state as a slot holds it: its length plus one in the first byte,
    // its bytes, and zeros to the end of the last word, so that two are
    // compared a word at a time.
    struct Waiting {
        uint64_t m_hash;
        uint32_t m_to;
        uint32_t m_from;
        uint64_t m_image[kMostSlot / 8];
    };
    static size_t Words(size_t length) { return (length + 1 + 7) / 8; }
    static void Image(Waiting& state, const uint8_t* bytes, size_t length) {
        // Two words at least: the narrowest slot compares both.
        state.m_image[0] = state.m_image[1] = 0;
        state.m_image[Words(length) - 1] = 0;
        auto* image = reinterpret_cast<uint8_t*>(state.m_image);
        image[0] = static_cast<uint8_t>(length + 1);
        if (length != 0) std::memcpy(image + 1, bytes, length);
    }
    template <typename Send>
    void Settle(const Waiting& state, Send& send) {
        if (Sent(state.m_image, Length(state), state.m_hash))
            return;
        send(state.m_to, state.m_from, reinterpret_cast<const uint8_t*>(state.m_image) + 1, Length(state));
    }
    static size_t Length(const Waiting& state) {
        return static_cast<size_t>(reinterpret_cast<const uint8_t*>(state.m_image)[0]) - 1;
    }
    bool Sent(const uint64_t* image, size_t length, uint64_t hash);
    // The set of this hash, when the slots are laid out.
    uint64_t* SetOf(uint64_t hash) const {
        // The hash's high bits: its low ones are the table's tag on the owner.
        return m_first + (static_cast<size_t>(hash >> 40) & (m_sets - 1)) * (m_slot / 8) * kWays;
    }
    void Prefetch(uint64_t hash) const {
        if (m_sets == 0) return;
        // The first two lines of a set of wide slots: the most recent are
        // there. (A loop of prefetches alone is dropped by the compiler as
        // doing nothing.)
        const uint64_t* const set = SetOf(hash);
        __builtin_prefetch(set);
        if (m_slot * kWays > 64) __builtin_prefetch(set + 8);
    }
    // Slots of `slot` bytes, all empty; false when there is no room.
    bool Lay(size_t slot);

    size_t m_room;
    size_t m_slot = 0;    // 0 before the first state
    size_t m_sets = 0;    // a power of two
    uint64_t* m_first = nullptr;  // the first set, on a huge page's start
    void* m_map = nullptr;  // from the system, m_mapBytes of it
    size_t m_mapBytes = 0;
    size_t m_charged = 0;   // of the budget: the room, all of it touched in time
    Waiting m_waiting[kAhead]{};
    uint64_t m_next = 0;  // the states offered since the last drain
};
