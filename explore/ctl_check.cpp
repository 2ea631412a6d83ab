/*
 * Decides branching-time formulas on a stored state graph by computing, for each subformula, a
 * bitset of the states where it holds. CheckCtlQuestions gathers the Ctl questions, has CheckCtl
 * judge them together and copies the verdicts into the answers. CheckCtl builds one Checker with
 * the reversed arcs, fills the atoms' bitsets in a single pass over the states, then runs Evaluate
 * upwards and Decider downwards for each formula. The Checker's counters and queue are scratch
 * space shared by its fixpoints, so two of them must not run at once on the same Checker.
 */
#include "explore/ctl_check.h"

#include <algorithm>
#include <chrono>

#include "explore/components.h"
#include "explore/search.h"
#include "explore/state.h"
#include "explore/state_table.h"
#include "explore/unpacked_view.h"
#include "net/transition.h"
#include "types/budget_allocator.h"

namespace {

template <typename T>
using Held = std::vector<T, BudgetAllocator<T>>;
// One bit per state, the bits past the last state 0.
using Bits = Held<uint64_t>;

// Word v / 64, bit v % 64: state 70 is bit 6 of word 1. The index is not checked, so v must be
// below the number of states.
bool Test(const Bits& bits, uint32_t v) { return ((bits[v >> 6] >> (v & 63)) & 1) != 0; }
void Set(Bits& bits, uint32_t v) { bits[v >> 6] |= uint64_t{1} << (v & 63); }
void Clear(Bits& bits, uint32_t v) { bits[v >> 6] &= ~(uint64_t{1} << (v & 63)); }

// A stored state as the atoms read it: unpacked, and a transition enabled
// where an arc of its label leaves the state.
class StoredView final : public UnpackedView {
public:
    // Members are constructed after the base, so m_marking is handed over before its own
    // construction: the base may bind to it here but not read it.
    StoredView() : UnpackedView(m_marking) {}
    bool Enabled(size_t transition) const override { return m_enabled[transition] != 0; }
    bool Dead() const override { return m_dead; }

    UnpackedState m_marking;
    Held<uint8_t> m_enabled;
    bool m_dead = false;
};

class Checker {
public:
    // Holds bare pointers into the graph's arrays, so the adjacency must exist beforehand, and the
    // graph must outlive the checker without those arrays being reallocated.
    explicit Checker(const KeptGraph& graph)
        : m_begin(graph.m_begin.data()), m_to(graph.m_to.data()), m_label(graph.m_label.data()),
          m_states(static_cast<uint32_t>(graph.m_states)), m_words((graph.m_states + 63) / 64) {
        // The reversed arcs, a terminal state's loop on itself among them,
        // by a counting sort on their end.
        m_reverseBegin.assign(m_states + uint64_t{1}, 0);
        // Each count goes one slot past its state, so that the running sum turns it into start
        // offsets. With arcs 0→1, 0→2, 1→2 and state 2 terminal, the counts 0,0,1,3 become the
        // offsets 0,0,1,4: state 1 has one predecessor, state 2 has three, itself among them.
        for (uint32_t v = 0; v < m_states; ++v) Successors(v, [&](uint32_t w) { ++m_reverseBegin[w + 1]; });
        for (uint32_t v = 0; v < m_states; ++v) m_reverseBegin[v + 1] += m_reverseBegin[v];
        m_from.resize(m_reverseBegin[m_states]);
        {
            // A copy of the offsets serves as write cursors, since m_reverseBegin must keep the
            // starts. The block frees it before the counters and the queue are allocated.
            Held<uint64_t> at(m_reverseBegin.begin(), m_reverseBegin.end() - 1);
            for (uint32_t v = 0; v < m_states; ++v) Successors(v, [&](uint32_t w) { m_from[at[w]++] = v; });
        }
        m_count.resize(m_states);
        m_queue.resize(m_states);
    }

    uint32_t States() const { return m_states; }

    // The atoms' values in every state, asked of each state once.
    void AskAtoms(const StateTable& table, const std::vector<PlaceShape>& shapes, const Held<uint32_t>& atoms,
                  QuestionAsker& asker, std::vector<Bits>& values) {
        const StateCodec codec(shapes);
        StoredView view;
        // Sized by Labels, which must have been called first; the flags below are indexed by arc
        // label.
        view.m_enabled.assign(m_labels, 0);
        values.assign(atoms.size(), None());
        for (uint32_t v = 0; v < m_states; ++v) {
            size_t length = 0;
            const uint8_t* bytes = table.Get(v, length);
            codec.Unpack(bytes, length, view.m_marking);
            // Flags are raised for this state's arcs and lowered again through the same arcs
            // below, so a state costs its own arcs rather than a sweep over all the transitions.
            for (uint64_t a = m_begin[v]; a < m_begin[v + 1]; ++a) view.m_enabled[m_label[a]] = 1;
            view.m_dead = m_begin[v] == m_begin[v + 1];
            for (size_t i = 0; i < atoms.size(); ++i)
                if (asker.AtomHolds(atoms[i], view)) Set(values[i], v);
            for (uint64_t a = m_begin[v]; a < m_begin[v + 1]; ++a) view.m_enabled[m_label[a]] = 0;
        }
    }
    void Labels(size_t transitions) { m_labels = transitions; }

    Bits None() const { return Bits(m_words, 0); }
    Bits Not(const Bits& p) const {
        Bits out(m_words);
        for (size_t i = 0; i < m_words; ++i) out[i] = ~p[i];
        // The complement also sets the bits past the last state. Left there, Enqueue would put
        // states that do not exist on the queue.
        Trim(out);
        return out;
    }

    // Some successor (EX) or every successor (AX) in p.
    Bits Next(const Bits& p, bool every) const {
        Bits out = None();
        for (uint32_t v = 0; v < m_states; ++v) {
            bool some = false;
            // Not vacuously true for a terminal state: Successors visits the state itself there,
            // so EX p and AX p both equal p in it.
            bool all = true;
            Successors(v, [&](uint32_t w) {
                const bool in = Test(p, w);
                some = some || in;
                all = all && in;
            });
            if (every ? all : some) Set(out, v);
        }
        return out;
    }

    // E [p U q], p null for true: the states from which a path through p
    // reaches q, found backwards from q.
    Bits Until(const Bits* p, const Bits& q) {
        // States of q belong to the result whether or not p holds in them, as the path may have
        // length zero.
        Bits out = q;
        size_t tail = Enqueue(q);
        for (size_t head = 0; head < tail; ++head) {
            const uint32_t w = m_queue[head];
            for (uint64_t a = m_reverseBegin[w]; a < m_reverseBegin[w + 1]; ++a) {
                const uint32_t u = m_from[a];
                // The bit in `out` is tested before a state is queued and set as it is, so no
                // state enters twice and a queue of m_states entries is enough.
                if (Test(out, u) || (p != nullptr && !Test(*p, u))) continue;
                Set(out, u);
                m_queue[tail++] = u;
            }
        }
        return out;
    }

    // A [p U q], p null for true: a state of p joins once every successor
    // has, counted down from its number of successors.
    Bits AllUntil(const Bits* p, const Bits& q) {
        Bits out = q;
        // Parallel arcs count once each, just as they appear once each among the reversed arcs, so
        // the counter reaches zero exactly when the last arc has been followed back.
        for (uint32_t v = 0; v < m_states; ++v) m_count[v] = Successors(v);
        size_t tail = Enqueue(q);
        for (size_t head = 0; head < tail; ++head) {
            const uint32_t w = m_queue[head];
            for (uint64_t a = m_reverseBegin[w]; a < m_reverseBegin[w + 1]; ++a) {
                const uint32_t u = m_from[a];
                // The order of the tests matters: the counter drops only for a state of p that has
                // not joined. With two successors it goes 2, 1, 0 and the state joins at 0. A
                // terminal state outside q waits for itself, so it never joins and AF q fails
                // there.
                if (Test(out, u) || (p != nullptr && !Test(*p, u)) || --m_count[u] != 0) continue;
                Set(out, u);
                m_queue[tail++] = u;
            }
        }
        return out;
    }

    // EG p, the greatest fixpoint: a state of p stays while a successor
    // in p stays; those left with none go, and their predecessors count one
    // less.
    Bits Globally(const Bits& p) {
        Bits out = p;
        size_t tail = 0;
        for (uint32_t v = 0; v < m_states; ++v) {
            if (!Test(p, v)) continue;
            uint32_t in = 0;
            // Counted against p and not against `out`, which this loop is already clearing. A
            // successor removed here is still counted, and is subtracted once when the queue
            // reaches it; leaving it out now would subtract it twice.
            Successors(v, [&](uint32_t w) { in += Test(p, w) ? 1 : 0; });
            m_count[v] = in;
            if (in == 0) {
                Clear(out, v);
                m_queue[tail++] = v;
            }
        }
        for (size_t head = 0; head < tail; ++head) {
            const uint32_t w = m_queue[head];
            for (uint64_t a = m_reverseBegin[w]; a < m_reverseBegin[w + 1]; ++a) {
                const uint32_t u = m_from[a];
                // Counters were set just for states of p, and `out` never grows beyond p, so
                // testing `out` first keeps stale counters from being touched. A terminal state of
                // p counts itself and therefore stays.
                if (!Test(out, u) || --m_count[u] != 0) continue;
                Clear(out, u);
                m_queue[tail++] = u;
            }
        }
        return out;
    }

private:
    template <typename Visit>
    void Successors(uint32_t v, Visit visit) const {
        if (m_begin[v] == m_begin[v + 1]) {
            visit(v);
            return;
        }
        for (uint64_t a = m_begin[v]; a < m_begin[v + 1]; ++a) visit(m_to[a]);
    }
    // Must agree with the number of visits the template above makes, the loop of a terminal state
    // included, or AllUntil's countdown would end too early or never.
    uint32_t Successors(uint32_t v) const {
        return m_begin[v] == m_begin[v + 1] ? 1 : static_cast<uint32_t>(m_begin[v + 1] - m_begin[v]);
    }
    // Puts the states of `set` on the queue from its start; how many.
    size_t Enqueue(const Bits& set) {
        size_t tail = 0;
        // Takes the lowest set bit and then clears it with word & (word - 1), so the states come
        // out in ascending order. Bits 1 and 3 of word 1 give states 65 and 67.
        for (size_t i = 0; i < m_words; ++i)
            for (uint64_t word = set[i]; word != 0; word &= word - 1)
                m_queue[tail++] = static_cast<uint32_t>(i * 64 + static_cast<size_t>(__builtin_ctzll(word)));
        return tail;
    }
    void Trim(Bits& bits) const {
        // With 70 states the last word keeps its low 6 bits. With a multiple of 64 the last word
        // is full, and the mask would come out as 0 and wipe it, hence the condition.
        if (m_states % 64 != 0) bits[m_words - 1] &= (uint64_t{1} << (m_states % 64)) - 1;
    }

    // The arcs of state v are those from m_begin[v] up to, not including, m_begin[v + 1]; m_to and
    // m_label are indexed by arc.
    const uint64_t* m_begin;
    const uint32_t* m_to;
    const uint32_t* m_label;
    uint32_t m_states;
    size_t m_words;
    size_t m_labels = 0;
    Held<uint64_t> m_reverseBegin;
    Held<uint32_t> m_from;
    Held<uint32_t> m_count;  // per state, successors still to join (AU) or still in (EG)
    Held<uint32_t> m_queue;  // states found and not yet followed back; each is put on it once
};

// The values of one formula's subformulas, each after its parts.
std::vector<Bits> Evaluate(Checker& checker, const CtlFormula& formula, const Held<uint32_t>& atoms,
                           const std::vector<Bits>& atomValues) {
    std::vector<Bits> values;
    values.reserve(formula.m_nodes.size());
    for (const CtlNode& node : formula.m_nodes) {
        // Requires children to stand before their parent in m_nodes: a child's bitset is read from
        // the values already pushed.
        const auto child = [&](size_t i) -> const Bits& { return values[node.m_children[i]]; };
        Bits out;
        switch (node.m_op) {
        case CtlOp::Atom:
            // The search needs no check for a miss, because CheckCtl collected the atoms of all
            // these formulas into this sorted list. The position found is also the index of the
            // atom's bitset.
            out = atomValues[static_cast<size_t>(std::lower_bound(atoms.begin(), atoms.end(), node.m_atom) - atoms.begin())];
            break;
        case CtlOp::Not: out = checker.Not(child(0)); break;
        case CtlOp::And:
        case CtlOp::Or:
            out = child(0);
            for (size_t c = 1; c < node.m_children.size(); ++c)
                for (size_t i = 0; i < out.size(); ++i)
                    out[i] = node.m_op == CtlOp::And ? out[i] & child(c)[i] : out[i] | child(c)[i];
            break;
        case CtlOp::Implies:
            out = checker.Not(child(0));
            for (size_t i = 0; i < out.size(); ++i) out[i] |= child(1)[i];
            break;
        case CtlOp::Iff:
            out = child(0);
            for (size_t c = 1; c < node.m_children.size(); ++c) {
                // The exclusive or marks the states where the two sides differ, and Not turns that
                // into agreement while clearing the bits past the last state.
                for (size_t i = 0; i < out.size(); ++i) out[i] ^= child(c)[i];
                out = checker.Not(out);
            }
            break;
        case CtlOp::EX: out = checker.Next(child(0), false); break;
        case CtlOp::AX: out = checker.Next(child(0), true); break;
        case CtlOp::EF: out = checker.Until(nullptr, child(0)); break;
        case CtlOp::AF: out = checker.AllUntil(nullptr, child(0)); break;
        case CtlOp::EG: out = checker.Globally(child(0)); break;
        // AG p is the absence of a path to a state without p, so the backward search of EF serves
        // for it too.
        case CtlOp::AG: out = checker.Not(checker.Until(nullptr, checker.Not(child(0)))); break;
        case CtlOp::EU: out = checker.Until(&child(0), child(1)); break;
        case CtlOp::AU: out = checker.AllUntil(&child(0), child(1)); break;
        }
        values.push_back(std::move(out));
    }
    return values;
}

// Follows the verdict down from the whole formula through the connectives
// to the part that decided it in the initial state.
uint32_t Decider(const CtlFormula& formula, const std::vector<Bits>& values) {
    // The whole formula is the last node, so the formula must have at least one.
    uint32_t n = static_cast<uint32_t>(formula.m_nodes.size() - 1);
    while (true) {
        const CtlNode& node = formula.m_nodes[n];
        const bool holds = Test(values[n], 0);
        // The fallback to n is not reached from the cases below: an And that fails has a child
        // that fails, and an Or that holds has one that holds. Each step thus moves to a child,
        // and the walk ends.
        const auto first = [&](bool value) {
            for (uint32_t c : node.m_children)
                if (Test(values[c], 0) == value) return c;
            return n;
        };
        switch (node.m_op) {
        // Passing a negation flips the value, so the decider's own value can be the opposite of
        // the verdict, which is why CheckCtl records both.
        case CtlOp::Not: n = node.m_children[0]; continue;
        case CtlOp::And:
            if (holds) return n;
            n = first(false);
            continue;
        case CtlOp::Or:
            if (!holds) return n;
            n = first(true);
            continue;
        case CtlOp::Implies:
            // A false premise decides an implication that holds; otherwise the conclusion does,
            // whether true or false.
            n = holds && !Test(values[node.m_children[0]], 0) ? node.m_children[0] : node.m_children[1];
            continue;
        // Atoms and temporal operators end the walk, and so does Iff, whose value rests on all its
        // sides together.
        default: return n;
        }
    }
}

}  // namespace

std::vector<CtlVerdict> CheckCtl(KeptGraph& graph, const StateTable& table, const std::vector<PlaceShape>& shapes,
                                 const std::vector<const CtlFormula*>& formulas, QuestionAsker& asker) {
    // Must come before the Checker, whose constructor takes pointers into the adjacency and reads
    // it at once.
    MakeAdjacency(graph);
    Checker checker(graph);
    Held<uint32_t> atoms;
    for (const CtlFormula* formula : formulas)
        for (const CtlNode& node : formula->m_nodes)
            if (node.m_op == CtlOp::Atom) atoms.push_back(node.m_atom);
    // An atom used several times is asked once per state: 7, 3, 7 becomes 3, 7, and atom 7 has the
    // bitset at index 1. Evaluate's binary search relies on this order.
    std::sort(atoms.begin(), atoms.end());
    atoms.erase(std::unique(atoms.begin(), atoms.end()), atoms.end());
    checker.Labels(g_transitions.size());
    std::vector<Bits> atomValues;
    checker.AskAtoms(table, shapes, atoms, asker, atomValues);

    std::vector<CtlVerdict> verdicts;
    for (const CtlFormula* formula : formulas) {
        // Lives for one round of the loop, so the subformula bitsets of just one formula are held
        // at a time, beside the shared atom values.
        const std::vector<Bits> values = Evaluate(checker, *formula, atoms, atomValues);
        CtlVerdict verdict;
        verdict.m_holds = Test(values.back(), 0);
        verdict.m_decider = Decider(*formula, values);
        verdict.m_deciderHolds = Test(values[verdict.m_decider], 0);
        const CtlNode& decider = formula->m_nodes[verdict.m_decider];
        // The states where AG's argument fails, or EF's holds: the first
        // by number is of the least depth.
        if ((decider.m_op == CtlOp::AG && !verdict.m_deciderHolds) || (decider.m_op == CtlOp::EF && verdict.m_deciderHolds)) {
            const Bits& argument = values[decider.m_children[0]];
            // True for EF, whose witness satisfies the argument, and false for AG, whose witness
            // violates it. The operator's value in state 0 means that such a state exists, so the
            // loop below finds one.
            const bool want = decider.m_op == CtlOp::EF;
            for (uint32_t v = 0; v < checker.States(); ++v) {
                if (Test(argument, v) != want) continue;
                verdict.m_hasWitness = true;
                verdict.m_witness =
                    ShallowestLeast(graph, table, v, [&](uint32_t w) { return Test(argument, w) == want; });
                break;
            }
        }
        verdicts.push_back(verdict);
    }
    return verdicts;
}

void CheckCtlQuestions(Explorer& explorer, SearchResult& result, const StateQuestions& questions) {
    // Maps a position among the formulas back to its question: if questions 0 and 3 are Ctl,
    // verdict 1 belongs to answer 3.
    std::vector<size_t> asked;
    std::vector<const CtlFormula*> formulas;
    for (size_t q = 0; q < questions.Size(); ++q) {
        if (questions.Kind(q) != QuestionKind::Ctl) continue;
        asked.push_back(q);
        formulas.push_back(&questions.Ctl(q));
    }
    // A graph from a search that stopped early could show a state without its arcs as terminal,
    // and the fixpoints would then be wrong; in these cases the answers stay as they were.
    if (asked.empty() || result.m_graph == nullptr || result.m_stop != SearchStop::None || !result.m_graph->m_ready)
        return;
    const auto start = std::chrono::steady_clock::now();
    try {
        const std::unique_ptr<QuestionAsker> asker = questions.MakeAsker();
        // All formulas are judged before the first answer is written, so running out of memory in
        // this call leaves none of them marked as answered.
        const std::vector<CtlVerdict> verdicts = CheckCtl(*result.m_graph, *explorer.Table(), explorer.Shapes(), formulas, *asker);
        for (size_t i = 0; i < asked.size(); ++i) {
            const CtlVerdict& verdict = verdicts[i];
            QuestionAnswer& answer = result.m_answers[asked[i]];
            answer.m_answered = true;
            answer.m_holds = verdict.m_holds;
            answer.m_decider = verdict.m_decider;
            answer.m_deciderHolds = verdict.m_deciderHolds;
            answer.m_hasWitness = verdict.m_hasWitness;
            if (!verdict.m_hasWitness) continue;
            size_t length = 0;
            const uint8_t* bytes = explorer.Table()->Get(verdict.m_witness, length);
            answer.m_witness.m_number = verdict.m_witness;
            answer.m_witness.m_depth = DepthOf(result.m_graph->m_levelStart, verdict.m_witness);
            // The bytes are copied, so the answer does not depend on the table's storage
            // afterwards.
            answer.m_witness.m_bytes.assign(bytes, bytes + length);
        }
    } catch (const std::bad_alloc&) {
        // Returns before the time is noted, so m_ctlSeconds is set only for a check that ran to
        // its end.
        result.m_ctlOutOfMemory = true;
        return;
    }
    result.m_ctlSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
