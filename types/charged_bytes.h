// Bytes that one owner holds against the memory budget, given back when the
// owner goes: for memory that grows with the input but sits in containers
// whose type others rely on (a Code's instructions, the net's texts), so that
// BudgetAllocator cannot count it. The owner charges before it allocates.
#pragma once

#include <cstddef>
#include <utility>

#include "types/memory_budget.h"

class ChargedBytes {
public:
    ChargedBytes() = default;
    // A copy holds what the original holds; a move hands it over.
    ChargedBytes(const ChargedBytes& other) { Set(other.m_bytes); }
    ChargedBytes(ChargedBytes&& other) noexcept : m_bytes(std::exchange(other.m_bytes, 0)) {}
    ChargedBytes& operator=(const ChargedBytes& other) {
        if (this != &other) Set(other.m_bytes);
        return *this;
    }
    ChargedBytes& operator=(ChargedBytes&& other) noexcept {
        if (this != &other) {
            RefundMemory(m_bytes);
            m_bytes = std::exchange(other.m_bytes, 0);
        }
        return *this;
    }
    ~ChargedBytes() { RefundMemory(m_bytes); }

    // Holds `bytes` from now on, charging or refunding the difference; past
    // the budget it throws OutOfMemory and holds what it held.
    void Set(size_t bytes) {
        if (bytes > m_bytes)
            ChargeMemory(bytes - m_bytes);
        else
            RefundMemory(m_bytes - bytes);
        m_bytes = bytes;
    }
    void Add(size_t bytes) {
        ChargeMemory(bytes);
        m_bytes += bytes;
    }
    size_t Bytes() const { return m_bytes; }

private:
    size_t m_bytes = 0;
};
