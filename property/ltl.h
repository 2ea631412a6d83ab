// Temporal formulas over the markings of a path: the connectives of the
// property language and the operators of linear temporal logic, over atoms
// that are properties of one marking (parser.h reads them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "property/parser.h"

enum class LtlOp : uint8_t {
    True,
    False,
    Atom,        // m_atom
    Not,         // child 0
    And,         // every child
    Or,          // some child
    Implies,     // child 0 -> child 1
    Iff,         // child 0 <-> child 1
    Next,        // X: child 0 in the next marking
    Eventually,  // F
    Always,      // G
    Until,       // child 0 U child 1: child 1 at last, child 0 until then
    Release,     // child 0 R child 1: child 1 until and including when child 0 holds, or for ever
    WeakUntil,   // child 0 W child 1: child 0 U child 1, or child 0 for ever
};

struct LtlNode {
    LtlOp m_op = LtlOp::True;
    uint32_t m_atom = 0;
    std::vector<uint32_t> m_children;
};

struct LtlFormula {
    std::vector<LtlNode> m_nodes;
    uint32_t m_root = 0;
    // Per atom: its root in the formula pool and its text, each distinct
    // text once.
    std::vector<uint32_t> m_atomRoots;
    std::vector<std::string> m_atomTexts;

    uint32_t Add(LtlOp op, std::vector<uint32_t> children = {}, uint32_t atom = 0) {
        m_nodes.push_back(LtlNode{op, atom, std::move(children)});
        return static_cast<uint32_t>(m_nodes.size() - 1);
    }
};

// Reads a temporal formula, its atoms into the pool. False with `error` set
// (its column and what is wrong) when the text is not one.
bool ParseLtl(std::string_view text, const ParseSettings& settings, FormulaPool& pool, LtlFormula& formula,
              PropertyError& error);

// Whether the formula holds at the start of the infinite word
// letters[0..] letters[loop..] letters[loop..] ..., each letter the truth of
// every atom: the meaning of the formula, for the tests of what is made of it.
bool HoldsOnLasso(const LtlFormula& formula, const std::vector<std::vector<bool>>& letters, size_t loop);
