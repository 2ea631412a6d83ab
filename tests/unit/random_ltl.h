// Random temporal formulas for the tests of their automata and of the
// product search.
#pragma once

#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

#include "property/ltl.h"

// A random formula over `atoms` atoms, of every operator, at most `depth` deep.
inline uint32_t RandomFormula(std::mt19937& random, LtlFormula& formula, size_t atoms, int depth) {
    constexpr LtlOp kOps[] = {LtlOp::Not,     LtlOp::And,        LtlOp::Or,     LtlOp::Implies, LtlOp::Iff,
                              LtlOp::Next,    LtlOp::Eventually, LtlOp::Always, LtlOp::Until,   LtlOp::Release,
                              LtlOp::WeakUntil};
    if (depth == 0 || random() % 4 == 0) {
        const uint32_t pick = static_cast<uint32_t>(random() % (atoms + 1));
        if (pick == atoms) return formula.Add(random() % 2 == 0 ? LtlOp::True : LtlOp::False);
        return formula.Add(LtlOp::Atom, {}, pick);
    }
    const LtlOp op = kOps[random() % std::size(kOps)];
    const bool unary = op == LtlOp::Not || op == LtlOp::Next || op == LtlOp::Eventually || op == LtlOp::Always;
    std::vector<uint32_t> children;
    const size_t count = unary ? 1 : (op == LtlOp::And || op == LtlOp::Or) ? 2 + random() % 2 : 2;
    for (size_t i = 0; i < count; ++i) children.push_back(RandomFormula(random, formula, atoms, depth - 1));
    return formula.Add(op, std::move(children));
}
