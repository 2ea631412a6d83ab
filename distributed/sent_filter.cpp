#include "distributed/sent_filter.h"

#include <sys/mman.h>

#include <cstring>

#include "types/memory_budget.h"

namespace {

// The slots come straight from the system on a boundary of a huge page, in
// huge pages where it gives them: a look up in a few MiB at random then
// rarely misses the address translation too (it cost more than the miss of
// the line itself).
constexpr size_t kHugePage = size_t{2} << 20;

// The least slot a state of `length` bytes fits, its length byte and all.
size_t SlotFor(size_t length) {
    size_t slot = SentFilter::kLeastSlot;
    while (slot < length + 1) slot *= 2;
    return slot;
}

}  // namespace

SentFilter::~SentFilter() {
    if (m_map != nullptr) munmap(m_map, m_mapBytes);
    RefundMemory(m_charged);
}

bool SentFilter::Lay(size_t slot) {
    m_slot = slot;
    m_sets = 0;
    size_t sets = 1;
    while (2 * sets * slot * kWays <= m_room) sets *= 2;
    const size_t bytes = sets * slot * kWays;
    if (bytes > m_room) return false;
    if (m_map == nullptr) {
        // Past the budget it only costs sends: the search goes on without it.
        if (!TryChargeMemory(bytes)) {
            m_room = 0;
            return false;
        }
        m_charged = bytes;
        m_mapBytes = bytes + kHugePage;
        m_map = mmap(nullptr, m_mapBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m_map == MAP_FAILED) {
            m_map = nullptr;
            m_room = 0;
            return false;
        }
        const auto at = reinterpret_cast<uintptr_t>(m_map);
        m_first = reinterpret_cast<uint64_t*>(at + (kHugePage - at % kHugePage) % kHugePage);
        madvise(m_first, bytes, MADV_HUGEPAGE);
    } else {
        // Wider slots take no more than the first did: the room is the same.
        std::memset(m_first, 0, bytes);
    }
    m_sets = sets;
    return true;
}

bool SentFilter::Sent(const uint64_t* image, size_t length, uint64_t hash) {
    if (length + 1 > m_slot) {
        // The first state, or one longer than the slots: they are laid out
        // again, wider, and forget what they held.
        if (m_room == 0 || length + 1 > kMostSlot || !Lay(SlotFor(length))) return false;
    }
    if (m_sets == 0) return false;
    uint64_t* const set = SetOf(hash);
    if (m_slot == 16) {
        // The narrowest, the most states in a cache line: two words each,
        // both written and compared whatever the state's length.
        const uint64_t first = image[0], second = image[1];
        size_t way = 0;
        while (way < kWays && (set[2 * way] != first || set[2 * way + 1] != second)) ++way;
        const bool sent = way < kWays;
        for (size_t k = 2 * (sent ? way : kWays - 1); k-- > 0;) set[k + 2] = set[k];
        set[0] = first;
        set[1] = second;
        return sent;
    }
    const size_t words = Words(length);
    const size_t slotWords = m_slot / 8;
    for (size_t way = 0; way < kWays; ++way) {
        const uint64_t* const at = set + way * slotWords;
        size_t w = 0;
        while (w < words && at[w] == image[w]) ++w;
        if (w < words) continue;
        // The most recent first: it is kept the longest.
        for (size_t k = way * slotWords; k-- > 0;) set[k + slotWords] = set[k];
        for (size_t k = 0; k < words; ++k) set[k] = image[k];
        return true;
    }
    // The least recent, the last, is forgotten.
    for (size_t k = (kWays - 1) * slotWords; k-- > 0;) set[k + slotWords] = set[k];
    for (size_t k = 0; k < words; ++k) set[k] = image[k];
    return false;
}
