#include "types/memory_budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace {

// Of physical memory the budget takes this share: the program's own code,
// name tables and vectors, and the rest of the machine need the remainder.
constexpr uint64_t kPercentOfPhysical = 80;

size_t DefaultBudget() {
    uint64_t budget = SIZE_MAX;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0)
        budget = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) / 100 * kPercentOfPhysical;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<uint64_t>(limit.rlim_cur) < budget)
        budget = static_cast<uint64_t>(limit.rlim_cur);
    return static_cast<size_t>(budget);
}

std::atomic<size_t>& Budget() {
    static std::atomic<size_t> budget{DefaultBudget()};
    return budget;
}

std::atomic<size_t> g_charged{0};

}  // namespace

size_t MemoryBudget() { return Budget().load(std::memory_order_relaxed); }
void SetMemoryBudget(size_t bytes) { Budget().store(bytes, std::memory_order_relaxed); }
size_t MemoryCharged() { return g_charged.load(std::memory_order_relaxed); }

bool TryChargeMemory(size_t bytes) {
    const size_t budget = MemoryBudget();
    size_t charged = g_charged.load(std::memory_order_relaxed);
    do {
        if (bytes > budget || charged > budget - bytes) return false;
    } while (!g_charged.compare_exchange_weak(charged, charged + bytes, std::memory_order_relaxed));
    return true;
}

void ChargeMemory(size_t bytes) {
    if (!TryChargeMemory(bytes)) throw OutOfMemory();
}

void RefundMemory(size_t bytes) { g_charged.fetch_sub(bytes, std::memory_order_relaxed); }
