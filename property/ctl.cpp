/*
 * Copies a formula from the parser's pool into a flat list of nodes, children before their parent,
 * so the root comes last. The builder recurses from the root, folds what needs no temporal
 * operator into single atoms on the way back up, and gives each node it pushes its place in the
 * text.
 */
#include "property/ctl.h"

#include <utility>

namespace {

// Whatever is neither a connective nor a temporal operator, such as a comparison or a quantifier,
// becomes an atom and is not descended into.
CtlOp CtlOpOf(NodeOp op) {
    switch (op) {
    case NodeOp::Not: return CtlOp::Not;
    case NodeOp::And: return CtlOp::And;
    case NodeOp::Or: return CtlOp::Or;
    case NodeOp::Implies: return CtlOp::Implies;
    case NodeOp::Iff: return CtlOp::Iff;
    case NodeOp::CtlEX: return CtlOp::EX;
    case NodeOp::CtlAX: return CtlOp::AX;
    case NodeOp::CtlEF: return CtlOp::EF;
    case NodeOp::CtlAF: return CtlOp::AF;
    case NodeOp::CtlEG: return CtlOp::EG;
    case NodeOp::CtlAG: return CtlOp::AG;
    case NodeOp::CtlEU: return CtlOp::EU;
    case NodeOp::CtlAU: return CtlOp::AU;
    default: return CtlOp::Atom;
    }
}

// Relies on the order of the enumerators: the connectives and Atom must stand before EX.
bool IsTemporal(CtlOp op) { return op >= CtlOp::EX; }

class Builder {
public:
    Builder(const FormulaPool& pool, const SourceSpans& spans, std::string_view text, size_t firstColumn)
        : m_pool(pool), m_spans(spans), m_text(text), m_firstColumn(firstColumn) {}

    // Appends node n's subformula after its parts; its index. Recursion
    // follows the connectives and temporal operators only, whose nesting
    // the reader bounds.
    uint32_t Add(uint32_t n) {
        const FormulaNode& node = m_pool.m_nodes[n];
        const CtlOp op = CtlOpOf(node.m_op);
        if (op == CtlOp::Atom) return Push(CtlOp::Atom, n, {});
        const size_t first = m_formula.m_nodes.size();
        std::vector<uint32_t> children;
        for (uint32_t child : node.m_children) children.push_back(Add(child));
        bool atoms = !IsTemporal(op);
        for (uint32_t child : children) atoms = atoms && m_formula.m_nodes[child].m_op == CtlOp::Atom;
        // A connective of atoms is one atom, asked of a state at once.
        if (atoms) {
            // An atom child takes up exactly one node, so cutting back to `first` drops just the
            // children. For a && b at the start, nodes 0 and 1 go and the whole becomes atom 0; in
            // EF a && b the conjunction stays, with two children.
            m_formula.m_nodes.resize(first);
            return Push(CtlOp::Atom, n, {});
        }
        return Push(op, n, std::move(children));
    }

    CtlFormula m_formula;

private:
    uint32_t Push(CtlOp op, uint32_t n, std::vector<uint32_t> children) {
        CtlNode node;
        node.m_op = op;
        node.m_atom = n;
        node.m_children = std::move(children);
        Place(n, node);
        m_formula.m_nodes.push_back(std::move(node));
        return static_cast<uint32_t>(m_formula.m_nodes.size() - 1);
    }
    // The node's span in the text; the whole text for one the parser did
    // not note.
    void Place(uint32_t n, CtlNode& node) const {
        node.m_begin = 0;
        node.m_length = m_text.size();
        if (n >= m_spans.size()) return;
        const SourceSpan& span = m_spans[n];
        // The lower bound comes first, as the subtraction is unsigned and would wrap. With first
        // column 5, a span from 7 to 10 gives begin 2 and length 3.
        if (span.m_begin >= m_firstColumn && span.m_end > span.m_begin && span.m_end - m_firstColumn <= m_text.size()) {
            node.m_begin = span.m_begin - m_firstColumn;
            node.m_length = span.m_end - span.m_begin;
        }
    }

    const FormulaPool& m_pool;
    const SourceSpans& m_spans;
    std::string_view m_text;
    size_t m_firstColumn;
};

}  // namespace

CtlFormula MakeCtlFormula(const FormulaPool& pool, uint32_t root, const SourceSpans& spans, std::string_view text,
                          size_t firstColumn) {
    Builder builder(pool, spans, text, firstColumn);
    builder.Add(root);
    builder.m_formula.m_text.assign(text);
    // A member of a local is not moved implicitly; without the move the formula would be copied.
    return std::move(builder.m_formula);
}
