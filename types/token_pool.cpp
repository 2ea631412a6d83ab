#include "types/token_pool.h"

#include <algorithm>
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

size_t SlotBytes(size_t slotClass) { return std::max<size_t>(slotClass, 1) * kGrain; }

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
        SlotClass& slots = t_classes[slotClass];
        if (slots.m_free != nullptr) {
            FreeSlot* slot = slots.m_free;
            slots.m_free = slot->m_next;
            return slot;
        }
        const size_t slotBytes = SlotBytes(slotClass);
        if (slots.m_next == slots.m_end) Grow(slots, slotBytes);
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

void GiveLarge(void* storage, size_t bytes) {
    ::operator delete(storage, bytes);
    RefundMemory(bytes);
}

}  // namespace token_pool
