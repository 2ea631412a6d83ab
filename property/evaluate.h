// Answers checked properties on one state at a time. One evaluator per
// thread: a quantifier binds its variable in the thread's own variable
// table, to a token of the evaluator's own that it reuses from run to run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "explore/questions.h"
#include "explore/state.h"
#include "property/formula.h"

class FormulaEvaluator {
public:
    // `accept`: the root of the property of proper ends, or -1.
    FormulaEvaluator(const FormulaPool& pool, int64_t accept);
    ~FormulaEvaluator();
    FormulaEvaluator(const FormulaEvaluator&) = delete;
    FormulaEvaluator& operator=(const FormulaEvaluator&) = delete;

    bool Truth(uint32_t node, const StateView& state);
    int64_t Number(uint32_t node, const StateView& state);
    bool Accepted(const StateView& state) { return m_accept >= 0 && Truth(static_cast<uint32_t>(m_accept), state); }

private:
    bool Quantified(const FormulaNode& node, const StateView& state);
    void Bind(uint32_t slot, size_t place, const uint32_t* words, uint32_t length);

    const FormulaPool& m_pool;
    int64_t m_accept;
    std::vector<PlaceShape> m_shapes;
    std::vector<Token*> m_scratch;  // per quantifier: the token it binds, owned here
    // Per quantifier over arrays: the elements its token was given last.
    std::vector<std::vector<uint32_t>> m_stored;
};
