#include "explore/product_search.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>

#include "code/deadline.h"
#include "explore/interrupt.h"
#include "explore/marking_product.h"
#include "explore/report.h"
#include "explore/scalar_successors.h"
#include "explore/scalar_view.h"
#include "explore/state_table.h"
#include "explore/successor_batch.h"
#include "net/output.h"
#include "types/memory_budget.h"

namespace {

// A product state's key in the table: the packed marking, the automaton
// state in 4 bytes, and a byte that tells the first search's entry from the
// second's, so that one table holds both colours.
constexpr size_t kKeyTail = 5;
constexpr uint8_t kBlue = 0;
constexpr uint8_t kRed = 1;

// A compact table keeps a state's bytes until it is told they may go: told
// after every so many states, which the search never reads back.
constexpr uint64_t kReleaseEvery = 4096;

// The line of a step from a terminal marking to itself.
constexpr const char* kStaysLine = "(no transition is enabled: the marking stays as it is)";

// One stack of the search: per frame its state's key and its successors'
// keys, one after another in one arena of bytes (a frame's successors
// follow its key, and a frame above begins after them); charged to the
// budget as the two vectors grow.
class Stack {
public:
    struct Frame {
        size_t m_key = 0;   // the offset of its key in the arena
        size_t m_keyLength = 0;
        size_t m_next = 0;  // the offset of its next successor's record
        size_t m_end = 0;   // past its last successor's record
    };
    ~Stack() { RefundMemory(m_charged); }
    bool Empty() const { return m_frames.empty(); }
    Frame& Top() { return m_frames.back(); }
    size_t Size() const { return m_frames.size(); }
    const Frame& At(size_t i) const { return m_frames[i]; }
    const uint8_t* Bytes(size_t offset) const { return m_arena.data() + offset; }

    // A new frame of this key; its successors are added next (Add).
    void Push(const uint8_t* key, size_t length) {
        Frame frame;
        frame.m_key = m_arena.size();
        frame.m_keyLength = length;
        m_arena.insert(m_arena.end(), key, key + length);
        frame.m_next = frame.m_end = m_arena.size();
        m_frames.push_back(frame);
        Charge();
    }
    // A successor of the top frame: its marking's bytes and automaton state,
    // with the hash of its first search's key, whose table line is asked for
    // now: most successors are known, and are looked up one after another.
    void Add(const uint8_t* marking, size_t length, uint32_t state, const StateTable& table) {
        const uint32_t size = static_cast<uint32_t>(length + kKeyTail);
        const size_t at = m_arena.size();
        m_arena.resize(at + sizeof size + sizeof(uint64_t) + size);
        uint8_t* record = m_arena.data() + at;
        std::memcpy(record, &size, sizeof size);
        uint8_t* key = record + sizeof size + sizeof(uint64_t);
        std::memcpy(key, marking, length);
        std::memcpy(key + length, &state, sizeof state);
        key[length + sizeof state] = kBlue;
        const uint64_t hash = HashState(key, size);
        std::memcpy(record + sizeof size, &hash, sizeof hash);
        table.Prefetch(hash);
        m_frames.back().m_end = m_arena.size();
        Charge();
    }
    // The top frame's next successor's key and its hash, or null when none
    // is left.
    const uint8_t* Next(size_t& length, uint64_t& hash) {
        Frame& top = m_frames.back();
        if (top.m_next == top.m_end) return nullptr;
        uint32_t size = 0;
        const uint8_t* record = m_arena.data() + top.m_next;
        std::memcpy(&size, record, sizeof size);
        std::memcpy(&hash, record + sizeof size, sizeof hash);
        top.m_next += sizeof size + sizeof hash + size;
        length = size;
        return record + sizeof size + sizeof hash;
    }
    void Pop() {
        m_arena.resize(m_frames.back().m_key);
        m_frames.pop_back();
    }

private:
    // What the vectors hold, charged as they grow; past the budget the
    // charge throws OutOfMemory, which ends the search with its stop line.
    void Charge() {
        const size_t held = HeldBytes(m_arena) + HeldBytes(m_frames);
        if (held <= m_charged) return;
        ChargeMemory(held - m_charged);
        m_charged = held;
    }
    std::vector<uint8_t> m_arena;
    std::vector<Frame> m_frames;
    size_t m_charged = 0;
};

// The fast path's successors of one marking, gathered whole: the batch
// hands them over to the search's buffer instead of a table.
class Gathered final : public SuccessorBatch {
public:
    // The table only serves the batch's hints of what is inserted next.
    Gathered(const StateTable& table, std::vector<uint8_t>& bytes, std::vector<size_t>& ends)
        : m_bytes(bytes), m_ends(ends) {
        m_table = &table;
    }
    bool HandOver() override {
        HashLast();
        for (const Pending& next : m_pending) {
            m_bytes.insert(m_bytes.end(), m_pendingBytes.data() + next.m_offset,
                           m_pendingBytes.data() + next.m_offset + next.m_length);
            m_ends.push_back(m_bytes.size());
        }
        ClearBatch();
        return true;
    }

private:
    std::vector<uint8_t>& m_bytes;
    std::vector<size_t>& m_ends;
};

uint32_t StateOf(const uint8_t* key, size_t length) {
    uint32_t state = 0;
    std::memcpy(&state, key + length - kKeyTail, sizeof state);
    return state;
}

class ProductSearch {
public:
    ProductSearch(Explorer& explorer, const BuchiAutomaton& automaton, QuestionAsker& asker, size_t question,
                  const ProductOptions& options)
        : m_explorer(explorer), m_automaton(automaton), m_asker(asker), m_question(question),
          m_options(options), m_table(1, options.m_maxStates, options.m_compact),
          m_atoms(automaton.m_atomTexts.size()) {
        m_table.SetAlone(true);
        if (explorer.OneWordNet() != nullptr && !options.m_generalPath) {
            m_scalar = std::make_unique<ScalarSuccessors>(*explorer.OneWordNet());
            m_batch = std::make_unique<Gathered>(m_table, m_net, m_netEnds);
            m_enabled.assign(explorer.Plan().m_transitions.size(), 0);
        }
    }

    ProductResult Run() {
        RunProductSearch(m_options, m_deadline, m_interrupted, m_result, [this] { Blue(); });
        return std::move(m_result);
    }

private:
    // Inserts a key with its colour; true when it is new. A full table or
    // the budget stops the search (m_result.m_stop).
    // `hash`: of the key with its colour.
    bool Insert(const uint8_t* key, size_t length, uint8_t colour, uint64_t hash) {
        m_key.assign(key, key + length);
        m_key[length - 1] = colour;
        m_table.Begin(0);
        const StateTable::Outcome outcome = m_table.Insert(0, m_key.data(), length, hash, 0);
        m_table.End(0);
        switch (outcome) {
        case StateTable::Outcome::Added:
            if (m_table.Compact() && m_table.Size() % kReleaseEvery == 0) m_table.Release(static_cast<uint32_t>(m_table.Size()));
            if (colour == kBlue) ++m_result.m_states;
            return true;
        case StateTable::Outcome::Known: return false;
        case StateTable::Outcome::Full: m_result.m_stop = ProductStop::StateLimit; return false;
        case StateTable::Outcome::NoMemory: m_result.m_stop = ProductStop::Memory; return false;
        }
        return false;
    }

    // Pushes the product state `key` and its successors: each net successor
    // (the marking itself when it is terminal) with each automaton state an
    // edge leads to whose label holds in the marking.
    void Push(Stack& stack, const uint8_t* key, size_t length) {
        // The time limit and the signals, polled once a state.
        if (m_deadline.Tick()) [[unlikely]]
            m_result.m_stop = ProductStop::TimeLimit;
        if (m_interrupted.load(std::memory_order_relaxed)) [[unlikely]]
            m_result.m_stop = ProductStop::Interrupted;
        stack.Push(key, length);
        const uint32_t state = StateOf(key, length);
        const AutomatonState& from = m_automaton.m_states[state];
        m_net.clear();
        m_netEnds.clear();
        m_targets.clear();
        m_parent.assign(key, key + length - kKeyTail);
        const auto look = [&](const StateView& view) {
            std::fill(m_atoms.begin(), m_atoms.end(), kUnknown);
            for (const AutomatonEdge& edge : from.m_edges) {
                bool holds = true;
                for (const AutomatonLiteral& literal : edge.m_label) {
                    int8_t& truth = m_atoms[literal.m_atom];
                    if (truth == kUnknown) truth = m_asker.Atom(m_question, literal.m_atom, view) ? 1 : 0;
                    if ((truth == 1) != literal.m_positive) {
                        holds = false;
                        break;
                    }
                }
                if (holds) m_targets.push_back(edge.m_target);
            }
        };
        size_t modes = 0;
        if (m_scalar != nullptr) {
            // The same successors in the same order as the general path.
            m_scalar->Start(m_parent.data(), m_parent.size());
            for (size_t t = 0; t < m_enabled.size(); ++t) {
                const size_t n = m_scalar->Modes(t, *m_batch);
                m_enabled[t] = n > 0;
                modes += n;
            }
            m_batch->HandOver();
            look(ScalarView(*m_scalar, m_enabled, modes == 0));
        } else {
            modes = m_explorer.Expand(
                m_parent.data(), m_parent.size(),
                [this](const FiredMode& mode) {
                    m_net.insert(m_net.end(), mode.m_bytes, mode.m_bytes + mode.m_length);
                    m_netEnds.push_back(m_net.size());
                    return true;
                },
                look);
        }
        if (modes == 0) {
            m_net.assign(m_parent.begin(), m_parent.end());
            m_netEnds.assign(1, m_net.size());
        }
        for (uint32_t target : m_targets) {
            size_t start = 0;
            for (size_t end : m_netEnds) {
                stack.Add(m_net.data() + start, end - start, target, m_table);
                start = end;
            }
        }
    }

    bool Accepting(const uint8_t* key, size_t length) const {
        return m_automaton.m_states[StateOf(key, length)].m_accepting;
    }

    void Blue() {
        if (m_explorer.InitialFull() >= 0) throw PlaceTokenLimit{static_cast<size_t>(m_explorer.InitialFull())};
        const std::vector<uint8_t>& initial = m_explorer.Initial();
        std::vector<uint8_t> key(initial.begin(), initial.end());
        key.resize(key.size() + kKeyTail, 0);  // automaton state 0, blue
        if (!Insert(key.data(), key.size(), kBlue, HashState(key.data(), key.size()))) return;
        Push(m_blue, key.data(), key.size());
        while (!m_blue.Empty() && m_result.m_stop == ProductStop::None) {
            size_t length = 0;
            uint64_t hash = 0;
            if (const uint8_t* next = m_blue.Next(length, hash)) {
                if (Insert(next, length, kBlue, hash)) {
                    m_scratch.assign(next, next + length);  // Push moves the arena
                    Push(m_blue, m_scratch.data(), m_scratch.size());
                }
                continue;
            }
            // Done with this state: from an accepting one, the second search
            // looks for a cycle back to it, in post-order as the nested
            // search requires.
            const Stack::Frame& top = m_blue.Top();
            const uint8_t* seed = m_blue.Bytes(top.m_key);
            if (Accepting(seed, top.m_keyLength) && Red()) {
                Lasso();
                return;
            }
            m_blue.Pop();
        }
    }

    // From the top of the first stack: true when a cycle comes back to it,
    // the second stack then holding it.
    bool Red() {
        const Stack::Frame& top = m_blue.Top();
        m_seed.assign(m_blue.Bytes(top.m_key), m_blue.Bytes(top.m_key) + top.m_keyLength);
        Push(m_red, m_seed.data(), m_seed.size());
        while (!m_red.Empty() && m_result.m_stop == ProductStop::None) {
            size_t length = 0;
            uint64_t hash = 0;
            const uint8_t* next = m_red.Next(length, hash);
            if (next == nullptr) {
                m_red.Pop();
                continue;
            }
            if (length == m_seed.size() && std::memcmp(next, m_seed.data(), length - 1) == 0) return true;
            m_scratch.assign(next, next + length);
            m_scratch[length - 1] = kRed;
            if (Insert(next, length, kRed, HashState(m_scratch.data(), length))) {
                m_scratch.assign(next, next + length);
                Push(m_red, m_scratch.data(), m_scratch.size());
            }
        }
        while (!m_red.Empty()) m_red.Pop();
        return false;
    }

    // The lasso: the first stack to the seed, the second from it.
    void Lasso() {
        m_result.m_violated = true;
        std::vector<std::vector<uint8_t>>& markings = m_result.m_markings;
        const auto marking = [](const Stack& stack, size_t i) {
            const Stack::Frame& frame = stack.At(i);
            const uint8_t* key = stack.Bytes(frame.m_key);
            return std::vector<uint8_t>(key, key + frame.m_keyLength - kKeyTail);
        };
        for (size_t i = 0; i < m_blue.Size(); ++i) markings.push_back(marking(m_blue, i));
        m_result.m_loop = markings.size() - 1;
        for (size_t i = 1; i < m_red.Size(); ++i) markings.push_back(marking(m_red, i));
        LassoLines(m_explorer, m_result);
    }

    static constexpr int8_t kUnknown = -1;

    Explorer& m_explorer;
    const BuchiAutomaton& m_automaton;
    QuestionAsker& m_asker;
    size_t m_question;
    const ProductOptions& m_options;
    Deadline m_deadline;
    std::atomic<bool> m_interrupted{false};
    StateTable m_table;
    Stack m_blue;
    Stack m_red;
    ProductResult m_result;
    // Buffers kept from state to state.
    std::vector<int8_t> m_atoms;  // per atom: its truth in the marking being expanded, or kUnknown
    std::vector<uint8_t> m_key, m_parent, m_scratch, m_seed, m_net;
    std::vector<size_t> m_netEnds;
    std::vector<uint32_t> m_targets;
    // The fast path, for nets of one-word tokens.
    std::unique_ptr<ScalarSuccessors> m_scalar;
    std::unique_ptr<Gathered> m_batch;
    std::vector<uint8_t> m_enabled;  // per transition: it had a mode
};

std::string SecondsText(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", seconds);
    return text;
}

}  // namespace

void RunProductSearch(const ProductOptions& options, Deadline& deadline, std::atomic<bool>& interrupted,
                      ProductResult& result, const std::function<void()>& search) {
    const auto start = std::chrono::steady_clock::now();
    if (options.m_maxSeconds >= 0) deadline.Start(start, options.m_maxSeconds);
    std::optional<InterruptScope> signals;
    if (options.m_catchSignals) signals.emplace(interrupted);
    try {
        search();
    } catch (const std::bad_alloc&) {
        result.m_stop = ProductStop::Memory;
    } catch (const PlaceTokenLimit& full) {
        result.m_stop = ProductStop::PlaceTokens;
        result.m_fullPlace = full.m_place;
    }
    if (result.m_stop != ProductStop::None) result.m_violated = false;
    result.m_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The firing of each step found again among its marking's modes: the first
// whose successor is the next marking.
void LassoLines(Explorer& explorer, ProductResult& result) {
    const std::vector<std::vector<uint8_t>>& markings = result.m_markings;
    for (size_t i = 0; i < markings.size(); ++i) {
        const std::vector<uint8_t>& from = markings[i];
        const std::vector<uint8_t>& to = markings[i + 1 < markings.size() ? i + 1 : result.m_loop];
        std::string line;
        const size_t modes = explorer.Expand(
            from.data(), from.size(),
            [&](const FiredMode& mode) {
                if (mode.m_length != to.size() || std::memcmp(mode.m_bytes, to.data(), to.size()) != 0) return true;
                line = mode.Line();
                return false;
            },
            nullptr);
        result.m_lines.push_back(modes == 0 ? kStaysLine : line);
    }
}

ProductResult SearchProduct(Explorer& explorer, const BuchiAutomaton& automaton, QuestionAsker& asker,
                            size_t question, const ProductOptions& options) {
    if (!options.m_plain && MarkingProductTakes(automaton, options))
        return SearchMarkingProduct(explorer, automaton, asker, question, options);
    ProductSearch search(explorer, automaton, asker, question, options);
    return search.Run();
}

void WriteProductAnswer(Explorer& explorer, const std::string& label, const ProductResult& result,
                        const ProductOptions& options) {
    switch (result.m_stop) {
    case ProductStop::None: break;
    case ProductStop::StateLimit:
        WriteLine(label + "unknown (the product search stopped at the state limit of " +
                  std::to_string(options.m_maxStates) + ", --max-states)");
        break;
    case ProductStop::Memory:
        WriteLine(label + "unknown (the product search stopped before it passed the memory budget of " +
                  std::to_string(MemoryBudget() >> 20) + " MiB)");
        break;
    case ProductStop::TimeLimit:
        WriteLine(label + "unknown (the product search stopped at the time limit of " +
                  SecondsText(options.m_maxSeconds) + " s, --max-seconds)");
        break;
    case ProductStop::Interrupted: WriteLine(label + "unknown (the product search was interrupted)"); break;
    case ProductStop::PlaceTokens:
        WriteLine(label + "unknown (the product search stopped: " + PlaceTokenLimit{result.m_fullPlace}.Message() + ")");
        break;
    }
    if (result.m_stop == ProductStop::None && !result.m_violated) WriteLine(label + "holds");
    if (result.m_violated) {
        WriteLine(label + "violated");
        const size_t cycle = result.m_markings.size() - result.m_loop;
        WriteLine("Lasso: prefix of " + std::to_string(result.m_loop) + (result.m_loop == 1 ? " firing" : " firings") +
                  ", cycle of " + std::to_string(cycle) + (cycle == 1 ? " firing:" : " firings:"));
        for (size_t i = 0; i < result.m_lines.size(); ++i) {
            if (i == result.m_loop) WriteLine("Cycle:");
            WriteLine(result.m_lines[i]);
        }
        WriteLine("Cycle start:");
        UnpackedState marking;
        explorer.Unpack(result.m_markings[result.m_loop], marking);
        for (const std::string& line : MarkingLines(explorer.Shapes(), marking)) WriteLine(line);
    }
    WriteLine("Product states: " + std::to_string(result.m_states));
    if (options.m_compact) {
        // As for the breadth-first search: a missed state may hide a cycle.
        const double n = static_cast<double>(result.m_states);
        char text[64];
        std::snprintf(text, sizeof text, "%.3g", -std::expm1(-n * (n - 1) / 2 / 18446744073709551616.0));
        WriteLine(std::string("Probability that a product state was missed: ") + text);
        WriteLine("A missed state may hide a violation of a property that holds");
    }
}
