// Checked properties as the evaluator walks them: a tree of nodes in one
// pool, shared by every question of a search and by the --accept property.
// The net's own expressions inside a quantifier are compiled to the net's
// machine code, one Code per maximal such expression.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "code/code.h"
#include "types/budget_allocator.h"

// Count arithmetic is held at the ends of 64 bits rather than wrapped: a
// product of counts may pass them, and a wrapped one would read as small.
inline int64_t HeldInteger(__int128 value) {
    constexpr int64_t kMost = std::numeric_limits<int64_t>::max();
    constexpr int64_t kLeast = std::numeric_limits<int64_t>::min();
    return value > kMost ? kMost : value < kLeast ? kLeast : static_cast<int64_t>(value);
}

enum class NodeOp : uint8_t {
    // Truth values.
    True,
    False,
    Not,       // child 0
    And,       // every child
    Or,        // some child
    Implies,   // child 0 -> child 1
    Iff,       // children folded from the left with <->
    Compare,   // integers child 0 and child 1, m_relation
    Has,       // place m_index holds a token whose one word is m_word
    Enabled,   // transition m_index has a mode
    Dead,      // no transition has a mode
    Deadlock,  // dead, and not a proper end (--accept)
    NetTruth,  // code m_index gives a word other than 0, as a condition holds
    Exists,    // over the runs of place m_index, variable m_variable, body child 0
    Forall,
    // Branching time, over the states that follow (never inside a quantifier).
    CtlEX,  // child 0 in some successor
    CtlAX,  // child 0 in every successor
    CtlEF,
    CtlAF,
    CtlEG,
    CtlAG,
    CtlEU,  // E [child 0 U child 1]
    CtlAU,  // A [child 0 U child 1]
    // Integers, 64-bit.
    Literal,   // m_value
    Count,     // tokens of place m_index
    Sum,       // of every child
    Product,   // of every child
    Negate,    // child 0
    NetValue,  // code m_index's word read as a signed 32-bit value
};

enum class Relation : uint8_t { Eq, Ne, Lt, Le, Gt, Ge };

struct FormulaNode {
    NodeOp m_op = NodeOp::True;
    Relation m_relation = Relation::Eq;
    int32_t m_index = 0;
    int32_t m_variable = 0;     // of a quantifier
    uint32_t m_quantifier = 0;  // of a quantifier: its slot of scratch tokens
    uint32_t m_word = 0;        // of Has
    int64_t m_value = 0;        // of Literal
    std::vector<uint32_t, BudgetAllocator<uint32_t>> m_children;
};

struct FormulaPool {
    std::vector<FormulaNode, BudgetAllocator<FormulaNode>> m_nodes;
    // Each compiled once and run by every thread: running reads only the
    // thread's own variable table.
    std::vector<std::unique_ptr<Code>, BudgetAllocator<std::unique_ptr<Code>>> m_codes;
    uint32_t m_quantifiers = 0;
};
