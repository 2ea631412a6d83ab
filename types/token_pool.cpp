#include "types/token_pool.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "types/memory_budget.h"

namespace token_pool {

constinit thread_local SlotClass t_classes[kClasses];

#if PETRI_POOL_TOKENS
namespace {

// A block starts small, so a small net stays small, and doubles up to this
// size, so a big one takes few blocks and few charges.
constexpr size_t kFirstBlockBytes = 4096;
constexpr size_t kLargestBlockBytes = size_t{1} << 20;

// Every block begins with a link to the thread's previous block, so the
// blocks stay reachable for leak checkers.
struct BlockLink {
    BlockLink* m_previous;
    size_t m_bytes;
};
static_assert(sizeof(BlockLink) <= kGrain, "the link fits in the first grain of a block");

constinit thread_local BlockLink* t_blocks = nullptr;

// Batches of free slots handed back by threads, per size: each batch is a
// list of kBatchSlots slots whose first slot also links to the next batch
// (every slot has room for two pointers).
struct Depot {
    std::mutex m_lock;
    FreeSlot* m_batches[kClasses] = {};
};

Depot& TheDepot() {
    // Never destroyed: threads may still hand back slots while the program exits.
    static Depot* depot = new Depot();
    return *depot;
}

FreeSlot*& NextBatch(FreeSlot* batch) { return reinterpret_cast<FreeSlot**>(batch)[1]; }

bool TakeBatchFromDepot(SlotClass& slots, size_t slotClass) {
    Depot& depot = TheDepot();
    std::lock_guard<std::mutex> hold(depot.m_lock);
    FreeSlot* batch = depot.m_batches[slotClass];
    if (batch == nullptr) return false;
    depot.m_batches[slotClass] = NextBatch(batch);
    slots.m_free = batch;
    slots.m_freeCount = kBatchSlots;
    return true;
}

void Grow(SlotClass& slots, size_t slotBytes) {
    const size_t bytes = std::min(std::max(kFirstBlockBytes, slots.m_blockBytes * 2), kLargestBlockBytes);
    ChargeMemory(bytes);
    char* block;
    try {
        block = static_cast<char*>(::operator new(bytes));
    } catch (...) {
        RefundMemory(bytes);
        throw;
    }
    t_blocks = new (block) BlockLink{t_blocks, bytes};
    slots.m_blockBytes = bytes;
    slots.m_next = block + kGrain;
    slots.m_end = block + kGrain + (bytes - kGrain) / slotBytes * slotBytes;
}

}  // namespace
#endif

void* TakeSlow(size_t bytes) {
#if PETRI_POOL_TOKENS
    if (bytes <= kLargestSlot) {
        const size_t slotClass = ClassOf(bytes);
        // The thread has no free slot of this size and its newest block is
        // used up (TakeStorage looked).
        SlotClass& slots = t_classes[slotClass];
        const size_t slotBytes = SlotBytes(slotClass);
        if (TakeBatchFromDepot(slots, slotClass)) {
            FreeSlot* slot = slots.m_free;
            slots.m_free = slot->m_next;
            --slots.m_freeCount;
            return slot;
        }
        Grow(slots, slotBytes);
        void* slot = slots.m_next;
        slots.m_next += slotBytes;
        return slot;
    }
#endif
    ChargeMemory(bytes);
    try {
        return ::operator new(bytes);
    } catch (...) {
        RefundMemory(bytes);
        throw;
    }
}

void HandBatchToDepot(SlotClass& slots, size_t slotClass) {
#if PETRI_POOL_TOKENS
    FreeSlot* batch = slots.m_free;
    FreeSlot* last = batch;
    for (size_t i = 1; i < kBatchSlots; ++i) last = last->m_next;
    slots.m_free = last->m_next;
    slots.m_freeCount -= kBatchSlots;
    last->m_next = nullptr;
    Depot& depot = TheDepot();
    std::lock_guard<std::mutex> hold(depot.m_lock);
    NextBatch(batch) = depot.m_batches[slotClass];
    depot.m_batches[slotClass] = batch;
#else
    (void)slots;
    (void)slotClass;
#endif
}

void GiveLarge(void* storage, size_t bytes) {
    ::operator delete(storage);
    RefundMemory(bytes);
}

}  // namespace token_pool
