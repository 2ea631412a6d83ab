#include "explore/marking_product.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>

#include "code/deadline.h"
#include "explore/scalar_successors.h"
#include "explore/scalar_view.h"
#include "explore/state_table.h"
#include "explore/successor_batch.h"
#include "types/budget_allocator.h"
#include "types/memory_budget.h"

namespace {

// A marking's letter is one bit per atom that the labels read, in one word.
constexpr size_t kMostAtoms = 64;
// Its product states' colours are two bits per automaton state (first
// search, second search), in at most this many words: past that the plain
// search's table of product states takes less room.
constexpr size_t kStatesPerWord = 32;
constexpr size_t kMostColourWords = 4;

// A marking's record: its letter, its arc list (null until it is fired),
// then its colour words.
constexpr size_t kLetter = 0;
constexpr size_t kArcList = 1;
constexpr size_t kColours = 2;

// The records come in chunks, so that none moves as markings are added and
// a new chunk is charged alone: the first of this many markings, each next
// one as many as all before it, so that a small net's search takes little
// room and a large one's few chunks.
constexpr unsigned kFirstChunkBits = 10;
constexpr size_t kRecordChunks = 32 - kFirstChunkBits + 1;  // to the last 32-bit number

// The arc store's chunks grow from the first size to the most (4 MiB),
// doubling; a list never straddles two, and one longer than a chunk gets
// its own.
constexpr size_t kFirstArcChunk = 1024;
constexpr size_t kMostArcChunk = size_t{1} << 20;

// A product state's first successors whose records are asked for ahead:
// those of a marking of thousands would only push each other out.
constexpr uint32_t kPrefetchArcs = 32;

template <typename T>
using Held = std::vector<T, BudgetAllocator<T>>;

// The markings by number, with their records.
class Markings {
public:
    // The state limit is the product's (MarkingSearch::Mark): markings
    // that are only successors of those fired are bounded by the budget.
    explicit Markings(size_t colourWords)
        : m_table(1, StateTable::kMostStates, false, true), m_stride(kColours + colourWords) {
        m_table.SetAlone(true);
    }
    ~Markings() { RefundMemory(m_charged); }
    StateTable& Table() { return m_table; }

    // The marking's number, a new one with a cleared record if it was not
    // known; false when the table refused it, m_stop saying why.
    bool Number(const uint8_t* bytes, size_t length, uint64_t hash, uint32_t& number) {
        m_table.Begin(0);
        const StateTable::Outcome outcome = m_table.InsertNumbered(0, bytes, length, hash, 0);
        m_table.End(0);
        switch (outcome) {
        case StateTable::Outcome::Added:
            number = m_table.Added(0);
            Cover(number);
            return true;
        case StateTable::Outcome::Known: number = m_table.Added(0); return true;
        case StateTable::Outcome::Full: m_stop = ProductStop::StateLimit; return false;
        case StateTable::Outcome::NoMemory: m_stop = ProductStop::Memory; return false;
        }
        return false;
    }
    uint64_t* Record(uint32_t number) const {
        const unsigned chunk = static_cast<unsigned>(std::bit_width(number >> kFirstChunkBits));
        const uint32_t first = chunk == 0 ? 0 : uint32_t{1} << (kFirstChunkBits + chunk - 1);
        return m_chunks[chunk].get() + size_t{number - first} * m_stride;
    }
    const uint8_t* Bytes(uint32_t number, size_t& length) const { return m_table.Get(number, length); }

    ProductStop m_stop = ProductStop::None;

private:
    // Numbers are handed out one after another: a new one is at most one
    // chunk past the last.
    void Cover(uint32_t number) {
        const unsigned chunk = static_cast<unsigned>(std::bit_width(number >> kFirstChunkBits));
        if (m_chunks[chunk] != nullptr) return;
        const size_t records = size_t{1} << (kFirstChunkBits + (chunk == 0 ? 0 : chunk - 1));
        const size_t bytes = records * m_stride * sizeof(uint64_t);
        ChargeMemory(bytes);
        m_charged += bytes;
        m_chunks[chunk].reset(new uint64_t[records * m_stride]());
    }

    StateTable m_table;
    size_t m_stride;
    std::unique_ptr<uint64_t[]> m_chunks[kRecordChunks];
    size_t m_charged = 0;
};

// The successors' numbers of each marking fired: per marking its count,
// then the numbers.
class ArcStore {
public:
    ~ArcStore() { RefundMemory(m_charged); }
    uint32_t* Take(size_t numbers) {
        if (m_room < numbers) {
            m_chunkSize = std::min(m_chunkSize * 2, kMostArcChunk);
            const size_t size = std::max(numbers, m_chunkSize);
            ChargeMemory(size * sizeof(uint32_t));
            m_charged += size * sizeof(uint32_t);
            m_chunks.emplace_back();
            m_chunks.back().reset(new uint32_t[size]);
            m_next = m_chunks.back().get();
            m_room = size;
        }
        uint32_t* taken = m_next;
        m_next += numbers;
        m_room -= numbers;
        return taken;
    }

private:
    Held<std::unique_ptr<uint32_t[]>> m_chunks;
    uint32_t* m_next = nullptr;
    size_t m_room = 0;
    size_t m_chunkSize = kFirstArcChunk / 2;  // of the last chunk but for a list of its own
    size_t m_charged = 0;
};

// The fast path's successors of one marking, numbered as the batch goes to
// the table.
class Numbering final : public SuccessorBatch {
public:
    Numbering(Markings& markings, Held<uint32_t>& numbers) : m_markings(markings), m_numbers(numbers) {
        m_table = &markings.Table();
    }
    bool HandOver() override {
        HashLast();
        for (const Pending& next : m_pending) m_table->PrefetchRecords(next.m_hash);
        for (const Pending& next : m_pending) {
            uint32_t number = 0;
            if (!m_markings.Number(m_pendingBytes.data() + next.m_offset, next.m_length, next.m_hash, number)) {
                ClearBatch();
                return false;
            }
            m_numbers.push_back(number);
        }
        ClearBatch();
        return true;
    }

private:
    Markings& m_markings;
    Held<uint32_t>& m_numbers;
};

// An automaton edge as a test of the letter: the bits of its atoms, and
// which of them must be set.
struct Edge {
    uint64_t m_mask = 0;
    uint64_t m_want = 0;
    uint32_t m_target = 0;
};

// The atoms the labels read, each once, in the order met.
std::vector<uint32_t> LabelAtoms(const BuchiAutomaton& automaton) {
    std::vector<uint32_t> atoms;
    std::vector<bool> seen(automaton.m_atomTexts.size(), false);
    for (const AutomatonState& state : automaton.m_states)
        for (const AutomatonEdge& edge : state.m_edges)
            for (const AutomatonLiteral& literal : edge.m_label)
                if (!seen[literal.m_atom]) {
                    seen[literal.m_atom] = true;
                    atoms.push_back(literal.m_atom);
                }
    return atoms;
}

size_t ColourWords(const BuchiAutomaton& automaton) {
    return (automaton.m_states.size() + kStatesPerWord - 1) / kStatesPerWord;
}

class MarkingSearch {
public:
    MarkingSearch(Explorer& explorer, const BuchiAutomaton& automaton, QuestionAsker& asker, size_t question,
                  const ProductOptions& options)
        : m_explorer(explorer), m_asker(asker), m_question(question), m_options(options),
          m_limit(StateTable::LimitOf(options.m_maxStates)), m_markings(ColourWords(automaton)),
          m_atoms(LabelAtoms(automaton)) {
        std::vector<int> bit(automaton.m_atomTexts.size(), -1);
        for (size_t i = 0; i < m_atoms.size(); ++i) bit[m_atoms[i]] = static_cast<int>(i);
        for (const AutomatonState& state : automaton.m_states) {
            m_firstEdge.push_back(static_cast<uint32_t>(m_edges.size()));
            m_accepting.push_back(state.m_accepting);
            for (const AutomatonEdge& edge : state.m_edges) {
                Edge test;
                test.m_target = edge.m_target;
                bool possible = true;
                for (const AutomatonLiteral& literal : edge.m_label) {
                    const uint64_t atom = uint64_t{1} << bit[literal.m_atom];
                    // An atom both wanted and not: the label never holds.
                    if ((test.m_mask & atom) != 0 && ((test.m_want & atom) != 0) != literal.m_positive) possible = false;
                    test.m_mask |= atom;
                    if (literal.m_positive) test.m_want |= atom;
                }
                if (possible) m_edges.push_back(test);
            }
        }
        m_firstEdge.push_back(static_cast<uint32_t>(m_edges.size()));
        if (explorer.OneWordNet() != nullptr && !options.m_generalPath) {
            m_scalar = std::make_unique<ScalarSuccessors>(*explorer.OneWordNet());
            m_batch = std::make_unique<Numbering>(m_markings, m_numbers);
            m_enabled.assign(explorer.Plan().m_transitions.size(), 0);
        }
    }

    ProductResult Run() {
        RunProductSearch(m_options, m_deadline, m_interrupted, m_result, [this] { Blue(); });
        return std::move(m_result);
    }

private:
    // A product state on a stack: its marking's arc list and letter, and
    // where its successors have got to: the edge of its automaton state,
    // and the arc along which that edge is taken next.
    struct Frame {
        const uint32_t* m_arcs;
        uint64_t m_letter;
        uint32_t m_marking;
        uint32_t m_state;
        uint32_t m_edge;
        uint32_t m_arc;
    };
    using Stack = Held<Frame>;
    static constexpr uint64_t kBlue = 1;
    static constexpr uint64_t kRed = 2;

    // Colours a product state; true when it did not have the colour. The
    // state limit counts the product states of both colours, as the plain
    // search's table does.
    bool Mark(uint32_t marking, uint32_t state, uint64_t colour) {
        uint64_t& word = m_markings.Record(marking)[kColours + state / kStatesPerWord];
        const uint64_t bit = colour << (2 * (state % kStatesPerWord));
        if ((word & bit) != 0) return false;
        if (m_entries >= m_limit) {
            m_result.m_stop = ProductStop::StateLimit;
            return false;
        }
        word |= bit;
        ++m_entries;
        if (colour == kBlue) ++m_result.m_states;
        return true;
    }

    // Fires a marking's modes, numbers its successors into the arc store
    // and reads its atoms; false when the table refused a successor.
    bool Fire(uint32_t marking) {
        size_t length = 0;
        const uint8_t* bytes = m_markings.Bytes(marking, length);
        m_numbers.clear();
        uint64_t letter = 0;
        const auto look = [&](const StateView& view) {
            for (size_t i = 0; i < m_atoms.size(); ++i)
                if (m_asker.Atom(m_question, m_atoms[i], view)) letter |= uint64_t{1} << i;
        };
        size_t modes = 0;
        if (m_scalar != nullptr) {
            // The same successors in the same order as the general path.
            m_scalar->Start(bytes, length);
            for (size_t t = 0; t < m_enabled.size() && m_markings.m_stop == ProductStop::None; ++t) {
                const size_t n = m_scalar->Modes(t, *m_batch);
                m_enabled[t] = n > 0;
                modes += n;
            }
            if (m_markings.m_stop != ProductStop::None || !m_batch->HandOver()) return false;
            look(ScalarView(*m_scalar, m_enabled, modes == 0));
        } else {
            modes = m_explorer.Expand(
                bytes, length,
                [this](const FiredMode& mode) {
                    uint32_t number = 0;
                    if (!m_markings.Number(mode.m_bytes, mode.m_length, mode.m_hash, number)) return false;
                    m_numbers.push_back(number);
                    return true;
                },
                look);
            if (m_markings.m_stop != ProductStop::None) return false;
        }
        // A terminal marking repeats itself for ever.
        if (modes == 0) m_numbers.assign(1, marking);
        uint32_t* arcs = m_arcs.Take(m_numbers.size() + 1);
        arcs[0] = static_cast<uint32_t>(m_numbers.size());
        std::memcpy(arcs + 1, m_numbers.data(), m_numbers.size() * sizeof(uint32_t));
        uint64_t* record = m_markings.Record(marking);
        record[kLetter] = letter;
        record[kArcList] = reinterpret_cast<uintptr_t>(arcs);
        return true;
    }

    // Pushes a product state, its marking fired first if it was not.
    void Push(Stack& stack, uint32_t marking, uint32_t state) {
        // The time limit and the signals, polled once a state.
        if (m_deadline.Tick()) [[unlikely]]
            m_result.m_stop = ProductStop::TimeLimit;
        if (m_interrupted.load(std::memory_order_relaxed)) [[unlikely]]
            m_result.m_stop = ProductStop::Interrupted;
        const uint64_t* record = m_markings.Record(marking);
        if (record[kArcList] == 0 && !Fire(marking)) {
            m_result.m_stop = m_markings.m_stop;
            return;
        }
        const uint32_t* arcs = reinterpret_cast<const uint32_t*>(record[kArcList]);
        // Its successors' colours are read next, one after another.
        for (uint32_t i = 1; i <= arcs[0] && i <= kPrefetchArcs; ++i) __builtin_prefetch(m_markings.Record(arcs[i]));
        stack.push_back({arcs, record[kLetter], marking, state, m_firstEdge[state], 0});
    }

    // The frame's next successor, in the plain search's order: per edge
    // whose label holds, each successor marking in the order of its modes.
    bool Next(Frame& frame, uint32_t& marking, uint32_t& state) const {
        const uint32_t end = m_firstEdge[frame.m_state + 1];
        while (frame.m_edge < end) {
            const Edge& edge = m_edges[frame.m_edge];
            if ((frame.m_letter & edge.m_mask) == edge.m_want && frame.m_arc < frame.m_arcs[0]) {
                marking = frame.m_arcs[1 + frame.m_arc++];
                state = edge.m_target;
                return true;
            }
            ++frame.m_edge;
            frame.m_arc = 0;
        }
        return false;
    }

    void Blue() {
        if (m_explorer.InitialFull() >= 0) throw PlaceTokenLimit{static_cast<size_t>(m_explorer.InitialFull())};
        const std::vector<uint8_t>& initial = m_explorer.Initial();
        uint32_t first = 0;
        if (!m_markings.Number(initial.data(), initial.size(), HashState(initial.data(), initial.size()), first)) {
            m_result.m_stop = m_markings.m_stop;
            return;
        }
        if (!Mark(first, 0, kBlue)) return;
        Push(m_blue, first, 0);
        while (!m_blue.empty() && m_result.m_stop == ProductStop::None) {
            uint32_t marking = 0, state = 0;
            if (Next(m_blue.back(), marking, state)) {
                if (Mark(marking, state, kBlue)) Push(m_blue, marking, state);
                continue;
            }
            // Done with this state: from an accepting one, the second search
            // looks for a cycle back to it, in post-order as the nested
            // search requires.
            if (m_accepting[m_blue.back().m_state] && Red()) {
                Lasso();
                return;
            }
            m_blue.pop_back();
        }
    }

    // From the top of the first stack: true when a cycle comes back to it,
    // the second stack then holding it.
    bool Red() {
        const uint32_t seedMarking = m_blue.back().m_marking, seedState = m_blue.back().m_state;
        Push(m_red, seedMarking, seedState);
        while (!m_red.empty() && m_result.m_stop == ProductStop::None) {
            uint32_t marking = 0, state = 0;
            if (!Next(m_red.back(), marking, state)) {
                m_red.pop_back();
                continue;
            }
            if (marking == seedMarking && state == seedState) return true;
            if (Mark(marking, state, kRed)) Push(m_red, marking, state);
        }
        m_red.clear();
        return false;
    }

    void Lasso() {
        m_result.m_violated = true;
        std::vector<std::vector<uint8_t>>& markings = m_result.m_markings;
        const auto marking = [this](const Frame& frame) {
            size_t length = 0;
            const uint8_t* bytes = m_markings.Bytes(frame.m_marking, length);
            return std::vector<uint8_t>(bytes, bytes + length);
        };
        for (const Frame& frame : m_blue) markings.push_back(marking(frame));
        m_result.m_loop = markings.size() - 1;
        for (size_t i = 1; i < m_red.size(); ++i) markings.push_back(marking(m_red[i]));
        LassoLines(m_explorer, m_result);
    }

    Explorer& m_explorer;
    QuestionAsker& m_asker;
    size_t m_question;
    const ProductOptions& m_options;
    const uint64_t m_limit;  // of product states, both colours
    uint64_t m_entries = 0;
    Deadline m_deadline;
    std::atomic<bool> m_interrupted{false};
    Markings m_markings;
    ArcStore m_arcs;
    std::vector<uint32_t> m_atoms;      // per letter bit, its atom
    std::vector<Edge> m_edges;          // the automaton's, state after state
    std::vector<uint32_t> m_firstEdge;  // per state, its first edge; one more at the end
    std::vector<bool> m_accepting;
    Stack m_blue;
    Stack m_red;
    ProductResult m_result;
    Held<uint32_t> m_numbers;  // the successors of the marking being fired
    // The fast path, for nets of one-word tokens.
    std::unique_ptr<ScalarSuccessors> m_scalar;
    std::unique_ptr<Numbering> m_batch;
    std::vector<uint8_t> m_enabled;  // per transition: it had a mode
};

}  // namespace

bool MarkingProductTakes(const BuchiAutomaton& automaton, const ProductOptions& options) {
    return !options.m_compact && LabelAtoms(automaton).size() <= kMostAtoms &&
           ColourWords(automaton) <= kMostColourWords;
}

ProductResult SearchMarkingProduct(Explorer& explorer, const BuchiAutomaton& automaton, QuestionAsker& asker,
                                   size_t question, const ProductOptions& options) {
    MarkingSearch search(explorer, automaton, asker, question, options);
    return search.Run();
}
