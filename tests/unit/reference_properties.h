// The plain reference for the modeller's questions: random properties over
// a net as trees, written out in the property language with every operator
// parenthesized, and evaluated on the plain explorer's states by reading the
// tokens directly; the answers a search must give, found by looking at
// every state; and the graph's components, home states, live transitions
// and multiset bounds, found from the reachability set of each state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "explore/questions.h"
#include "explore/state.h"
#include "reference_explorer.h"

namespace reference {

// What a property may name in the assembled net.
struct NetFacts {
    struct PlaceFact {
        std::string m_name;
        int32_t m_type = 0;
        ValueShape m_shape = ValueShape::Empty;
    };
    std::vector<PlaceFact> m_places;
    std::vector<std::string> m_transitions;
    std::vector<std::pair<std::string, int32_t>> m_vars;  // name, type id
};
NetFacts ReadNetFacts(const std::vector<PlaceShape>& shapes);

// An integer of a marking.
struct Term {
    enum Kind { Count, Literal, Add, Sub, Mul, Neg };
    Kind m_kind = Literal;
    size_t m_place = 0;   // Count
    int32_t m_value = 0;  // Literal
    std::vector<Term> m_operands;
};

// One side of a comparison in the net's own language: a bound variable's
// token, a field or an element of it, or a constant word.
struct Operand {
    enum Kind { Constant, Whole, Field, Element };
    Kind m_kind = Constant;
    size_t m_var = 0;      // the quantified variable (NetFacts::m_vars)
    uint32_t m_index = 0;  // a field's position, an element's index
    uint32_t m_word = 0;   // Constant
    std::string m_text;    // as written
};

enum class Comparison { Equal, Unequal, Less, LessEqual, Greater, GreaterEqual };

struct Prop {
    enum Kind {
        True, False, Dead, Deadlock, Enabled, Has, Not, And, Or, Implies, Iff,
        Compare,     // of two Terms, signed
        NetCompare,  // of two Operands, as the net's language compares (unsigned)
        NetTruth,    // m_a alone: not 0
        Exists, Forall,
    };
    Kind m_kind = True;
    size_t m_index = 0;   // Enabled: transition; Has, Exists, Forall: place
    uint32_t m_word = 0;  // Has: the value
    std::string m_valueText;
    size_t m_var = 0;     // Exists, Forall
    Comparison m_comparison = Comparison::Equal;
    Term m_left, m_right;
    Operand m_a, m_b;
    std::vector<Prop> m_operands;
};

std::string Text(const Term& term, const NetFacts& net);
std::string Text(const Prop& prop, const NetFacts& net);

// What one state shows a property: its tokens, which transitions have a
// mode, and whether it is an accepted end.
struct StateFacts {
    const State* m_state = nullptr;
    const std::vector<bool>* m_enabled = nullptr;
    bool m_accepted = false;
};
int64_t Evaluate(const Term& term, const State& state);
bool Holds(const Prop& prop, const NetFacts& net, const StateFacts& facts);

// Random properties and integer terms over one net, from a seed.
class PropertyMaker {
public:
    PropertyMaker(const NetFacts& net, uint64_t seed) : m_net(net), m_state(seed) {}
    // `deadlock` only where an accepted end means something else than dead.
    Prop Make(bool deadlock);
    Term MakeTerm(int depth = 2);

private:
    uint64_t Next();
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(Next() % n); }
    bool Chance(int percent) { return static_cast<int>(Below(100)) < percent; }
    Prop Atom(bool deadlock);
    Prop Make(int depth, bool deadlock, std::vector<size_t>& bound);
    Prop Quantified(int depth, bool deadlock, std::vector<size_t>& bound);
    bool MakeOperand(size_t var, Operand& operand, int32_t& type);
    Prop NetComparison(size_t var, const std::vector<size_t>& bound);
    Operand ConstantOf(int32_t type);

    const NetFacts& m_net;
    uint64_t m_state;
};

// Per state of the graph: its facts, accepted by `accept` when given.
std::vector<bool> AcceptedStates(const Graph& graph, const NetFacts& net, const Prop* accept);
StateFacts FactsOf(const Graph& graph, const std::vector<bool>& accepted, uint32_t state);

// What a complete search must answer of one question.
struct Answer {
    // Always: holds; Find: found.
    bool m_satisfied = false;
    // Always violated, Find found: the least depth of a state that shows it.
    uint32_t m_depth = 0;
    // Bound: the least and most values, and the least depth taking each.
    int64_t m_least = 0, m_most = 0;
    uint32_t m_leastDepth = 0, m_mostDepth = 0;
};
Answer AnswerOf(const Graph& graph, const NetFacts& net, const std::vector<bool>& accepted, QuestionKind kind,
                const Prop* prop, const Term* term);
// The terminal states, and how many of them are accepted ends.
std::pair<uint64_t, uint64_t> TerminalSplit(const Graph& graph, const std::vector<bool>& accepted);

// The graph's structure, by definition: two states are in one component
// when each reaches the other; a component is terminal when no state of it
// reaches a state outside; a home state is reached from every state; a
// transition is live when from every state a state where it has a mode is
// reached.
struct GraphFacts {
    std::vector<uint32_t> m_component;  // per state: the least state of its component
    size_t m_components = 0;
    size_t m_terminal = 0;               // terminal components
    size_t m_largest = 0;                // states of the largest component
    std::vector<bool> m_inTerminal;      // per state: in a terminal component
    std::vector<bool> m_home;            // per state
    std::vector<bool> m_live;            // per transition
    // Per place: each value's most tokens in one state.
    std::vector<std::map<Value, uint32_t>> m_most;
};
GraphFacts ReadGraph(const Graph& graph, size_t places, size_t transitions);

// A state of the graph as the explorer's questions read one.
class ReferenceView : public StateView {
public:
    ReferenceView(const Graph& graph, uint32_t state);
    uint32_t Tokens(size_t place) const override;
    uint32_t Runs(size_t place) const override;
    const uint32_t* Value(size_t place, uint32_t run, uint32_t& length) const override;
    uint32_t Count(size_t place, uint32_t run) const override;
    bool Enabled(size_t transition) const override;
    bool Dead() const override;

private:
    const State& m_state;
    const std::vector<bool>& m_enabled;
    // Per place, the first token of each run of equal values and its count.
    std::vector<std::vector<std::pair<size_t, uint32_t>>> m_runs;
};

}  // namespace reference
