#include "property/evaluate.h"

#include <limits>

#include "code/alternative.h"
#include "types/type.h"

namespace {

bool Relate(Relation relation, int64_t a, int64_t b) {
    switch (relation) {
    case Relation::Eq: return a == b;
    case Relation::Ne: return a != b;
    case Relation::Lt: return a < b;
    case Relation::Le: return a <= b;
    case Relation::Gt: return a > b;
    case Relation::Ge: return a >= b;
    }
    return false;
}

// Puts back the entry of the variable table that a quantifier took over,
// also when the evaluation of its body throws (out of memory).
class Restore {
public:
    Restore(size_t variable) : m_variable(variable), m_saved(g_tokens[variable]) {}
    ~Restore() { g_tokens[m_variable] = m_saved; }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

private:
    size_t m_variable;
    Token* m_saved;
};

}  // namespace

FormulaEvaluator::FormulaEvaluator(const FormulaPool& pool, int64_t accept)
    : m_pool(pool), m_accept(accept), m_shapes(PlaceShapes()), m_scratch(pool.m_quantifiers, nullptr), m_stored(pool.m_quantifiers) {}

FormulaEvaluator::~FormulaEvaluator() {
    for (Token* token : m_scratch) delete token;
}

bool FormulaEvaluator::Truth(uint32_t n, const StateView& state) {
    const FormulaNode& node = m_pool.m_nodes[n];
    switch (node.m_op) {
    case NodeOp::True: return true;
    case NodeOp::False: return false;
    case NodeOp::Not: return !Truth(node.m_children[0], state);
    case NodeOp::And:
        for (uint32_t child : node.m_children)
            if (!Truth(child, state)) return false;
        return true;
    case NodeOp::Or:
        for (uint32_t child : node.m_children)
            if (Truth(child, state)) return true;
        return false;
    case NodeOp::Implies: return !Truth(node.m_children[0], state) || Truth(node.m_children[1], state);
    case NodeOp::Iff: {
        bool value = Truth(node.m_children[0], state);
        for (size_t i = 1; i < node.m_children.size(); ++i) value = value == Truth(node.m_children[i], state);
        return value;
    }
    case NodeOp::Compare:
        return Relate(node.m_relation, Number(node.m_children[0], state), Number(node.m_children[1], state));
    case NodeOp::Has: {
        // The runs of a scalar place ascend by word.
        const size_t place = static_cast<size_t>(node.m_index);
        uint32_t lo = 0;
        uint32_t hi = state.Runs(place);
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            uint32_t length = 0;
            const uint32_t word = *state.Value(place, mid, length);
            if (word == node.m_word) return true;
            if (word < node.m_word)
                lo = mid + 1;
            else
                hi = mid;
        }
        return false;
    }
    case NodeOp::Enabled: return state.Enabled(static_cast<size_t>(node.m_index));
    case NodeOp::Dead: return state.Dead();
    case NodeOp::Deadlock: return state.Dead() && !Accepted(state);
    case NodeOp::NetTruth: return GuardHolds(*m_pool.m_codes[static_cast<size_t>(node.m_index)]);
    case NodeOp::Exists:
    case NodeOp::Forall: return Quantified(node, state);
    default: return false;  // an integer node: the reader never puts one here
    }
}

int64_t FormulaEvaluator::Number(uint32_t n, const StateView& state) {
    const FormulaNode& node = m_pool.m_nodes[n];
    switch (node.m_op) {
    case NodeOp::Literal: return node.m_value;
    case NodeOp::Count: return state.Tokens(static_cast<size_t>(node.m_index));
    case NodeOp::Sum: {
        int64_t sum = 0;
        for (uint32_t child : node.m_children) sum = HeldInteger(static_cast<__int128>(sum) + Number(child, state));
        return sum;
    }
    case NodeOp::Product: {
        int64_t product = 1;
        for (uint32_t child : node.m_children) product = HeldInteger(static_cast<__int128>(product) * Number(child, state));
        return product;
    }
    case NodeOp::Negate: return HeldInteger(-static_cast<__int128>(Number(node.m_children[0], state)));
    case NodeOp::NetValue:
        return static_cast<int32_t>(m_pool.m_codes[static_cast<size_t>(node.m_index)]->RunFused());
    default: return 0;  // a truth node: the reader never puts one here
    }
}

void FormulaEvaluator::Bind(uint32_t slot, size_t place, const uint32_t* words, uint32_t length) {
    Token*& token = m_scratch[slot];
    const PlaceShape& shape = m_shapes[place];
    switch (shape.m_shape) {
    case ValueShape::Empty: return;
    case ValueShape::Scalar:
    case ValueShape::Record:
        // A scalar's or a record's words are all set each time.
        if (token == nullptr) token = g_types[shape.m_typeId]->NewToken();
        for (uint32_t i = 0; i < length; ++i) token->SetValue(i, words[i]);
        return;
    case ValueShape::Array: {
        // The token of the value before is reused: its elements go back to
        // 0, which reads as an element never stored does.
        if (token == nullptr) token = g_types[shape.m_typeId]->NewToken();
        std::vector<uint32_t>& stored = m_stored[slot];
        for (uint32_t index : stored) token->SetValue(index, 0);
        stored.clear();
        for (uint32_t i = 1; i + 1 < length; i += 2) {
            token->SetValue(words[i], words[i + 1]);
            stored.push_back(words[i]);
        }
        return;
    }
    }
}

bool FormulaEvaluator::Quantified(const FormulaNode& node, const StateView& state) {
    const bool exists = node.m_op == NodeOp::Exists;
    const size_t place = static_cast<size_t>(node.m_index);
    const size_t variable = static_cast<size_t>(node.m_variable);
    // A thread's table is sized by whoever first runs the net's code on it.
    if (g_tokens.size() < g_varTypes.size()) g_tokens.resize(g_varTypes.size(), nullptr);
    const uint32_t runs = state.Runs(place);
    if (runs == 0) return !exists;
    Restore restore(variable);
    // Every token of a run has the same value, so one of them answers for all.
    for (uint32_t r = 0; r < runs; ++r) {
        uint32_t length = 0;
        const uint32_t* words = state.Value(place, r, length);
        Bind(node.m_quantifier, place, words, length);
        g_tokens[variable] = m_scratch[node.m_quantifier];
        if (Truth(node.m_children[0], state) == exists) return exists;
    }
    return !exists;
}
