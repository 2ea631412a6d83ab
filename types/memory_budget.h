// The memory a net can make grow without bound (token storage, the
// explorer's state table) is counted against one budget, so that such a net
// ends with the line "out of memory" instead of an abort or the OOM killer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <vector>

// Thrown past the budget, and caught, like std::bad_alloc itself, only at
// the top of the simulator and of the inspector: a firing that runs out of
// memory cannot be finished, so there is nothing to report by result.
class OutOfMemory : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "out of memory"; }
};

// By default the lower of 80% of physical memory and the address-space
// limit (RLIMIT_AS): the rest is left to the program's other data and to
// the machine. A memory limit of the process's control group counts as its
// physical memory, since it is what the OOM killer enforces there.
size_t MemoryBudget();
// The least memory limit of the process's control group and of those
// above it, cgroup v2 or v1, from the text of /proc/self/cgroup; `read`
// gives the first line of a file below /sys/fs/cgroup, false when there is
// none. 0 when no group has a limit.
uint64_t GroupMemoryLimit(const std::string& groups,
                          const std::function<bool(const std::string& path, std::string& text)>& read);
// That default from the figures, each 0 when there is no such limit.
size_t DefaultMemoryBudget(uint64_t physical, uint64_t groupLimit, uint64_t addressLimit);
void SetMemoryBudget(size_t bytes);
// The bytes counted so far.
size_t MemoryCharged();

// Counts bytes against the budget: TryChargeMemory returns false and counts
// nothing past it; ChargeMemory throws OutOfMemory. Safe from any thread.
bool TryChargeMemory(size_t bytes);
void ChargeMemory(size_t bytes);
void RefundMemory(size_t bytes);

// The bytes a vector holds, used or not: what a buffer kept from use to use
// is charged for.
template <class T>
size_t HeldBytes(const std::vector<T>& buffer) {
    return buffer.capacity() * sizeof(T);
}
