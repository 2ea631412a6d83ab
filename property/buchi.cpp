#include "property/buchi.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

namespace {

// The formula in negation normal form, each subformula once (hash-consed),
// so that the tableau's sets of formulas are sets of numbers.
enum class Op : uint8_t { True, False, Literal, And, Or, Next, Until, Release };

struct Nnf {
    Op m_op = Op::True;
    uint32_t m_atom = 0;
    bool m_positive = true;
    std::vector<uint32_t> m_children;  // And, Or: sorted, distinct; Until, Release: left, right
    auto Key() const { return std::tie(m_op, m_atom, m_positive, m_children); }
    bool operator<(const Nnf& other) const { return Key() < other.Key(); }
};

class NnfTable {
public:
    uint32_t Make(Nnf node) {
        const auto found = m_index.find(node);
        if (found != m_index.end()) return found->second;
        m_nodes.push_back(node);
        const uint32_t id = static_cast<uint32_t>(m_nodes.size() - 1);
        m_index.emplace(std::move(node), id);
        return id;
    }
    uint32_t Constant(bool value) { return Make(Nnf{value ? Op::True : Op::False, 0, true, {}}); }
    uint32_t Literal(uint32_t atom, bool positive) { return Make(Nnf{Op::Literal, atom, positive, {}}); }

    // And or Or of the children, flattened, constants folded, each child
    // once; an atom and its negation together fold too.
    uint32_t Junction(Op op, const std::vector<uint32_t>& children) {
        const Op unit = op == Op::And ? Op::True : Op::False;
        const Op zero = op == Op::And ? Op::False : Op::True;
        std::vector<uint32_t> flat;
        for (uint32_t child : children) {
            const Nnf& c = m_nodes[child];
            if (c.m_op == unit) continue;
            if (c.m_op == zero) return Constant(zero == Op::True);
            if (c.m_op == op) flat.insert(flat.end(), c.m_children.begin(), c.m_children.end());
            else flat.push_back(child);
        }
        std::sort(flat.begin(), flat.end());
        flat.erase(std::unique(flat.begin(), flat.end()), flat.end());
        for (uint32_t child : flat) {
            const Nnf& c = m_nodes[child];
            if (c.m_op != Op::Literal) continue;
            const auto other = m_index.find(Nnf{Op::Literal, c.m_atom, !c.m_positive, {}});
            if (other != m_index.end() && std::binary_search(flat.begin(), flat.end(), other->second))
                return Constant(zero == Op::True);
        }
        if (flat.empty()) return Constant(unit == Op::True);
        if (flat.size() == 1) return flat[0];
        return Make(Nnf{op, 0, true, std::move(flat)});
    }
    uint32_t Next(uint32_t a) {
        const Op op = m_nodes[a].m_op;
        if (op == Op::True || op == Op::False) return a;
        return Make(Nnf{Op::Next, 0, true, {a}});
    }
    uint32_t Until(uint32_t a, uint32_t b) {
        const Nnf& right = m_nodes[b];
        if (right.m_op == Op::True || right.m_op == Op::False || a == b || m_nodes[a].m_op == Op::False) return b;
        // F F b is F b.
        if (m_nodes[a].m_op == Op::True && right.m_op == Op::Until && m_nodes[right.m_children[0]].m_op == Op::True)
            return b;
        return Make(Nnf{Op::Until, 0, true, {a, b}});
    }
    uint32_t Release(uint32_t a, uint32_t b) {
        const Nnf& right = m_nodes[b];
        if (right.m_op == Op::True || right.m_op == Op::False || a == b || m_nodes[a].m_op == Op::True) return b;
        // G G b is G b.
        if (m_nodes[a].m_op == Op::False && right.m_op == Op::Release && m_nodes[right.m_children[0]].m_op == Op::False)
            return b;
        return Make(Nnf{Op::Release, 0, true, {a, b}});
    }

    // The formula `node` of `formula`, negated when `negate`: negations go
    // down to the atoms by De Morgan's laws and the dualities
    // !X a = X !a, !(a U b) = !a R !b, !(a R b) = !a U !b.
    // Each (node, negate) once: <-> takes its operands both ways, and would
    // otherwise be taken apart again for every way of reaching it.
    uint32_t From(const LtlFormula& formula, uint32_t node, bool negate) {
        std::vector<int64_t>& done = m_from[negate ? 1 : 0];
        if (done.size() < formula.m_nodes.size()) done.resize(formula.m_nodes.size(), -1);
        if (done[node] < 0) done[node] = FromOnce(formula, node, negate);
        return static_cast<uint32_t>(done[node]);
    }
    uint32_t FromOnce(const LtlFormula& formula, uint32_t node, bool negate) {
        const LtlNode& at = formula.m_nodes[node];
        const auto kid = [&](size_t i, bool neg) { return From(formula, at.m_children[i], neg); };
        switch (at.m_op) {
        case LtlOp::True: return Constant(!negate);
        case LtlOp::False: return Constant(negate);
        case LtlOp::Atom: return Literal(at.m_atom, !negate);
        case LtlOp::Not: return kid(0, !negate);
        case LtlOp::And:
        case LtlOp::Or: {
            std::vector<uint32_t> kids;
            for (size_t i = 0; i < at.m_children.size(); ++i) kids.push_back(kid(i, negate));
            return Junction((at.m_op == LtlOp::And) != negate ? Op::And : Op::Or, kids);
        }
        case LtlOp::Implies:
            // a -> b is !a || b.
            return Junction(negate ? Op::And : Op::Or, {kid(0, !negate), kid(1, negate)});
        case LtlOp::Iff: {
            // a <-> b is (a && b) || (!a && !b); its negation (a && !b) || (!a && b).
            const uint32_t a = kid(0, false), na = kid(0, true), b = kid(1, false), nb = kid(1, true);
            return Junction(Op::Or, {Junction(Op::And, {a, negate ? nb : b}), Junction(Op::And, {na, negate ? b : nb})});
        }
        case LtlOp::Next: return Next(kid(0, negate));
        case LtlOp::Eventually:
            return negate ? Release(Constant(false), kid(0, true)) : Until(Constant(true), kid(0, false));
        case LtlOp::Always:
            return negate ? Until(Constant(true), kid(0, true)) : Release(Constant(false), kid(0, false));
        case LtlOp::Until: return negate ? Release(kid(0, true), kid(1, true)) : Until(kid(0, false), kid(1, false));
        case LtlOp::Release: return negate ? Until(kid(0, true), kid(1, true)) : Release(kid(0, false), kid(1, false));
        case LtlOp::WeakUntil:
            // a W b is b R (a || b); its negation !b U (!a && !b).
            if (negate) return Until(kid(1, true), Junction(Op::And, {kid(0, true), kid(1, true)}));
            return Release(kid(1, false), Junction(Op::Or, {kid(0, false), kid(1, false)}));
        }
        return Constant(true);
    }

    std::vector<Nnf> m_nodes;

private:
    std::map<Nnf, uint32_t> m_index;
    std::vector<int64_t> m_from[2];  // per formula node, plain and negated: its own, or -1
};

using Set = std::vector<uint32_t>;  // sorted, distinct

void Insert(Set& set, uint32_t value) {
    const auto at = std::lower_bound(set.begin(), set.end(), value);
    if (at == set.end() || *at != value) set.insert(at, value);
}
bool Contains(const Set& set, uint32_t value) { return std::binary_search(set.begin(), set.end(), value); }

// A node of the tableau: the formulas still to be taken apart (m_new),
// those that hold now (m_old) and those that must hold next (m_next), and
// the nodes it is entered from (kInitial: the start).
struct TableauNode {
    Set m_incoming;
    Set m_new;
    Set m_old;
    Set m_next;
};
constexpr uint32_t kInitial = UINT32_MAX;
constexpr uint64_t kMaxTableauSteps = uint64_t{kMaxAutomatonStates} * 64;

// The tableau's nodes, each with its incoming nodes. False when past the
// most states.
bool Tableau(const NnfTable& table, uint32_t root, std::vector<TableauNode>& done) {
    std::vector<TableauNode> work;
    std::map<std::pair<Set, Set>, uint32_t> known;  // a done node by its old and next formulas
    work.push_back(TableauNode{{kInitial}, {root}, {}, {}});
    // Taking the formulas apart may split a node into many that end up as
    // the same few: bounded too, by as many steps as the most states may
    // fairly need.
    uint64_t steps = 0;
    while (!work.empty()) {
        if (++steps > kMaxTableauSteps) return false;
        TableauNode node = std::move(work.back());
        work.pop_back();
        if (node.m_new.empty()) {
            const auto found = known.find(std::make_pair(node.m_old, node.m_next));
            if (found != known.end()) {
                for (uint32_t from : node.m_incoming) Insert(done[found->second].m_incoming, from);
                continue;
            }
            if (done.size() == kMaxAutomatonStates) return false;
            const uint32_t id = static_cast<uint32_t>(done.size());
            known.emplace(std::make_pair(node.m_old, node.m_next), id);
            done.push_back(node);
            work.push_back(TableauNode{{id}, node.m_next, {}, {}});
            continue;
        }
        const uint32_t f = node.m_new.back();
        node.m_new.pop_back();
        if (Contains(node.m_old, f)) {
            work.push_back(std::move(node));
            continue;
        }
        const Nnf& n = table.m_nodes[f];
        const auto addNew = [](TableauNode& to, uint32_t g) {
            if (!Contains(to.m_old, g) && !Contains(to.m_new, g)) Insert(to.m_new, g);
        };
        switch (n.m_op) {
        case Op::False: break;  // no node
        case Op::True: work.push_back(std::move(node)); break;
        case Op::Literal: {
            bool contradicted = false;
            for (uint32_t g : node.m_old) {
                const Nnf& o = table.m_nodes[g];
                if (o.m_op == Op::Literal && o.m_atom == n.m_atom && o.m_positive != n.m_positive) contradicted = true;
            }
            if (contradicted) break;
            Insert(node.m_old, f);
            work.push_back(std::move(node));
            break;
        }
        case Op::And:
            for (uint32_t g : n.m_children) addNew(node, g);
            Insert(node.m_old, f);
            work.push_back(std::move(node));
            break;
        case Op::Next:
            Insert(node.m_next, n.m_children[0]);
            Insert(node.m_old, f);
            work.push_back(std::move(node));
            break;
        case Op::Or:
        case Op::Until:
        case Op::Release: {
            Insert(node.m_old, f);
            // Or: one node per child. a U b: b now, or a now and a U b next;
            // a R b: a and b now, or b now and a R b next.
            std::vector<TableauNode> split;
            if (n.m_op == Op::Or) {
                for (uint32_t g : n.m_children) {
                    split.push_back(node);
                    addNew(split.back(), g);
                }
            } else {
                const uint32_t a = n.m_children[0], b = n.m_children[1];
                split.push_back(node);
                addNew(split.back(), n.m_op == Op::Until ? a : b);
                Insert(split.back().m_next, f);
                split.push_back(node);
                addNew(split.back(), b);
                if (n.m_op == Op::Release) addNew(split.back(), a);
            }
            for (TableauNode& s : split) work.push_back(std::move(s));
            break;
        }
        }
    }
    return true;
}


// Merges the states that no run can tell apart: the same acceptance and,
// label by label, edges to states merged too (the coarsest such partition,
// refined from acceptance alone until it is stable). The tableau makes
// many such twins, and each would pair with every marking in the product.
void Merge(BuchiAutomaton& automaton) {
    const size_t n = automaton.m_states.size();
    using Label = std::vector<std::pair<uint32_t, bool>>;
    const auto labelOf = [](const AutomatonEdge& edge) {
        Label label;
        for (const AutomatonLiteral& literal : edge.m_label) label.emplace_back(literal.m_atom, literal.m_positive);
        return label;
    };
    std::vector<uint32_t> cls(n);
    for (size_t s = 0; s < n; ++s) cls[s] = automaton.m_states[s].m_accepting ? 1 : 0;
    size_t classes = 0;
    for (;;) {
        std::map<std::pair<uint32_t, std::vector<std::pair<Label, uint32_t>>>, uint32_t> keys;
        std::vector<uint32_t> next(n);
        for (size_t s = 0; s < n; ++s) {
            std::vector<std::pair<Label, uint32_t>> edges;
            for (const AutomatonEdge& edge : automaton.m_states[s].m_edges) edges.emplace_back(labelOf(edge), cls[edge.m_target]);
            std::sort(edges.begin(), edges.end());
            edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
            next[s] = keys.emplace(std::make_pair(cls[s], std::move(edges)), static_cast<uint32_t>(keys.size())).first->second;
        }
        cls.swap(next);
        if (keys.size() == classes) break;
        classes = keys.size();
    }
    // The classes numbered as they are reached from the initial state's.
    std::vector<int64_t> number(classes, -1);
    std::vector<uint32_t> order;  // a representative state per new number
    number[cls[0]] = 0;
    order.push_back(0);
    BuchiAutomaton merged;
    merged.m_atomTexts = automaton.m_atomTexts;
    for (size_t i = 0; i < order.size(); ++i) {
        const AutomatonState& from = automaton.m_states[order[i]];
        AutomatonState state;
        state.m_accepting = from.m_accepting;
        std::vector<std::pair<Label, uint32_t>> seen;
        for (const AutomatonEdge& edge : from.m_edges) {
            const uint32_t c = cls[edge.m_target];
            if (number[c] < 0) {
                number[c] = static_cast<int64_t>(order.size());
                order.push_back(edge.m_target);
            }
            const auto key = std::make_pair(labelOf(edge), static_cast<uint32_t>(number[c]));
            if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
            seen.push_back(key);
            state.m_edges.push_back({static_cast<uint32_t>(number[c]), edge.m_label});
        }
        merged.m_states.push_back(std::move(state));
    }
    automaton = std::move(merged);
}

}  // namespace

bool TranslateLtl(const LtlFormula& formula, bool negate, BuchiAutomaton& automaton, std::string& error) {
    NnfTable table;
    const uint32_t root = table.From(formula, formula.m_root, negate);
    std::vector<TableauNode> nodes;
    const std::string tooMany = "the formula's automaton would have more than " +
                                std::to_string(kMaxAutomatonStates) + " states";
    if (!Tableau(table, root, nodes)) {
        error = tooMany;
        return false;
    }
    // The acceptance sets, one per until: the nodes where it is not asked
    // for or its right side holds now.
    std::vector<uint32_t> untils;
    for (uint32_t f = 0; f < table.m_nodes.size(); ++f)
        if (table.m_nodes[f].m_op == Op::Until) untils.push_back(f);
    const size_t sets = std::max<size_t>(untils.size(), 1);
    const auto inSet = [&](uint32_t node, size_t set) {
        if (untils.empty()) return true;
        const TableauNode& n = nodes[node];
        return !Contains(n.m_old, untils[set]) || Contains(n.m_old, table.m_nodes[untils[set]].m_children[1]);
    };
    // Per tableau node, its successors, and the literals it needs.
    std::vector<std::vector<uint32_t>> out(nodes.size());
    std::vector<uint32_t> initial;
    for (uint32_t n = 0; n < nodes.size(); ++n)
        for (uint32_t from : nodes[n].m_incoming) (from == kInitial ? initial : out[from]).push_back(n);
    std::vector<std::vector<AutomatonLiteral>> labels(nodes.size());
    for (uint32_t n = 0; n < nodes.size(); ++n) {
        for (uint32_t f : nodes[n].m_old)
            if (table.m_nodes[f].m_op == Op::Literal)
                labels[n].push_back({table.m_nodes[f].m_atom, table.m_nodes[f].m_positive});
        std::sort(labels[n].begin(), labels[n].end(), [](const AutomatonLiteral& a, const AutomatonLiteral& b) {
            return a.m_atom != b.m_atom ? a.m_atom < b.m_atom : a.m_positive > b.m_positive;
        });
    }
    // Counting through the sets: state (node, i) waits for set i, and
    // leaving a node of set i moves on to set i + 1; the accepting states
    // are the nodes of set 0 while waiting for it. Only the states reached
    // from the start are made, numbered in the order they are reached.
    automaton = BuchiAutomaton{};
    automaton.m_atomTexts = formula.m_atomTexts;
    std::map<std::pair<uint32_t, size_t>, uint32_t> number;
    std::vector<std::pair<uint32_t, size_t>> order;  // of the states after the start
    const auto stateOf = [&](uint32_t node, size_t set) -> int64_t {
        const auto key = std::make_pair(node, set);
        const auto found = number.find(key);
        if (found != number.end()) return found->second;
        if (order.size() + 1 >= kMaxAutomatonStates) return -1;
        order.push_back(key);
        const uint32_t id = static_cast<uint32_t>(order.size());
        number.emplace(key, id);
        automaton.m_states.emplace_back();
        automaton.m_states.back().m_accepting = set == 0 && inSet(node, 0);
        return id;
    };
    automaton.m_states.emplace_back();
    const auto addEdges = [&](uint32_t from, const std::vector<uint32_t>& targets, size_t set) {
        for (uint32_t target : targets) {
            const int64_t to = stateOf(target, set);
            if (to < 0) return false;
            automaton.m_states[from].m_edges.push_back({static_cast<uint32_t>(to), labels[target]});
        }
        return true;
    };
    if (!addEdges(0, initial, 0)) {
        error = tooMany;
        return false;
    }
    for (size_t s = 0; s < order.size(); ++s) {
        const auto [node, set] = order[s];
        const size_t next = inSet(node, set) ? (set + 1) % sets : set;
        if (!addEdges(static_cast<uint32_t>(s + 1), out[node], next)) {
            error = tooMany;
            return false;
        }
    }
    Merge(automaton);
    return true;
}

std::vector<std::string> AutomatonLines(const BuchiAutomaton& automaton) {
    std::vector<std::string> lines;
    size_t edges = 0;
    for (const AutomatonState& state : automaton.m_states) edges += state.m_edges.size();
    lines.push_back("Automaton: " + std::to_string(automaton.m_states.size()) + " states, " + std::to_string(edges) +
                    " transitions");
    for (size_t s = 0; s < automaton.m_states.size(); ++s) {
        const AutomatonState& state = automaton.m_states[s];
        std::string head = "State " + std::to_string(s);
        if (s == 0 && state.m_accepting) head += " (initial, accepting)";
        else if (s == 0) head += " (initial)";
        else if (state.m_accepting) head += " (accepting)";
        lines.push_back(head + ":");
        for (const AutomatonEdge& edge : state.m_edges) {
            std::string label;
            for (const AutomatonLiteral& literal : edge.m_label) {
                if (!label.empty()) label += " && ";
                label += (literal.m_positive ? "(" : "!(") + automaton.m_atomTexts[literal.m_atom] + ")";
            }
            lines.push_back("  -> " + std::to_string(edge.m_target) + " if " + (label.empty() ? "true" : label));
        }
    }
    return lines;
}
