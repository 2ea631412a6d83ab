// The PNML writer. It first works the whole net out (sorts, arcs, guards),
// refusing what has no counterpart, and only then writes, so a refused net
// gets its one line and no half document.
//
// What makes the translation exact: with output tags that are plain token
// lists, every token a firing makes is a literal or a copy of a bound one,
// so the values an integer place can ever hold are the literals that reach
// it, and a finite range 0..N covers them. Places joined by a variable
// (or two variables by a comparison) share one range, since a PNML
// variable has one sort. A mode of the language is the values of the input
// items, which a binding of the variables fixes and is fixed by: the modes
// are the bindings of the PNML transition.
#include "pnml/writer.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <set>
#include <vector>

#include "code/alternative.h"
#include "code/code.h"
#include "code/words.h"
#include "net/firing_line.h"
#include "net/place.h"
#include "net/transition.h"
#include "pnml/reader.h"
#include "types/charged_bytes.h"
#include "types/type.h"

namespace {

constexpr const char* kPtNetType = "http://www.pnml.org/version-2009/grammar/ptnet";
constexpr const char* kSymmetricNetType = "http://www.pnml.org/version-2009/grammar/symmetricnet";

// What a place or variable holds: the one value (or none, void), an
// enumeration's constants, or whole numbers.
enum class Kind { Dot, Enum, Int, Refused };

// A term of an arc or a marking: a constant (a position, a number, or the
// dot) or a bound variable.
struct Term {
    bool variable = false;
    uint32_t value = 0;  // the constant, or the variable's id
    bool operator<(const Term& other) const {
        return variable != other.variable ? variable < other.variable : value < other.value;
    }
};

// The items of one arc, equal terms together, in the order first met.
struct Items {
    std::vector<std::pair<Term, uint64_t>> counts;
    std::map<Term, size_t> at;
    uint64_t total = 0;
    void Add(const Term& term, uint64_t count, ChargedBytes& charge) {
        auto found = at.find(term);
        if (found == at.end()) {
            charge.Add(2 * sizeof(std::pair<Term, uint64_t>) + 64);
            at.emplace(term, counts.size());
            counts.push_back({term, count});
        } else {
            counts[found->second].second += count;
        }
        total += count;
    }
};

struct ArcOut {
    int32_t place = 0;
    bool input = true;
    Items items;
    std::string text;  // the tags it stands for
};

// A guard as a tree: leaves are constants and variables, inner nodes the
// comparisons, not and the chains of && and ||.
struct Node {
    enum Kind { Const, Var, Compare, Not, And, Or } kind = Const;
    int32_t op = 0;      // a comparison's opcode
    uint32_t value = 0;  // a constant, or a variable's id
    std::vector<uint32_t> kids;
};

struct TransitionOut {
    const Transition* transition = nullptr;
    std::vector<ArcOut> arcs;
    bool never = false;             // no alternative: it never fires
    uint32_t guard = UINT32_MAX;    // the decompiled condition; none: always
    uint32_t simple = UINT32_MAX;   // and simplified; none: it holds
};

const char* const kNoLogic = "a condition outside comparisons of variables and constants, &&, || and !";

class Writer {
public:
    Writer(const std::string& netName, const std::function<void(std::string_view)>& line, std::string& refusal)
        : m_netName(netName), m_line(line), m_refusal(refusal) {}

    bool Run() {
        if (!Places() || !Transitions() || !Ranges() || !Guards()) return false;
        m_pt = true;
        for (Kind kind : m_placeKind) m_pt = m_pt && kind == Kind::Dot;
        for (const TransitionOut& t : m_transitions) m_pt = m_pt && !t.never && t.simple == UINT32_MAX;
        Ids();
        Emit();
        return true;
    }

private:
    bool Refuse(std::string message) {
        m_refusal = std::move(message);
        return false;
    }

    // ---- kinds of values ----

    static const EnumType* AsEnum(int32_t type) { return dynamic_cast<const EnumType*>(g_types[type]); }

    static Kind KindOf(int32_t type) {
        const Type* t = g_types[type];
        if (const auto* e = dynamic_cast<const EnumType*>(t)) return e->GetConstants().size() <= 1 ? Kind::Dot : Kind::Enum;
        if (dynamic_cast<const IntegerType*>(t) != nullptr) return Kind::Int;
        if (dynamic_cast<const ObjectType*>(t) != nullptr || dynamic_cast<const ArrayType*>(t) != nullptr)
            return Kind::Refused;
        return Kind::Dot;  // void: nothing ever joins its places
    }

    static std::string TypeWord(int32_t type) {
        return dynamic_cast<const ArrayType*>(g_types[type]) != nullptr ? "arrays" : "records";
    }

    // The union of places (0 to P-1) and variables (P on) that share a range.
    uint32_t Find(uint32_t node) {
        while (m_parent[node] != node) node = m_parent[node] = m_parent[m_parent[node]];
        return node;
    }
    void Join(uint32_t a, uint32_t b) { m_parent[Find(a)] = Find(b); }
    uint32_t VarNode(uint32_t var) const { return static_cast<uint32_t>(g_places.size()) + var; }

    // Notes an integer a place holds or an arc names; false past the limit.
    bool Integer(int32_t place, uint32_t value, const std::string& where) {
        const auto* type = dynamic_cast<const IntegerType*>(g_types[g_places[place]->GetTypeId()]);
        if (value > kMaxExportInteger)
            return Refuse(where + ": the integer " +
                          (type->IsSigned() ? std::to_string(static_cast<int32_t>(value)) : std::to_string(value)) +
                          " is outside 0 to " + std::to_string(kMaxExportInteger) + ", the values written as a range");
        m_literalMax[place] = std::max(m_literalMax[place], value);
        return true;
    }

    // ---- places ----

    bool Places() {
        const size_t places = g_places.size();
        m_placeKind.resize(places);
        m_literalMax.assign(places, 0);
        m_parent.resize(places + g_varIds.size());
        std::iota(m_parent.begin(), m_parent.end(), 0u);
        m_markings.resize(places);
        for (size_t p = 0; p < places; ++p) {
            const Place& place = *g_places[p];
            const int32_t type = place.GetTypeId();
            const Kind kind = KindOf(type);
            m_placeKind[p] = kind;
            const std::string where = "place " + place.GetName();
            if (kind == Kind::Refused)
                return Refuse(where + " holds " + TypeWord(type) + " (type " + g_types[type]->GetName() +
                              "), which PNML has no sort for");
            if (AsEnum(type) != nullptr && AsEnum(type)->GetConstants().empty())
                return Refuse(where + ": its type " + g_types[type]->GetName() + " has no values");
            const uint32_t size = kind == Kind::Enum ? static_cast<uint32_t>(AsEnum(type)->GetConstants().size()) : 1;
            for (const Token* token : place.Tokens()) {
                uint32_t word = 0;
                token->GetValue(0, word);
                if (kind == Kind::Int) {
                    if (!Integer(static_cast<int32_t>(p), word, where)) return false;
                } else if (word >= size) {
                    return Refuse(where + ": the token " + std::to_string(word) + " is no value of " +
                                  g_types[type]->GetName());
                }
                m_markings[p].Add(Term{false, kind == Kind::Dot ? 0 : word}, 1, m_charge);
            }
        }
        return true;
    }

    // ---- transitions ----

    bool Transitions() {
        for (const Transition* transition : g_transitions) {
            TransitionOut out;
            out.transition = transition;
            const std::string where = "transition " + transition->GetName();
            if (transition->m_alternatives.empty()) {
                out.never = true;
                m_transitions.push_back(std::move(out));
                continue;
            }
            if (transition->m_alternatives.size() > 1)
                return Refuse(where + ": " + std::to_string(transition->m_alternatives.size()) +
                              " alternatives; PNML has no counterpart for firing the first that can");
            const Alternative& alternative = *transition->m_alternatives[0];
            std::vector<bool> bound(g_varIds.size(), false);
            std::map<int32_t, size_t> inputOf;
            std::map<int32_t, size_t> outputOf;
            auto arcOf = [&](int32_t place, bool input) -> ArcOut& {
                auto& index = input ? inputOf : outputOf;
                auto found = index.find(place);
                if (found != index.end()) return out.arcs[found->second];
                index[place] = out.arcs.size();
                ArcOut arc;
                arc.place = place;
                arc.input = input;
                const std::vector<Arc*>& arcs = input ? transition->m_inputArcs : transition->m_outputArcs;
                for (const Arc* a : arcs) {
                    if ((input ? a->m_from : a->m_to) != place || a->m_tags.empty() || a->m_tags[0].empty()) continue;
                    if (!arc.text.empty()) arc.text += " + ";
                    arc.text += a->m_tags[0];
                }
                out.arcs.push_back(std::move(arc));
                return out.arcs.back();
            };
            for (const BindStep& step : alternative.m_bindSteps) {
                const int32_t place = step.m_place;
                Term term;
                if (step.m_kind == STEP_VALUE) {
                    term.value = static_cast<uint32_t>(step.m_value);
                    if (m_placeKind[place] == Kind::Int && !Integer(place, term.value, where)) return false;
                } else {
                    bound[step.m_value] = true;
                    if (m_placeKind[place] != Kind::Dot) {
                        term = Term{true, static_cast<uint32_t>(step.m_value)};
                        Join(VarNode(term.value), static_cast<uint32_t>(place));
                        m_varUsed.insert(term.value);
                    }
                }
                if (m_placeKind[place] == Kind::Dot) term = Term{};
                arcOf(place, true).items.Add(term, 1, m_charge);
            }
            for (const Instruction& c : alternative.m_output.Instructions()) {
                if (c.m_op != TADD && c.m_op != TADE && c.m_op != TADS)
                    return Refuse(where + ": statements in an output tag, which PNML has no counterpart for "
                                          "(only lists of items are written)");
                const int32_t place = c.m_param;
                if (g_types[g_places[place]->GetTypeId()]->GetId() == 0) continue;  // void: adds nothing
                Term term;
                if (c.m_op == TADS) {
                    term.value = static_cast<uint32_t>(c.m_param2);
                } else if (bound[c.m_param2] && m_placeKind[place] != Kind::Dot) {
                    term = Term{true, static_cast<uint32_t>(c.m_param2)};
                    Join(VarNode(term.value), static_cast<uint32_t>(place));
                    m_varUsed.insert(term.value);
                }
                // An unbound variable adds the token of 0.
                if (m_placeKind[place] == Kind::Int && !term.variable && !Integer(place, term.value, where)) return false;
                if (m_placeKind[place] == Kind::Dot) term = Term{};
                arcOf(place, false).items.Add(term, 1, m_charge);
            }
            if (!Decompile(alternative.m_guard, bound, where, out.guard)) return false;
            m_transitions.push_back(std::move(out));
        }
        return true;
    }

    // ---- guards ----

    uint32_t Add(Node node) {
        m_charge.Add(sizeof(Node) + node.kids.size() * sizeof(uint32_t));
        m_nodes.push_back(std::move(node));
        return static_cast<uint32_t>(m_nodes.size() - 1);
    }
    uint32_t Constant(uint32_t value) { return Add(Node{Node::Const, 0, value, {}}); }
    bool IsConst(uint32_t n) const { return m_nodes[n].kind == Node::Const; }
    bool IsLeaf(uint32_t n) const { return m_nodes[n].kind == Node::Const || m_nodes[n].kind == Node::Var; }

    // The chain's value when every operand is a constant, as the machine
    // computes it: && stops at a 0, || at an exact 1, else the last operand.
    uint32_t ChainValue(const Node& chain) const {
        uint32_t value = 0;
        for (uint32_t kid : chain.kids) {
            value = m_nodes[kid].value;
            if (chain.kind == Node::And ? value == 0 : value == 1) break;
        }
        return value;
    }

    // The guard's code back into a tree, with a stack of the operands and one
    // of the open chains: an AND or OR jumps behind its whole chain, so a
    // chain closes where its jumps lead. Constant parts are folded on the
    // way, so a long sum of numbers builds no deep tree.
    bool Decompile(const Code& code, const std::vector<bool>& bound, const std::string& where, uint32_t& root) {
        root = UINT32_MAX;
        if (code.Empty()) return true;
        const std::vector<Instruction>& ins = code.Instructions();
        std::vector<uint32_t> stack;
        struct Open {
            int32_t op;
            size_t target;
            size_t depth;
            uint32_t node;
        };
        std::vector<Open> open;
        auto pop = [&](uint32_t& n) {
            if (stack.empty()) return false;
            n = stack.back();
            stack.pop_back();
            return true;
        };
        const std::string odd = where + ": its condition's code has a shape the writer does not know";
        for (size_t i = 0; i <= ins.size(); ++i) {
            while (!open.empty() && open.back().target == i) {
                uint32_t last = 0;
                if (stack.size() != open.back().depth + 1 || !pop(last)) return Refuse(odd);
                const uint32_t chain = open.back().node;
                m_nodes[chain].kids.push_back(last);
                open.pop_back();
                bool constant = true;
                for (uint32_t kid : m_nodes[chain].kids) constant = constant && IsConst(kid);
                stack.push_back(constant ? Constant(ChainValue(m_nodes[chain])) : chain);
            }
            if (i == ins.size()) break;
            const Instruction& c = ins[i];
            switch (c.m_op) {
            case LODC: stack.push_back(Constant(static_cast<uint32_t>(c.m_param2))); break;
            case LOD: {
                const int32_t type = g_varTypes[c.m_param];
                const Kind kind = KindOf(type);
                if (kind == Kind::Refused) return Refuse(where + ": its condition reads " + TypeWord(type));
                // An unbound variable reads 0, as does the one value of a type.
                const bool value = bound[c.m_param] && kind != Kind::Dot;
                stack.push_back(value ? Add(Node{Node::Var, 0, static_cast<uint32_t>(c.m_param), {}}) : Constant(0));
                break;
            }
            case LODX: return Refuse(where + ": its condition reads arrays");
            case AND:
            case OR: {
                uint32_t operand = 0;
                if (!pop(operand)) return Refuse(odd);
                const size_t target = static_cast<size_t>(c.m_param);
                if (target <= i || target > ins.size()) return Refuse(odd);
                if (!open.empty() && open.back().op == c.m_op && open.back().target == target &&
                    open.back().depth == stack.size()) {
                    m_nodes[open.back().node].kids.push_back(operand);
                } else {
                    const uint32_t chain = Add(Node{c.m_op == AND ? Node::And : Node::Or, 0, 0, {operand}});
                    open.push_back(Open{c.m_op, target, stack.size(), chain});
                }
                break;
            }
            case NOT:
            case NEG:
            case BNOT: {
                uint32_t operand = 0;
                if (!pop(operand)) return Refuse(odd);
                if (IsConst(operand)) {
                    const uint32_t v = m_nodes[operand].value;
                    stack.push_back(Constant(c.m_op == NOT ? words::NOT(v) : c.m_op == NEG ? words::NEG(v) : words::BNOT(v)));
                } else if (c.m_op == NOT) {
                    stack.push_back(Add(Node{Node::Not, 0, 0, {operand}}));
                } else {
                    return Refuse(where + ": arithmetic (" + std::string(Mnemonic(c.m_op)) + ") in its condition");
                }
                break;
            }
            default: {
                uint32_t b = 0;
                uint32_t a = 0;
                const bool binary = c.m_op >= EQ && c.m_op <= BXOR && c.m_op != NOT && c.m_op != NEG && c.m_op != BNOT;
                if (!binary) return Refuse(where + ": " + std::string(Mnemonic(c.m_op)) + " in its condition");
                if (!pop(b) || !pop(a)) return Refuse(odd);
                if (IsConst(a) && IsConst(b)) {
                    stack.push_back(Constant(Fold(c.m_op, m_nodes[a].value, m_nodes[b].value)));
                    break;
                }
                if (c.m_op > NGT)
                    return Refuse(where + ": arithmetic (" + std::string(Mnemonic(c.m_op)) +
                                  ") on a variable in its condition");
                if (!IsLeaf(a) || !IsLeaf(b))
                    return Refuse(where + ": " + kNoLogic + " (a comparison of a truth value)");
                if (m_nodes[a].kind == Node::Var && m_nodes[b].kind == Node::Var)
                    Join(VarNode(m_nodes[a].value), VarNode(m_nodes[b].value));
                stack.push_back(Add(Node{Node::Compare, c.m_op, 0, {a, b}}));
                break;
            }
            }
        }
        if (stack.size() != 1 || !open.empty()) return Refuse(odd);
        root = stack.back();
        return true;
    }

    static uint32_t Fold(int32_t op, uint32_t a, uint32_t b) {
        switch (op) {
#define PETRI_FOLD_CASE(name, expression) \
    case name: return words::name(a, b);
            PETRI_BINARY_OPS(PETRI_FOLD_CASE)
#undef PETRI_FOLD_CASE
        default: return 0;
        }
    }

    // The ranges: each group of places and variables runs from 0 to the
    // largest integer any of its places holds or any of its arcs names, and
    // at least to 1: a sort of one value reads back as the dot.
    bool Ranges() {
        m_rangeMax.assign(m_parent.size(), 1);
        for (size_t p = 0; p < g_places.size(); ++p) {
            if (m_placeKind[p] != Kind::Int) continue;
            uint32_t& max = m_rangeMax[Find(static_cast<uint32_t>(p))];
            max = std::max(max, m_literalMax[p]);
        }
        return true;
    }

    // The largest value a variable's sort holds.
    uint32_t VarMax(uint32_t var) {
        const int32_t type = g_varTypes[var];
        if (KindOf(type) == Kind::Enum) return static_cast<uint32_t>(AsEnum(type)->GetConstants().size() - 1);
        return m_rangeMax[Find(VarNode(var))];
    }

    bool Guards() {
        for (TransitionOut& t : m_transitions) {
            if (t.guard == UINT32_MAX) continue;
            const std::string where = "transition " + t.transition->GetName();
            uint32_t simple = 0;
            if (!Truth(t.guard, true, where, simple)) return false;
            if (IsConst(simple)) {
                if (m_nodes[simple].value == 0) t.never = true;
                continue;  // a guard that always holds is none
            }
            if (Depth(simple) > kMaxTermDepth)
                return Refuse(where + ": its condition nests deeper than the " + std::to_string(kMaxTermDepth) +
                              " terms a PNML file is read with");
            t.simple = simple;
        }
        return true;
    }

    // A node as a truth value of 0 or 1, simplified: comparisons with a
    // constant outside the variable's values are decided, constants in
    // chains taken out. Where only whether the value is 0 matters
    // (`zeroTested`: the whole condition, the operand of a !, an operand
    // of a && that is itself so), any value is true when it is not 0;
    // elsewhere (an operand of ||, which asks for an exact 1) only values
    // of 0 and 1 are truth values. Its depth is the condition's nesting,
    // which the compiler bounds (kMaxNesting).
    bool Truth(uint32_t n, bool zeroTested, const std::string& where, uint32_t& result) {
        const Node node = m_nodes[n];
        switch (node.kind) {
        case Node::Const:
            if (zeroTested) {
                result = Constant(node.value != 0);
                return true;
            }
            if (node.value > 1)
                return Refuse(where + ": " + kNoLogic + " (the constant " + std::to_string(node.value) +
                              " as a truth value)");
            result = n;
            return true;
        case Node::Var: {
            const int32_t type = g_varTypes[node.value];
            if (zeroTested) {
                result = Add(Node{Node::Compare, NEQ, 0, {n, Constant(0)}});
                return true;
            }
            if (KindOf(type) != Kind::Enum || AsEnum(type)->GetConstants().size() != 2)
                return Refuse(where + ": " + kNoLogic + " (a variable of " + g_types[type]->GetName() +
                              " as a truth value)");
            result = Add(Node{Node::Compare, EQ, 0, {n, Constant(1)}});
            return true;
        }
        case Node::Compare: return Comparison(n, where, result);
        case Node::Not: {
            // !x is x == 0: only whether its operand is 0 matters.
            uint32_t inner = 0;
            if (!Truth(node.kids[0], true, where, inner)) return false;
            result = IsConst(inner) ? Constant(m_nodes[inner].value == 0) : Add(Node{Node::Not, 0, 0, {inner}});
            return true;
        }
        case Node::And:
        case Node::Or: {
            // && of 0/1 values is 0 once one is 0; || is 1 once one is 1.
            // A && is 0 when an operand is, else its last operand's value:
            // where its value is tested for 0, so are its operands'. A ||
            // is 1 when an operand is exactly 1, else its last operand's
            // value: only that one is tested for 0 where the || is.
            const uint32_t decides = node.kind == Node::And ? 0 : 1;
            Node chain{node.kind, 0, 0, {}};
            for (size_t k = 0; k < node.kids.size(); ++k) {
                const uint32_t kid = node.kids[k];
                const bool last = k + 1 == node.kids.size();
                uint32_t truth = 0;
                if (!Truth(kid, zeroTested && (node.kind == Node::And || last), where, truth)) return false;
                if (IsConst(truth)) {
                    if (m_nodes[truth].value == decides) {
                        result = Constant(decides);
                        return true;
                    }
                    continue;
                }
                chain.kids.push_back(truth);
            }
            if (chain.kids.empty()) result = Constant(1 - decides);
            else if (chain.kids.size() == 1) result = chain.kids[0];
            else result = Add(std::move(chain));
            return true;
        }
        }
        return false;
    }

    bool Comparison(uint32_t n, const std::string& where, uint32_t& result) {
        const Node node = m_nodes[n];
        const uint32_t a = node.kids[0];
        const uint32_t b = node.kids[1];
        if (m_nodes[a].kind == Node::Var && m_nodes[b].kind == Node::Var) {
            const int32_t ta = g_varTypes[m_nodes[a].value];
            const int32_t tb = g_varTypes[m_nodes[b].value];
            if (KindOf(ta) != KindOf(tb) || (KindOf(ta) == Kind::Enum && ta != tb))
                return Refuse(where + ": its condition compares " + g_types[ta]->GetName() + " with " +
                              g_types[tb]->GetName() + ", which PNML gives different sorts");
            result = n;
            return true;
        }
        // A variable and a constant: beyond the variable's values the
        // comparison is decided, as an unsigned one is for values 0 to max.
        const bool varFirst = m_nodes[a].kind == Node::Var;
        const uint32_t var = m_nodes[varFirst ? a : b].value;
        const uint32_t constant = m_nodes[varFirst ? b : a].value;
        const uint32_t max = VarMax(var);
        if (constant <= max) {
            result = n;
            return true;
        }
        // Every value of the variable is below the constant, and compares
        // with it as 0 does.
        result = Constant(varFirst ? Fold(node.op, 0, constant) : Fold(node.op, constant, 0));
        return true;
    }

    // ---- ids ----

    std::string Unique(const std::string& wanted) {
        std::string id = XmlId(wanted);
        const std::string base = id;
        for (uint64_t n = 2; m_ids.count(id) != 0; ++n) id = base + "_" + std::to_string(n);
        m_ids.insert(id);
        m_charge.Add(id.size() + 64);
        return id;
    }

    void Ids() {
        for (const Place* place : g_places) m_placeId.push_back(Unique(place->GetName()));
        for (const Transition* transition : g_transitions) m_transitionId.push_back(Unique(transition->GetName()));
        m_netId = Unique(m_netName);
        m_pageId = Unique(m_netName + "_page");
        if (m_pt) return;
        // The sorts: the enumerations that places hold, then the ranges.
        for (size_t p = 0; p < g_places.size(); ++p) {
            const int32_t type = g_places[p]->GetTypeId();
            if (m_placeKind[p] == Kind::Enum && m_enumSort.count(type) == 0) {
                m_enumSort[type] = Unique(g_types[type]->GetName());
                for (const std::string& constant : AsEnum(type)->GetConstants())
                    m_constantId[type].push_back(Unique(constant));
            }
            if (m_placeKind[p] == Kind::Int) {
                const uint32_t root = Find(static_cast<uint32_t>(p));
                if (m_rangeSort.count(root) == 0) {
                    m_rangeSort[root] = Unique("int_" + g_places[p]->GetName());
                    m_rangeOrder.push_back(root);
                }
            }
        }
        const std::vector<std::string> names = VariableNames();
        for (uint32_t var : m_varUsed) m_varId[var] = Unique(var < names.size() ? names[var] : "v");
    }

    // ---- writing ----

    void Out(const std::string& text) { m_line(text); }

    std::string SortOfPlace(size_t p) {
        if (m_placeKind[p] == Kind::Dot) return "<dot/>";
        if (m_placeKind[p] == Kind::Enum) return "<usersort declaration=\"" + m_enumSort[g_places[p]->GetTypeId()] + "\"/>";
        return "<usersort declaration=\"" + m_rangeSort[Find(static_cast<uint32_t>(p))] + "\"/>";
    }

    // A constant of the sort of a place (or of a variable's sort).
    std::string ConstantTerm(Kind kind, int32_t type, uint32_t root, uint32_t value) {
        if (kind == Kind::Dot) return "<dotconstant/>";
        if (kind == Kind::Enum) return "<useroperator declaration=\"" + m_constantId[type][value] + "\"/>";
        return "<finiteintrangeconstant value=\"" + std::to_string(value) + "\"><finiteintrange start=\"0\" end=\"" +
               std::to_string(m_rangeMax[root]) + "\"/></finiteintrangeconstant>";
    }

    std::string TermOf(size_t place, const Term& term) {
        if (term.variable) return "<variable refvariable=\"" + m_varId[term.value] + "\"/>";
        return ConstantTerm(m_placeKind[place], g_places[place]->GetTypeId(), Find(static_cast<uint32_t>(place)),
                            term.value);
    }

    // A multiset: one numberof per term, summed by add when there are several.
    void Multiset(size_t place, const Items& items, const std::string& indent) {
        const bool sum = items.counts.size() > 1;
        if (sum) Out(indent + "<add>");
        for (const auto& [term, count] : items.counts) {
            Out(indent + (sum ? "  <subterm>" : "") + "<numberof><subterm><numberconstant value=\"" +
                std::to_string(count) + "\"><positive/></numberconstant></subterm><subterm>" + TermOf(place, term) +
                "</subterm></numberof>" + (sum ? "</subterm>" : ""));
        }
        if (sum) Out(indent + "</add>");
    }

    std::string GuardTerm(uint32_t n, uint32_t var) {
        const Node& node = m_nodes[n];
        if (node.kind == Node::Var) return "<variable refvariable=\"" + m_varId[node.value] + "\"/>";
        const int32_t type = g_varTypes[var];
        return ConstantTerm(KindOf(type), type, Find(VarNode(var)), node.value);
    }

    // Kids `from` to `to` of a chain as pairs, the operators' own arity,
    // halved at each level: a chain of n operands nests log2(n) deep.
    std::string Chain(const Node& chain, size_t from, size_t to) {
        if (to - from == 1) return GuardText(chain.kids[from]);
        const std::string name = chain.kind == Node::And ? "and" : "or";
        const size_t middle = from + (to - from) / 2;
        return "<" + name + "><subterm>" + Chain(chain, from, middle) + "</subterm><subterm>" +
               Chain(chain, middle, to) + "</subterm></" + name + ">";
    }

    // How deep the guard's term nests as the import counts it: a constant of
    // a range holds its range, a chain of n nests log2(n) deep.
    size_t Depth(uint32_t n) const {
        const Node& node = m_nodes[n];
        switch (node.kind) {
        case Node::Compare: return 3;
        case Node::Not: return 1 + Depth(node.kids[0]);
        case Node::And:
        case Node::Or: {
            size_t deepest = 0;
            for (uint32_t kid : node.kids) deepest = std::max(deepest, Depth(kid));
            size_t levels = 0;
            while ((size_t{1} << levels) < node.kids.size()) ++levels;
            return levels + deepest;
        }
        default: return 1;
        }
    }

    std::string GuardText(uint32_t n) {
        const Node& node = m_nodes[n];
        switch (node.kind) {
        case Node::Compare: {
            static const std::map<int32_t, const char*> kNames = {
                {EQ, "equality"},  {NEQ, "inequality"},          {LT, "lessthan"},
                {GT, "greaterthan"}, {NLT, "greaterthanorequal"}, {NGT, "lessthanorequal"}};
            const uint32_t a = node.kids[0];
            const uint32_t b = node.kids[1];
            const uint32_t var = m_nodes[a].kind == Node::Var ? m_nodes[a].value : m_nodes[b].value;
            const std::string name = kNames.at(node.op);
            return "<" + name + "><subterm>" + GuardTerm(a, var) + "</subterm><subterm>" + GuardTerm(b, var) +
                   "</subterm></" + name + ">";
        }
        case Node::Not: return "<not><subterm>" + GuardText(node.kids[0]) + "</subterm></not>";
        case Node::And:
        case Node::Or: return Chain(node, 0, node.kids.size());
        default: return "<booleanconstant value=\"" + std::string(node.value != 0 ? "true" : "false") + "\"/>";
        }
    }

    void Emit() {
        Out("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
        Out("<pnml xmlns=\"http://www.pnml.org/version-2009/grammar/pnml\">");
        Out("  <net id=\"" + m_netId + "\" type=\"" + (m_pt ? kPtNetType : kSymmetricNetType) + "\">");
        Out("    <name><text>" + XmlText(m_netName) + "</text></name>");
        if (!m_pt) Declarations();
        Out("    <page id=\"" + m_pageId + "\">");
        for (size_t p = 0; p < g_places.size(); ++p) PlaceElement(p);
        for (size_t t = 0; t < m_transitions.size(); ++t) TransitionElement(t);
        for (size_t t = 0; t < m_transitions.size(); ++t)
            for (const ArcOut& arc : m_transitions[t].arcs) ArcElement(t, arc);
        Out("    </page>");
        Out("  </net>");
        Out("</pnml>");
    }

    void Declarations() {
        Out("    <declaration><structure><declarations>");
        for (const auto& [type, id] : m_enumSort) {
            Out("      <namedsort id=\"" + id + "\" name=\"" + XmlText(g_types[type]->GetName()) + "\">");
            Out("        <finiteenumeration>");
            const std::vector<std::string>& constants = AsEnum(type)->GetConstants();
            for (size_t i = 0; i < constants.size(); ++i)
                Out("          <feconstant id=\"" + m_constantId[type][i] + "\" name=\"" + XmlText(constants[i]) + "\"/>");
            Out("        </finiteenumeration>");
            Out("      </namedsort>");
        }
        for (uint32_t root : m_rangeOrder)
            Out("      <namedsort id=\"" + m_rangeSort[root] + "\" name=\"int\"><finiteintrange start=\"0\" end=\"" +
                std::to_string(m_rangeMax[root]) + "\"/></namedsort>");
        const std::vector<std::string> names = VariableNames();
        for (const auto& [var, id] : m_varId) {
            const int32_t type = g_varTypes[var];
            const std::string sort = KindOf(type) == Kind::Enum ? m_enumSort[type] : m_rangeSort[Find(VarNode(var))];
            Out("      <variabledecl id=\"" + id + "\" name=\"" + XmlText(names[var]) +
                "\"><usersort declaration=\"" + sort + "\"/></variabledecl>");
        }
        Out("    </declarations></structure></declaration>");
    }

    void PlaceElement(size_t p) {
        const Place& place = *g_places[p];
        Out("      <place id=\"" + m_placeId[p] + "\">");
        Out("        <name><text>" + XmlText(place.GetName()) + "</text></name>");
        const Items& marking = m_markings[p];
        if (m_pt) {
            if (marking.total > 0)
                Out("        <initialMarking><text>" + std::to_string(marking.total) + "</text></initialMarking>");
        } else {
            Out("        <type><text>" + XmlText(place.GetTypeName()) + "</text><structure>" + SortOfPlace(p) +
                "</structure></type>");
            if (marking.total > 0) {
                Out("        <hlinitialMarking><structure>");
                Multiset(p, marking, "          ");
                Out("        </structure></hlinitialMarking>");
            }
        }
        Out("      </place>");
    }

    void TransitionElement(size_t t) {
        const TransitionOut& out = m_transitions[t];
        Out("      <transition id=\"" + m_transitionId[t] + "\">");
        Out("        <name><text>" + XmlText(out.transition->GetName()) + "</text></name>");
        if (!m_pt && (out.never || out.simple != UINT32_MAX)) {
            const std::string text = out.transition->m_conditions.empty() ? "" : out.transition->m_conditions[0];
            Out("        <condition><text>" + XmlText(text) + "</text><structure>" +
                (out.never ? std::string("<booleanconstant value=\"false\"/>") : GuardText(out.simple)) +
                "</structure></condition>");
        }
        Out("      </transition>");
    }

    void ArcElement(size_t t, const ArcOut& arc) {
        if (arc.items.total == 0) return;
        const std::string place = m_placeId[arc.place];
        const std::string transition = m_transitionId[t];
        const std::string id = Unique((arc.input ? place + "_to_" + transition : transition + "_to_" + place));
        Out("      <arc id=\"" + id + "\" source=\"" + (arc.input ? place : transition) + "\" target=\"" +
            (arc.input ? transition : place) + "\">");
        if (m_pt) {
            Out("        <inscription><text>" + std::to_string(arc.items.total) + "</text></inscription>");
        } else {
            Out("        <hlinscription><text>" + XmlText(arc.text) + "</text><structure>");
            Multiset(static_cast<size_t>(arc.place), arc.items, "          ");
            Out("        </structure></hlinscription>");
        }
        Out("      </arc>");
    }

    const std::string& m_netName;
    const std::function<void(std::string_view)>& m_line;
    std::string& m_refusal;
    ChargedBytes m_charge;  // for everything worked out before it is written
    bool m_pt = false;
    std::vector<Kind> m_placeKind;
    std::vector<uint32_t> m_literalMax;  // by place
    std::vector<uint32_t> m_parent;      // the union of places and variables
    std::vector<uint32_t> m_rangeMax;    // by group root
    std::vector<Items> m_markings;
    std::vector<TransitionOut> m_transitions;
    std::vector<Node> m_nodes;
    std::set<uint32_t> m_varUsed;
    std::set<std::string> m_ids;
    std::vector<std::string> m_placeId;
    std::vector<std::string> m_transitionId;
    std::string m_netId;
    std::string m_pageId;
    std::map<int32_t, std::string> m_enumSort;                    // by type id
    std::map<int32_t, std::vector<std::string>> m_constantId;     // by type id
    std::map<uint32_t, std::string> m_rangeSort;                  // by group root
    std::vector<uint32_t> m_rangeOrder;
    std::map<uint32_t, std::string> m_varId;
};

// The length of the UTF-8 sequence starting at text[i], or 0 when it is none.
size_t Utf8Length(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    size_t length = 0;
    uint32_t code = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        code = c & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates, beyond U+10FFFF, and the two non-characters XML refuses.
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF || code == 0xFFFE ||
        code == 0xFFFF)
        return 0;
    return length;
}

}  // namespace

std::string XmlText(std::string_view text) {
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const size_t length = Utf8Length(text, i);
            if (length == 0) {
                out += kReplacement;
                ++i;
            } else {
                out.append(text.substr(i, length));
                i += length;
            }
            continue;
        }
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default:
            if (c < 0x20 || c == 0x7F) out += kReplacement;
            else out += static_cast<char>(c);
        }
        ++i;
    }
    return out;
}

std::string XmlComment(std::string_view text) {
    std::string comment = "<!-- ";
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t length = c >= 0x80 ? Utf8Length(text, i) : 1;
        if (length == 0) {
            comment += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        // "--" may not stand in a comment, nor a "-" right before its end.
        if (c == '-' && !comment.empty() && comment.back() == '-') comment += ' ';
        comment += c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
        comment.append(text.substr(i + 1, length - 1));
        i += length;
    }
    return comment + " -->";
}

std::string XmlId(std::string_view text) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    auto kept = [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; };
    std::string id;
    if (text.empty() || !letter(text[0])) id = "_";
    for (char c : text) id += kept(c) ? c : '_';
    return id;
}

bool WritePnml(const std::string& netName, const std::function<void(std::string_view)>& line,
               std::string& refusal) {
    Writer writer(netName, line, refusal);
    return writer.Run();
}
