// For tests of the memory budget: a budget of what is charged now and
// `extra` bytes more, restored however the test ends.
#pragma once

#include <cstddef>

#include "types/memory_budget.h"

class BudgetScope {
public:
    explicit BudgetScope(size_t extra) : m_saved(MemoryBudget()) { SetMemoryBudget(MemoryCharged() + extra); }
    ~BudgetScope() { SetMemoryBudget(m_saved); }
    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;

private:
    size_t m_saved;
};
