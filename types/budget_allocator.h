// An allocator whose blocks count against the memory budget, for the
// containers that grow with the tokens of a net (a place's lists of token
// pointers). A block is charged when it is taken and refunded when it is
// given back, so a vector costs one charge per reallocation, not per element.
#pragma once

#include <cstddef>
#include <new>

#include "types/memory_budget.h"

template <typename T>
class BudgetAllocator {
public:
    using value_type = T;

    BudgetAllocator() = default;
    template <typename U>
    BudgetAllocator(const BudgetAllocator<U>&) noexcept {}

    T* allocate(size_t count) {
        const size_t bytes = count * sizeof(T);
        ChargeMemory(bytes);
        try {
            return static_cast<T*>(::operator new(bytes));
        } catch (...) {
            RefundMemory(bytes);
            throw;
        }
    }
    void deallocate(T* block, size_t count) noexcept {
        RefundMemory(count * sizeof(T));
        ::operator delete(block);
    }

    template <typename U>
    bool operator==(const BudgetAllocator<U>&) const noexcept {
        return true;
    }
};
