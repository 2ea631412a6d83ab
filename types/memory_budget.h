// The memory a net can make grow without bound (token storage, the
// explorer's state table) is counted against one budget, so that such a net
// ends with the line "out of memory" instead of an abort or the OOM killer.
#pragma once

#include <cstddef>
#include <new>

// Thrown past the budget, and caught, like std::bad_alloc itself, only at
// the top of the simulator and of the inspector: a firing that runs out of
// memory cannot be finished, so there is nothing to report by result.
class OutOfMemory : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "out of memory"; }
};

// By default the lower of 80% of physical memory and the address-space
// limit (RLIMIT_AS): the rest is left to the program's other data and to
// the machine.
size_t MemoryBudget();
void SetMemoryBudget(size_t bytes);
// The bytes counted so far.
size_t MemoryCharged();

// Counts bytes against the budget: TryChargeMemory returns false and counts
// nothing past it; ChargeMemory throws OutOfMemory. Safe from any thread.
bool TryChargeMemory(size_t bytes);
void ChargeMemory(size_t bytes);
void RefundMemory(size_t bytes);
