// Storage for tokens and their element blocks: slots in steps of 16 bytes,
// carved from large blocks and reused first-in, last-out, so a firing that
// deletes a token and makes another of the same size gets the same slot back
// without a general allocation. Each thread keeps its own free slots, so the
// common path locks nothing; a slot freed on another thread joins that
// thread's list, and a thread holding more than kKeptSlots free slots of a
// size hands a batch to a shared depot, where a thread that runs out takes
// it before it carves a new block. So tokens made on one thread and deleted
// on another do not make the footprint grow.
//
// The blocks count against the memory budget when they are taken, never per
// token; a request above the largest slot is an allocation of its own and
// counts its own bytes. Blocks are never given back: the footprint is the
// peak of live storage, and a net in a steady state stays flat.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define PETRI_POOL_TOKENS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PETRI_POOL_TOKENS 0
#endif
#endif
#ifndef PETRI_POOL_TOKENS
// Under the address sanitizer every request is an allocation of its own, so
// that the sanitizer still sees each token and each block.
#define PETRI_POOL_TOKENS 1
#endif

namespace token_pool {

constexpr size_t kGrain = 16;
// Larger requests are rare (records of hundreds of fields) and big enough
// for a general allocation to be cheap beside filling them.
constexpr size_t kLargestSlot = 1024;
constexpr size_t kClasses = kLargestSlot / kGrain + 1;

struct FreeSlot {
    FreeSlot* m_next;
};

// Slots that move between a thread and the depot at a time, and the most
// free slots of one size a thread keeps.
constexpr size_t kBatchSlots = 128;
constexpr size_t kKeptSlots = 4 * kBatchSlots;

struct SlotClass {
    FreeSlot* m_free = nullptr;
    size_t m_freeCount = 0;
    char* m_next = nullptr;  // the untouched rest of the newest block
    char* m_end = nullptr;
    size_t m_blockBytes = 0;
};

extern constinit thread_local SlotClass t_classes[kClasses];

void* TakeSlow(size_t bytes);
void GiveLarge(void* storage, size_t bytes);
void HandBatchToDepot(SlotClass& slots, size_t slotClass);

constexpr size_t ClassOf(size_t bytes) { return (bytes + kGrain - 1) / kGrain; }
constexpr size_t SlotBytes(size_t slotClass) { return (slotClass > 0 ? slotClass : 1) * kGrain; }

}  // namespace token_pool

// Storage of at least `bytes` (> 0) bytes, aligned for pointers; throws
// OutOfMemory past the budget. Given back with the same byte count.
inline void* TakeStorage(size_t bytes) {
#if PETRI_POOL_TOKENS
    if (bytes <= token_pool::kLargestSlot) {
        const size_t slotClass = token_pool::ClassOf(bytes);
        token_pool::SlotClass& slots = token_pool::t_classes[slotClass];
        if (token_pool::FreeSlot* slot = slots.m_free) {
            slots.m_free = slot->m_next;
            --slots.m_freeCount;
            return slot;
        }
        // Carving the newest block is the common case while a net loads.
        if (slots.m_next != slots.m_end) {
            void* slot = slots.m_next;
            slots.m_next += token_pool::SlotBytes(slotClass);
            return slot;
        }
    }
#endif
    return token_pool::TakeSlow(bytes);
}

inline void GiveStorage(void* storage, size_t bytes) {
#if PETRI_POOL_TOKENS
    if (bytes <= token_pool::kLargestSlot) {
        const size_t slotClass = token_pool::ClassOf(bytes);
        token_pool::SlotClass& slots = token_pool::t_classes[slotClass];
        auto* slot = static_cast<token_pool::FreeSlot*>(storage);
        slot->m_next = slots.m_free;
        slots.m_free = slot;
        if (++slots.m_freeCount > token_pool::kKeptSlots) token_pool::HandBatchToDepot(slots, slotClass);
        return;
    }
#endif
    token_pool::GiveLarge(storage, bytes);
}
