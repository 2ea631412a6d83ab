#include "types/memory_budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace {

// Of physical memory the budget takes this share: the program's own code,
// name tables and vectors, and the rest of the machine need the remainder.
constexpr uint64_t kPercentOfPhysical = 80;

// The memory limit of the control group, cgroup v2 or v1; 0 when there is none.
uint64_t GroupLimit() {
    for (const char* path : {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory/memory.limit_in_bytes"}) {
        std::FILE* file = std::fopen(path, "r");
        if (file == nullptr) continue;
        unsigned long long limit = 0;
        const bool read = std::fscanf(file, "%llu", &limit) == 1;  // "max" reads as nothing
        std::fclose(file);
        return read ? static_cast<uint64_t>(limit) : 0;
    }
    return 0;
}

size_t DefaultBudget() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    const uint64_t physical =
        pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) : 0;
    rlimit limit{};
    const uint64_t address = getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                                 ? static_cast<uint64_t>(limit.rlim_cur)
                                 : 0;
    return DefaultMemoryBudget(physical, GroupLimit(), address);
}

std::atomic<size_t>& Budget() {
    static std::atomic<size_t> budget{DefaultBudget()};
    return budget;
}

std::atomic<size_t> g_charged{0};

}  // namespace

size_t DefaultMemoryBudget(uint64_t physical, uint64_t groupLimit, uint64_t addressLimit) {
    uint64_t memory = physical;
    if (groupLimit != 0 && (memory == 0 || groupLimit < memory)) memory = groupLimit;
    uint64_t budget = memory == 0 ? UINT64_MAX : memory / 100 * kPercentOfPhysical;
    if (addressLimit != 0 && addressLimit < budget) budget = addressLimit;
    return budget > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(budget);
}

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
