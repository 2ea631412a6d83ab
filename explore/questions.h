// The modeller's own questions about the states of a search: a property that
// must hold in every state, one that some state should satisfy, an integer
// whose least and most values are wanted, and which terminal states are
// proper ends. The search asks them through these interfaces alone and
// knows nothing of the language they are written in (property/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One state as a question reads it: per place its tokens as runs of equal
// values in the canonical order (explore/state.h), and per transition
// whether it has a mode there. Valid only during the call it is passed to.
class StateView {
public:
    virtual uint32_t Tokens(size_t place) const = 0;
    // The distinct values place p holds, and of run r (below Runs(p)) its
    // encoding (EncodeToken's words) and how many tokens have it.
    virtual uint32_t Runs(size_t place) const = 0;
    virtual const uint32_t* Value(size_t place, uint32_t run, uint32_t& length) const = 0;
    virtual uint32_t Count(size_t place, uint32_t run) const = 0;
    virtual bool Enabled(size_t transition) const = 0;
    // No transition has a mode.
    virtual bool Dead() const = 0;

protected:
    ~StateView() = default;
};

enum class QuestionKind {
    Always,  // holds in every reachable state
    Find,    // holds in some reachable state
    Bound,   // an integer: its least and its most value over the states
    Ltl,     // a temporal formula over every path, which the product search checks (its Automaton)
    Ctl,     // a branching-time property of the initial state, checked on the kept graph after the search
};

// A branching-time property as the check over the kept graph reads it
// (explore/ctl_check.h): its subformulas, each after those it is made of,
// the whole one last. An atom is a property of one marking, asked of each
// state through QuestionAsker::AtomHolds.
enum class CtlOp : uint8_t { Atom, Not, And, Or, Implies, Iff, EX, AX, EF, AF, EG, AG, EU, AU };

struct CtlNode {
    CtlOp m_op = CtlOp::Atom;
    uint32_t m_atom = 0;               // of an Atom: what AtomHolds is asked
    std::vector<uint32_t> m_children;  // earlier subformulas: of EU and AU, p then q of [p U q]
    // Where it was written in CtlFormula::m_text, for the line that says
    // what decided the verdict.
    size_t m_begin = 0;
    size_t m_length = 0;
};

struct CtlFormula {
    std::vector<CtlNode> m_nodes;
    std::string m_text;  // the whole formula
    std::string_view Text(uint32_t node) const {
        return std::string_view(m_text).substr(m_nodes[node].m_begin, m_nodes[node].m_length);
    }
};

struct BuchiAutomaton;

// Asks the questions about one state at a time; one per worker thread,
// since evaluating binds the net's variables on the thread that asks.
class QuestionAsker {
public:
    virtual ~QuestionAsker() = default;
    // Of an Always or Find question: whether its property holds in the state.
    virtual bool Holds(size_t question, const StateView& state) = 0;
    // Of a Bound question: its value in the state.
    virtual int64_t Value(size_t question, const StateView& state) = 0;
    // Of a terminal state: whether it is a proper end (--accept), not a deadlock.
    virtual bool Accepted(const StateView& state) = 0;
    // Of an Ltl question: whether atom `atom` of its automaton holds in the state.
    virtual bool Atom(size_t question, uint32_t atom, const StateView& state) = 0;
    // Of the atom of a Ctl question's formula (CtlNode::m_atom): whether it
    // holds in the state.
    virtual bool AtomHolds(uint32_t atom, const StateView& state) = 0;
};

// The questions of one search, read and checked before it starts.
class StateQuestions {
public:
    virtual ~StateQuestions() = default;
    virtual size_t Size() const = 0;
    virtual QuestionKind Kind(size_t question) const = 0;
    // As the modeller named it; empty for the one question of --always,
    // --find or --bound.
    virtual const std::string& Name(size_t question) const = 0;
    // Whether some terminal states may be proper ends (Accepted).
    virtual bool HasAccept() const = 0;
    virtual std::unique_ptr<QuestionAsker> MakeAsker() const = 0;
    // Of an Ltl question: the automaton of the paths that violate it.
    virtual const BuchiAutomaton* Automaton(size_t question) const = 0;
    // Of a Ctl question: its formula.
    virtual const CtlFormula& Ctl(size_t question) const = 0;
};
