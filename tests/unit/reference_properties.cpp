/*
 * Builds random properties and terms as trees, prints them in the property language, and decides
 * them by brute force over an explicit state graph, so that a search's answers can be compared
 * with plain ones. ReadNetFacts must run first: the maker draws place, transition and variable
 * indices from its result, and the printers turn them back into names. An evaluation goes from
 * AcceptedStates through FactsOf to Holds, which walks the tree for one state, and AnswerOf
 * repeats that over the whole graph. ReadGraph and ReferenceView need no property; they work from
 * the graph alone.
 */
#include "reference_properties.h"

#include <algorithm>
#include <deque>

#include "net/place.h"
#include "net/transition.h"
#include "types/type.h"

namespace reference {

namespace {

// Generated trees stay this deep, so that a failing property is short
// enough to read.
constexpr int kMaxPropertyDepth = 3;
// Literals of counts and of token values: about what small random nets hold.
constexpr uint32_t kLiterals = 5;

bool IsEnum(int32_t type) { return dynamic_cast<const EnumType*>(g_types[type]) != nullptr; }
bool IsNumber(int32_t type) { return dynamic_cast<const IntegerType*>(g_types[type]) != nullptr; }
// An enumeration without constants is left out because ConstantOf picks one of its constants by
// position and would index an empty list.
bool IsScalarValue(int32_t type) {
    return (IsEnum(type) && !static_cast<const EnumType*>(g_types[type])->GetConstants().empty()) || IsNumber(type);
}

const char* ComparisonText(Comparison c) {
    switch (c) {
    case Comparison::Equal: return "==";
    case Comparison::Unequal: return "!=";
    case Comparison::Less: return "<";
    case Comparison::LessEqual: return "<=";
    case Comparison::Greater: return ">";
    case Comparison::GreaterEqual: return ">=";
    }
    return "?";
}

// The type argument decides the order. Terms are compared as int64_t, where -1 is less than 0; net
// operands as uint32_t, where the word written -1 is UINT32_MAX and so greater than 4.
template <typename T>
bool Compared(Comparison c, T a, T b) {
    switch (c) {
    case Comparison::Equal: return a == b;
    case Comparison::Unequal: return a != b;
    case Comparison::Less: return a < b;
    case Comparison::LessEqual: return a <= b;
    case Comparison::Greater: return a > b;
    case Comparison::GreaterEqual: return a >= b;
    }
    return false;
}

// The tokens bound by the quantifiers around a subproperty, by variable.
using Bindings = std::map<size_t, const Value*>;

// Reads the one word an operand stands for. Constants are answered before the lookup because they
// name no variable; for the other kinds at() throws if no enclosing quantifier has bound m_var. As
// an example of an element, the token {2, 0, 7, 3, 9} gives 9 for index 3 and 0 for index 1.
uint32_t OperandWord(const Operand& operand, const Bindings& bindings) {
    if (operand.m_kind == Operand::Constant) return operand.m_word;
    const Value& value = *bindings.at(operand.m_var);
    switch (operand.m_kind) {
    case Operand::Whole: return value.at(0);
    case Operand::Field: return value.at(operand.m_index);
    case Operand::Element:
        // The element count, then (index, word) pairs; an element never
        // stored reads 0.
        for (size_t i = 1; i + 1 < value.size(); i += 2)
            if (value[i] == operand.m_index) return value[i + 1];
        return 0;
    case Operand::Constant: break;
    }
    return 0;
}

// Recurses over the tree with one bindings map shared by the whole walk. Each quantifier must
// leave the map as it found it, or a sibling subproperty evaluated later would read the wrong
// token.
bool Holds(const Prop& prop, const NetFacts& net, const StateFacts& facts, Bindings& bindings) {
    const State& state = *facts.m_state;
    const std::vector<Prop>& kids = prop.m_operands;
    switch (prop.m_kind) {
    case Prop::True: return true;
    case Prop::False: return false;
    // No transition has a mode here. In a net without transitions the list is empty, so each state
    // counts as dead.
    case Prop::Dead: return std::find(facts.m_enabled->begin(), facts.m_enabled->end(), true) == facts.m_enabled->end();
    case Prop::Deadlock:
        return std::find(facts.m_enabled->begin(), facts.m_enabled->end(), true) == facts.m_enabled->end() &&
               !facts.m_accepted;
    case Prop::Enabled: return (*facts.m_enabled)[prop.m_index];
    case Prop::Has:
        for (const Value& value : state[prop.m_index])
            if (value.at(0) == prop.m_word) return true;
        return false;
    case Prop::Not: return !Holds(kids[0], net, facts, bindings);
    case Prop::And: return Holds(kids[0], net, facts, bindings) && Holds(kids[1], net, facts, bindings);
    case Prop::Or: return Holds(kids[0], net, facts, bindings) || Holds(kids[1], net, facts, bindings);
    case Prop::Implies: return !Holds(kids[0], net, facts, bindings) || Holds(kids[1], net, facts, bindings);
    case Prop::Iff: return Holds(kids[0], net, facts, bindings) == Holds(kids[1], net, facts, bindings);
    case Prop::Compare:
        // Terms read only the marking, so they need no bindings; net operands read only bound
        // tokens and constants, so they need no state.
        return Compared<int64_t>(prop.m_comparison, Evaluate(prop.m_left, state), Evaluate(prop.m_right, state));
    case Prop::NetCompare:
        return Compared<uint32_t>(prop.m_comparison, OperandWord(prop.m_a, bindings), OperandWord(prop.m_b, bindings));
    case Prop::NetTruth: return OperandWord(prop.m_a, bindings) != 0;
    case Prop::Exists:
    case Prop::Forall: {
        const bool exists = prop.m_kind == Prop::Exists;
        // An inner quantifier may bind a variable again: the outer token
        // comes back after it.
        const auto outer = bindings.find(prop.m_var);
        const Value* const before = outer == bindings.end() ? nullptr : outer->second;
        // The answer for a place without tokens: Exists is false and Forall is true.
        bool result = !exists;
        for (const Value& value : state[prop.m_index]) {
            bindings[prop.m_var] = &value;
            // One test serves both kinds: a token that satisfies the body settles Exists as true,
            // and one that fails it settles Forall as false. The loop is left with break rather
            // than return so that the binding is still restored below.
            if (Holds(kids[0], net, facts, bindings) == exists) {
                result = exists;
                break;
            }
        }
        // With no outer binding the entry is erased rather than left pointing at the last token,
        // so a use outside the scope throws in OperandWord instead of reading a stale value.
        if (before != nullptr) bindings[prop.m_var] = before;
        else bindings.erase(prop.m_var);
        return result;
    }
    }
    return false;
}

}  // namespace

// Keeps the positions of the global tables, so an index in a Prop or Term means the same in
// NetFacts, in a State and in the graph's enabled lists. shapes needs an entry for each place, in
// the order of g_places.
NetFacts ReadNetFacts(const std::vector<PlaceShape>& shapes) {
    NetFacts net;
    for (size_t p = 0; p < g_places.size(); ++p)
        net.m_places.push_back({g_places[p]->GetName(), g_places[p]->GetTypeId(), shapes[p].m_shape});
    for (const Transition* transition : g_transitions) net.m_transitions.push_back(transition->GetName());
    // Sized before the loop because entries are written by id, whatever order the names come in;
    // the ids must therefore lie below the number of variables.
    net.m_vars.resize(g_varIds.size());
    for (const auto& [name, id] : g_varIds) net.m_vars[id] = {name, g_varTypes[id]};
    return net;
}

// Each operator brings its own parentheses, so the text parses back to the same tree without
// relying on precedence, and a double negation becomes (-(-count(p))) rather than two adjacent
// minus signs.
std::string Text(const Term& term, const NetFacts& net) {
    switch (term.m_kind) {
    case Term::Count: return "count(" + net.m_places[term.m_place].m_name + ")";
    case Term::Literal: return std::to_string(term.m_value);
    case Term::Add: return "(" + Text(term.m_operands[0], net) + " + " + Text(term.m_operands[1], net) + ")";
    case Term::Sub: return "(" + Text(term.m_operands[0], net) + " - " + Text(term.m_operands[1], net) + ")";
    case Term::Mul: return "(" + Text(term.m_operands[0], net) + " * " + Text(term.m_operands[1], net) + ")";
    case Term::Neg: return "(-" + Text(term.m_operands[0], net) + ")";
    }
    return "?";
}

// Operands and values print the text stored when they were made, while places, transitions and
// variables are looked up by index, so net must be the one the property was made from. A
// quantifier comes out as (forall x in In : (x >= 2)).
std::string Text(const Prop& prop, const NetFacts& net) {
    const std::vector<Prop>& kids = prop.m_operands;
    auto binary = [&](const char* op) { return "(" + Text(kids[0], net) + " " + op + " " + Text(kids[1], net) + ")"; };
    switch (prop.m_kind) {
    case Prop::True: return "true";
    case Prop::False: return "false";
    case Prop::Dead: return "dead";
    case Prop::Deadlock: return "deadlock";
    case Prop::Enabled: return "enabled(" + net.m_transitions[prop.m_index] + ")";
    case Prop::Has: return "has(" + net.m_places[prop.m_index].m_name + ", " + prop.m_valueText + ")";
    case Prop::Not: return "!(" + Text(kids[0], net) + ")";
    case Prop::And: return binary("&&");
    case Prop::Or: return binary("||");
    case Prop::Implies: return binary("->");
    case Prop::Iff: return binary("<->");
    case Prop::Compare:
        return "(" + Text(prop.m_left, net) + " " + ComparisonText(prop.m_comparison) + " " + Text(prop.m_right, net) +
               ")";
    case Prop::NetCompare:
        return "(" + prop.m_a.m_text + " " + ComparisonText(prop.m_comparison) + " " + prop.m_b.m_text + ")";
    case Prop::NetTruth: return prop.m_a.m_text;
    case Prop::Exists:
    case Prop::Forall:
        return std::string("(") + (prop.m_kind == Prop::Exists ? "exists " : "forall ") + net.m_vars[prop.m_var].first +
               " in " + net.m_places[prop.m_index].m_name + " : " + Text(kids[0], net) + ")";
    }
    return "?";
}

int64_t Evaluate(const Term& term, const State& state) {
    // The terms made stay far from 32-bit overflow, so that this needs no
    // rule for it.
    switch (term.m_kind) {
    // The size is cast before any arithmetic: with one token, count(p) - 3 must give -2, while an
    // unsigned subtraction would wrap to a huge number.
    case Term::Count: return static_cast<int64_t>(state[term.m_place].size());
    case Term::Literal: return term.m_value;
    case Term::Add: return Evaluate(term.m_operands[0], state) + Evaluate(term.m_operands[1], state);
    case Term::Sub: return Evaluate(term.m_operands[0], state) - Evaluate(term.m_operands[1], state);
    case Term::Mul: return Evaluate(term.m_operands[0], state) * Evaluate(term.m_operands[1], state);
    case Term::Neg: return -Evaluate(term.m_operands[0], state);
    }
    return 0;
}

// The entry point starts with nothing bound, so a property given here must use each variable only
// inside a quantifier that binds it.
bool Holds(const Prop& prop, const NetFacts& net, const StateFacts& facts) {
    Bindings bindings;
    return Holds(prop, net, facts, bindings);
}

// Each draw advances m_state, so a seed fixes the whole sequence of properties and terms. Adding,
// removing or reordering a draw anywhere changes everything made after it from the same seed.
uint64_t PropertyMaker::Next() {
    // splitmix64, as the net generator's
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// At depth 0 a leaf is a literal for 4 rolls in 10 and a count otherwise; higher up, 6 rolls in 10
// end in a leaf, which is a count unless the net has no places. Depth falls by one for each
// operator, which bounds the recursion.
Term PropertyMaker::MakeTerm(int depth) {
    Term term;
    const uint32_t roll = Below(10);
    if (depth <= 0 || roll < 6) {
        // Literals only deep down: a term of literals alone says little.
        if ((depth <= 0 && roll < 4) || m_net.m_places.empty()) {
            term.m_kind = Term::Literal;
            term.m_value = static_cast<int32_t>(Below(kLiterals));
        } else {
            term.m_kind = Term::Count;
            term.m_place = Below(static_cast<uint32_t>(m_net.m_places.size()));
        }
        return term;
    }
    // Rolls 6 and 7 give Add; 8 and 9 are split, half to Sub and a quarter each to Mul and Neg.
    term.m_kind = roll < 8 ? Term::Add : Chance(50) ? Term::Sub : Chance(50) ? Term::Mul : Term::Neg;
    // The operands are made in separate statements so that the left one draws first. As two
    // arguments of one call their order would be unspecified, and a seed could give different
    // terms on different compilers.
    term.m_operands.push_back(MakeTerm(depth - 1));
    if (term.m_kind != Term::Neg) term.m_operands.push_back(MakeTerm(depth - 1));
    return term;
}

// Makes a constant of an enumeration or number type, keeping the word Holds compares and the text
// a parser reads in step. An enumeration constant's word is its position, so with constants red
// and green, word 1 is written green. The type must have passed IsScalarValue.
Operand PropertyMaker::ConstantOf(int32_t type) {
    Operand operand;
    operand.m_kind = Operand::Constant;
    if (IsEnum(type)) {
        const std::vector<std::string>& constants = static_cast<const EnumType*>(g_types[type])->GetConstants();
        operand.m_word = Below(static_cast<uint32_t>(constants.size()));
        operand.m_text = constants[operand.m_word];
    } else if (Chance(10)) {
        // What a number that went below 0 holds: the word of all bits.
        operand.m_word = UINT32_MAX;
        operand.m_text = "-1";
    } else {
        operand.m_word = Below(kLiterals);
        operand.m_text = std::to_string(operand.m_word);
    }
    return operand;
}

// A part of the variable's token that holds one scalar value, and its type.
bool PropertyMaker::MakeOperand(size_t var, Operand& operand, int32_t& type) {
    const int32_t varType = m_net.m_vars[var].second;
    const std::string& name = m_net.m_vars[var].first;
    operand.m_var = var;
    const Type* t = g_types[varType];
    if (t->IsArray()) {
        const ArrayType* array = static_cast<const ArrayType*>(t);
        // On false the operand is only partly filled and type is unset, so the caller must drop
        // both.
        if (array->GetLength() == 0 || !IsScalarValue(array->GetElementType())) return false;
        operand.m_kind = Operand::Element;
        // The index stays inside the array and below 8: length 3 allows 0 to 2, length 1000 allows
        // 0 to 7.
        operand.m_index = Below(static_cast<uint32_t>(std::min<uint64_t>(array->GetLength(), 8)));
        operand.m_text = name + "[" + std::to_string(operand.m_index) + "]";
        type = array->GetElementType();
        return true;
    }
    // Arrays have been dealt with above, so whatever is not scalar here is taken to be an object;
    // the unchecked cast depends on that order.
    if (!t->IsScalar()) {
        const auto& fields = static_cast<const ObjectType*>(t)->GetFields();
        std::vector<uint32_t> scalar;
        for (uint32_t f = 0; f < fields.size(); ++f)
            if (IsScalarValue(fields[f].second)) scalar.push_back(f);
        if (scalar.empty()) return false;
        operand.m_kind = Operand::Field;
        // The draw is over the shortlist, but m_index must be the field's own position: if fields
        // 0 and 2 are scalar, the list is {0, 2} and a draw of 1 gives index 2.
        operand.m_index = scalar[Below(static_cast<uint32_t>(scalar.size()))];
        operand.m_text = name + "." + fields[operand.m_index].first;
        type = fields[operand.m_index].second;
        return true;
    }
    if (!IsScalarValue(varType)) return false;
    operand.m_kind = Operand::Whole;
    operand.m_text = name;
    type = varType;
    return true;
}

// A comparison in the net's language of a part of var's token with a
// constant of its type, or with the same part of another bound variable.
Prop PropertyMaker::NetComparison(size_t var, const std::vector<size_t>& bound) {
    Prop prop;
    int32_t type = 0;
    // The variable may have no part to compare, such as an object without scalar fields. An atom
    // about the marking takes its place, with Deadlock ruled out because this method is not told
    // whether the caller allows it.
    if (!MakeOperand(var, prop.m_a, type)) return Atom(false);
    if (Chance(10)) {
        // A value alone holds when it is not 0, as a condition does.
        prop.m_kind = Prop::NetTruth;
        return prop;
    }
    prop.m_kind = Prop::NetCompare;
    // Enumeration constants are compared for equality only.
    static const Comparison kNumbers[] = {Comparison::Equal, Comparison::Unequal, Comparison::Less,
                                          Comparison::LessEqual, Comparison::Greater, Comparison::GreaterEqual};
    prop.m_comparison = IsEnum(type) ? (Chance(60) ? Comparison::Equal : Comparison::Unequal) : kNumbers[Below(6)];
    // Only variables of the same type qualify, since the part chosen for var has to exist in the
    // other token too.
    std::vector<size_t> others;
    for (size_t other : bound)
        if (other != var && m_net.m_vars[other].second == m_net.m_vars[var].second) others.push_back(other);
    if (!others.empty() && Chance(40)) {
        // Copying the left operand keeps its kind and index, so both sides read the same part;
        // just the variable and the text change.
        prop.m_b = prop.m_a;
        prop.m_b.m_var = others[Below(static_cast<uint32_t>(others.size()))];
        const std::string& name = m_net.m_vars[prop.m_b.m_var].first;
        // Swaps the name in front and keeps the rest: for var o and other variable q, the text o.a
        // loses its first character and becomes q.a. A whole token leaves an empty rest.
        prop.m_b.m_text = name + prop.m_a.m_text.substr(m_net.m_vars[var].first.size());
    } else {
        prop.m_b = ConstantOf(type);
    }
    return prop;
}

// Of 20 rolls, 1 gives a constant, 2 a dead state, 4 an enabled transition, 4 a held value and 9 a
// comparison of terms. In a net without transitions the rolls for Enabled fall through to Has.
Prop PropertyMaker::Atom(bool deadlock) {
    Prop prop;
    const uint32_t roll = Below(20);
    if (roll < 1) {
        prop.m_kind = Chance(50) ? Prop::True : Prop::False;
    } else if (roll < 3) {
        prop.m_kind = deadlock && Chance(50) ? Prop::Deadlock : Prop::Dead;
    } else if (roll < 7 && !m_net.m_transitions.empty()) {
        prop.m_kind = Prop::Enabled;
        prop.m_index = Below(static_cast<uint32_t>(m_net.m_transitions.size()));
    } else if (roll < 11) {
        // Has compares a token's first word only, so just places whose tokens are a single scalar
        // value are candidates.
        std::vector<size_t> scalar;
        for (size_t p = 0; p < m_net.m_places.size(); ++p)
            if (m_net.m_places[p].m_shape == ValueShape::Scalar && IsScalarValue(m_net.m_places[p].m_type))
                scalar.push_back(p);
        // No place qualifies, so the roll is drawn again. The other outcomes remain possible, a
        // comparison among them even in a net without places, which lets the redrawing come to an
        // end.
        if (scalar.empty()) return Atom(deadlock);
        prop.m_kind = Prop::Has;
        prop.m_index = scalar[Below(static_cast<uint32_t>(scalar.size()))];
        const Operand value = ConstantOf(m_net.m_places[prop.m_index].m_type);
        prop.m_word = value.m_word;
        prop.m_valueText = value.m_text;
    } else {
        static const Comparison kAll[] = {Comparison::Equal, Comparison::Unequal, Comparison::Less,
                                          Comparison::LessEqual, Comparison::Greater, Comparison::GreaterEqual};
        prop.m_kind = Prop::Compare;
        prop.m_comparison = kAll[Below(6)];
        prop.m_left = MakeTerm(1);
        prop.m_right = MakeTerm(Chance(70) ? 0 : 1);
    }
    return prop;
}

// Makes a quantifier over a place and a variable of the place's type. bound lists the variables in
// scope, innermost last, and is the counterpart of the bindings Holds keeps; it is the same on
// return as on entry.
Prop PropertyMaker::Quantified(int depth, bool deadlock, std::vector<size_t>& bound) {
    // A place of tokens and a variable of its type not bound around here.
    std::vector<std::pair<size_t, size_t>> choices;  // place, variable
    for (size_t p = 0; p < m_net.m_places.size(); ++p) {
        if (m_net.m_places[p].m_shape == ValueShape::Empty) continue;
        // Mostly a variable not bound around here; one bound again now and
        // then, which hides the outer token until the inner scope ends.
        const bool again = Chance(15);
        for (size_t v = 0; v < m_net.m_vars.size(); ++v)
            if (m_net.m_vars[v].second == m_net.m_places[p].m_type &&
                (again || std::find(bound.begin(), bound.end(), v) == bound.end()))
                choices.emplace_back(p, v);
    }
    // Returned before anything is pushed, so bound needs no undoing here.
    if (choices.empty()) return Atom(deadlock);
    const auto [place, var] = choices[Below(static_cast<uint32_t>(choices.size()))];
    Prop prop;
    prop.m_kind = Chance(50) ? Prop::Exists : Prop::Forall;
    prop.m_index = place;
    prop.m_var = var;
    // Pushed before the body is made so that nested quantifiers and comparisons can refer to this
    // variable, and popped once the body is done. Left in place, it would let a sibling name a
    // variable that is not bound there.
    bound.push_back(var);
    // Mostly about the bound token; sometimes with more of the marking, or
    // another quantifier inside.
    Prop body;
    const uint32_t roll = Below(10);
    // With depth 1 or less the body is always a single comparison, which ends the nesting.
    if (roll < 5 || depth <= 1) {
        body = NetComparison(var, bound);
    } else if (roll < 8) {
        body.m_kind = Chance(50) ? Prop::And : Prop::Or;
        body.m_operands.push_back(NetComparison(var, bound));
        body.m_operands.push_back(Chance(50) ? NetComparison(var, bound) : Make(depth - 1, deadlock, bound));
    } else {
        body = Quantified(depth - 1, deadlock, bound);
        if (Chance(70)) {
            // The inner quantifier compares with the outer one's token.
            Prop both;
            both.m_kind = Prop::And;
            // The inner quantifier has already popped its variable, so this comparison stands
            // beside it and can name only var and the variables bound further out.
            both.m_operands.push_back(NetComparison(var, bound));
            both.m_operands.push_back(std::move(body));
            body = std::move(both);
        }
    }
    bound.pop_back();
    prop.m_operands.push_back(std::move(body));
    return prop;
}

// Four rolls in 10, or any at depth 0, end in a leaf; inside a quantifier half of those are about
// the innermost variable. Two go to a quantifier, one to Not and three to a binary operator.
// Quantified gets the same depth and lowers it itself before coming back here.
Prop PropertyMaker::Make(int depth, bool deadlock, std::vector<size_t>& bound) {
    const uint32_t roll = Below(10);
    if (depth <= 0 || roll < 4) return !bound.empty() && Chance(50) ? NetComparison(bound.back(), bound) : Atom(deadlock);
    if (roll < 6) return Quantified(depth, deadlock, bound);
    Prop prop;
    if (roll < 7) {
        prop.m_kind = Prop::Not;
        prop.m_operands.push_back(Make(depth - 1, deadlock, bound));
        return prop;
    }
    // And and Or are listed twice to be drawn twice as often as Implies and Iff.
    static const Prop::Kind kBinary[] = {Prop::And, Prop::And, Prop::Or, Prop::Or, Prop::Implies, Prop::Iff};
    prop.m_kind = kBinary[Below(6)];
    prop.m_operands.push_back(Make(depth - 1, deadlock, bound));
    prop.m_operands.push_back(Make(depth - 1, deadlock, bound));
    return prop;
}

Prop PropertyMaker::Make(bool deadlock) {
    std::vector<size_t> bound;
    return Make(kMaxPropertyDepth, deadlock, bound);
}

// Gives a flag for each state. Without an accept property no state is accepted, and Deadlock then
// means the same as Dead.
std::vector<bool> AcceptedStates(const Graph& graph, const NetFacts& net, const Prop* accept) {
    std::vector<bool> accepted(graph.m_arcs.size(), false);
    if (accept == nullptr) return accepted;
    for (uint32_t n = 0; n < graph.m_arcs.size(); ++n) {
        // Only a state without outgoing arcs can be an accepted end; elsewhere the flag stays
        // false even if accept would hold.
        if (!graph.m_arcs[n].empty()) continue;
        // Acceptance is what is being worked out, so it is passed as false: a Deadlock inside
        // accept reads as Dead.
        StateFacts facts{&graph.m_states[n], &graph.m_enabled[n], false};
        accepted[n] = Holds(*accept, net, facts);
    }
    return accepted;
}

// The result points into graph, which must outlive it and stay unchanged while it is used.
StateFacts FactsOf(const Graph& graph, const std::vector<bool>& accepted, uint32_t state) {
    return StateFacts{&graph.m_states[state], &graph.m_enabled[state], accepted[state]};
}

// Bound reads only term, and the other kinds read only prop, so the unused one may be null.
Answer AnswerOf(const Graph& graph, const NetFacts& net, const std::vector<bool>& accepted, QuestionKind kind,
                const Prop* prop, const Term* term) {
    Answer answer;
    // Always holds until a state violates it, and Find fails until a state satisfies it. For Bound
    // this flag stays false and carries no meaning.
    answer.m_satisfied = kind == QuestionKind::Always;
    // Starting from the opposite extremes makes the first state set both bounds.
    answer.m_least = INT64_MAX;
    answer.m_most = INT64_MIN;
    for (uint32_t n = 0; n < graph.m_arcs.size(); ++n) {
        const uint32_t depth = graph.m_depth[n];
        if (kind == QuestionKind::Bound) {
            const int64_t value = Evaluate(*term, graph.m_states[n]);
            // Equal values are settled by depth, so the depth reported is the least at which the
            // value occurs, whatever order the states come in.
            if (value < answer.m_least || (value == answer.m_least && depth < answer.m_leastDepth)) {
                answer.m_least = value;
                answer.m_leastDepth = depth;
            }
            if (value > answer.m_most || (value == answer.m_most && depth < answer.m_mostDepth)) {
                answer.m_most = value;
                answer.m_mostDepth = depth;
            }
            continue;
        }
        const bool holds = Holds(*prop, net, FactsOf(graph, accepted, n));
        // Breadth first: the first state that shows the answer is the least deep.
        if (kind == QuestionKind::Always && !holds && answer.m_satisfied) {
            answer.m_satisfied = false;
            answer.m_depth = depth;
        }
        if (kind == QuestionKind::Find && holds && !answer.m_satisfied) {
            answer.m_satisfied = true;
            answer.m_depth = depth;
        }
    }
    return answer;
}

std::pair<uint64_t, uint64_t> TerminalSplit(const Graph& graph, const std::vector<bool>& accepted) {
    uint64_t terminal = 0, ends = 0;
    for (uint32_t n = 0; n < graph.m_arcs.size(); ++n) {
        if (!graph.m_arcs[n].empty()) continue;
        ++terminal;
        ends += accepted[n];
    }
    return {terminal, ends};
}

// Everything but the token bounds comes from one reachability table of n by n flags, so time and
// memory suit small graphs only. With arcs 0 to 1, 1 to 2 and 2 to 1, the components are {0} and
// {1, 2}, m_component is 0, 1, 1, the second component is the only terminal one, and the home
// states are 1 and 2.
GraphFacts ReadGraph(const Graph& graph, size_t places, size_t transitions) {
    const size_t n = graph.m_arcs.size();
    // What each state reaches, itself included, breadth first.
    std::vector<std::vector<bool>> reach(n, std::vector<bool>(n, false));
    for (size_t s = 0; s < n; ++s) {
        std::deque<uint32_t> queue{static_cast<uint32_t>(s)};
        reach[s][s] = true;
        while (!queue.empty()) {
            const uint32_t state = queue.front();
            queue.pop_front();
            for (const Graph::Arc& arc : graph.m_arcs[state]) {
                // Skipping states already reached queues each one once per start, which ends the
                // walk on cycles.
                if (reach[s][arc.m_target]) continue;
                reach[s][arc.m_target] = true;
                queue.push_back(arc.m_target);
            }
        }
    }
    GraphFacts facts;
    facts.m_component.assign(n, 0);
    facts.m_inTerminal.assign(n, false);
    std::map<uint32_t, size_t> sizes;
    for (size_t s = 0; s < n; ++s) {
        size_t least = s;
        // Scanning upward means the first state that reaches s and is reached by it is the least
        // of the component; if there is none below s, s names the component itself.
        for (size_t t = 0; t < s; ++t)
            if (reach[s][t] && reach[t][s]) {
                least = t;
                break;
            }
        facts.m_component[s] = static_cast<uint32_t>(least);
        ++sizes[facts.m_component[s]];
    }
    facts.m_components = sizes.size();
    for (const auto& [first, size] : sizes) facts.m_largest = std::max(facts.m_largest, size);
    for (size_t s = 0; s < n; ++s) {
        bool closed = true;
        // A single reachable state in another component is enough to make s not terminal.
        for (size_t t = 0; t < n; ++t) closed = closed && (!reach[s][t] || facts.m_component[t] == facts.m_component[s]);
        facts.m_inTerminal[s] = closed;
    }
    // sizes has one entry per component, keyed by its least state, so adding that state's flag
    // counts each terminal component once.
    for (const auto& [first, size] : sizes) facts.m_terminal += facts.m_inTerminal[first];
    facts.m_home.assign(n, false);
    for (size_t h = 0; h < n; ++h) {
        bool home = true;
        for (size_t s = 0; s < n; ++s) home = home && reach[s][h];
        facts.m_home[h] = home;
    }
    facts.m_live.assign(transitions, false);
    for (size_t t = 0; t < transitions; ++t) {
        bool live = true;
        for (size_t s = 0; s < n && live; ++s) {
            bool fires = false;
            // u may be s itself, since each state reaches itself. In the example above, a
            // transition enabled only in state 0 is not live, because states 1 and 2 never get
            // back there.
            for (size_t u = 0; u < n && !fires; ++u) fires = reach[s][u] && graph.m_enabled[u][t];
            live = fires;
        }
        facts.m_live[t] = live;
    }
    facts.m_most.resize(places);
    for (size_t s = 0; s < n; ++s) {
        for (size_t p = 0; p < places; ++p) {
            // Counted afresh for each state, because the bound is the most in one state and not a
            // sum: tokens 1, 1, 2 in one state and 2, 2 in another give 2 for both values.
            std::map<Value, uint32_t> counts;
            for (const Value& value : graph.m_states[s][p]) ++counts[value];
            for (const auto& [value, count] : counts) facts.m_most[p][value] = std::max(facts.m_most[p][value], count);
        }
    }
    return facts;
}

// Keeps references into graph, which must outlive the view. The runs are worked out once here, so
// the accessors only look them up.
ReferenceView::ReferenceView(const Graph& graph, uint32_t state)
    : m_state(graph.m_states[state]), m_enabled(graph.m_enabled[state]) {
    m_runs.resize(m_state.size());
    for (size_t p = 0; p < m_state.size(); ++p)
        for (size_t i = 0; i < m_state[p].size(); ++i) {
            // Only neighbours are compared, so equal tokens must stand together to form one run:
            // 1, 1, 2 becomes the runs (0, 2) and (2, 1), each a first position and a count.
            if (i > 0 && m_state[p][i] == m_state[p][i - 1]) ++m_runs[p].back().second;
            else m_runs[p].emplace_back(i, 1);
        }
}

uint32_t ReferenceView::Tokens(size_t place) const { return static_cast<uint32_t>(m_state[place].size()); }
uint32_t ReferenceView::Runs(size_t place) const { return static_cast<uint32_t>(m_runs[place].size()); }
const uint32_t* ReferenceView::Value(size_t place, uint32_t run, uint32_t& length) const {
    // The type needs its namespace here because inside the class the plain name Value finds this
    // method. The pointer returned leads into the graph's own state, not to a copy.
    const reference::Value& value = m_state[place][m_runs[place][run].first];
    length = static_cast<uint32_t>(value.size());
    return value.data();
}
uint32_t ReferenceView::Count(size_t place, uint32_t run) const { return m_runs[place][run].second; }
bool ReferenceView::Enabled(size_t transition) const { return m_enabled[transition]; }
bool ReferenceView::Dead() const { return std::find(m_enabled.begin(), m_enabled.end(), true) == m_enabled.end(); }

}  // namespace reference
