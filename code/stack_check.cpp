// The static pass that proves what code does to the machine's stack: it
// follows every jump and carries the range of depths each instruction can be
// reached with, so it needs no assumption about the shape of the code. Ranges
// only widen and are bounded by the stack, so the pass ends even on code that
// jumps backwards.
#include <algorithm>
#include <vector>

#include "code/code.h"
#include "net/output.h"
#include "types/budget_allocator.h"

StackBounds CheckStack(const Code& code, size_t first) {
    StackBounds bounds;
    const size_t size = code.Size();
    if (first >= size) return bounds;
    struct Range {
        int32_t lo = 1, hi = 0;  // empty: not reached
        bool Reached() const { return lo <= hi; }
    };
    // Both grow with the code, which the input makes as long as it likes.
    std::vector<Range, BudgetAllocator<Range>> entry(size - first);
    std::vector<size_t, BudgetAllocator<size_t>> work;
    auto fault = [&](size_t at, StackFault why) {
        bounds.m_fault = why;
        bounds.m_at = at;
        return bounds;
    };
    // Reaching `to` with depths lo..hi; false if that leaves the code.
    auto reach = [&](size_t to, int32_t lo, int32_t hi) {
        if (to < first || to > size) return false;
        bounds.m_deepest = std::max(bounds.m_deepest, hi);
        if (to == size) return true;
        Range& range = entry[to - first];
        if (range.Reached() && lo >= range.lo && hi <= range.hi) return true;
        range.lo = range.Reached() ? std::min(range.lo, lo) : lo;
        range.hi = range.Reached() ? std::max(range.hi, hi) : hi;
        work.push_back(to);
        return true;
    };
    reach(first, 0, 0);
    while (!work.empty()) {
        const size_t i = work.back();
        work.pop_back();
        const Range range = entry[i - first];
        const Instruction& c = code[i];
        const OpcodeInfo* info = FindOpcode(c.m_op);
        if (info == nullptr) return fault(i, StackFault::OPCODE);
        if (range.lo < info->Needs()) return fault(i, StackFault::UNDERFLOW);
        if (info->GoesOn()) {
            const int32_t change = info->m_pushes - info->m_pops;
            if (range.hi + change > kStackWords - 1) return fault(i, StackFault::OVERFLOW);
            reach(i + 1, range.lo + change, range.hi + change);
        }
        if (info->Jumps()) {
            const int32_t change = info->m_jumpPushes - info->m_jumpPops;
            if (range.hi + change > kStackWords - 1) return fault(i, StackFault::OVERFLOW);
            if (!reach(static_cast<uint32_t>(c.m_param), range.lo + change, range.hi + change))
                return fault(i, StackFault::TARGET);
        }
    }
    return bounds;
}

bool Code::CheckCompiled(size_t first) const {
    const StackBounds bounds = CheckStack(*this, first);
    if (bounds.m_fault == StackFault::NONE) return true;
    // Nesting is bounded so that accepted code fits the stack; a fault here
    // is a flaw of the compilers, reported rather than run.
    WriteLine(bounds.m_fault == StackFault::OVERFLOW ? "nesting too deep" : "code check fail");
    return false;
}
