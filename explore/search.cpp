#include "explore/search.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "code/deadline.h"
#include "explore/components.h"
#include "explore/interrupt.h"
#include "explore/scalar_successors.h"
#include "net/firing_line.h"
#include "net/output.h"
#include "net/place.h"
#include "net/transition.h"
#include "types/memory_budget.h"
#include "types/type.h"

namespace {

enum class Task { Search, Count, Pick, Each };

struct Added {
    int32_t m_place;
    uint32_t m_offset;
    uint32_t m_length;
};

// The shared state of one search.
struct Team {
    StateTable* m_table = nullptr;
    const SearchOptions* m_options = nullptr;
    // The partner offered each successor: null unless another process owns some states.
    SearchPartner* m_keeper = nullptr;
    // Each on a cache line of its own: m_next is taken from by every worker
    // a chunk at a time, m_stop read by every worker at every firing.
    alignas(64) std::atomic<uint64_t> m_next{0};
    uint64_t m_end = 0;
    uint64_t m_chunk = 1;
    uint32_t m_level = 0;
    uint64_t m_levelBegin = 0;  // the first state of the level being expanded
    std::atomic<uint64_t> m_left{0};  // after a stop: the next unexpanded state to note
    bool m_lookAhead = false;  // the partner looks ahead of the next frontier (SearchPartner::LooksAhead)
    uint32_t m_depth = 0;  // of the deepest state found
    bool m_done = false;
    KeptGraph::Held<uint64_t>* m_levelStart = nullptr;  // with a graph kept: each depth's first state
    // Worker 0 counts it up to wake the others, for a shared level or the end.
    alignas(64) std::atomic<uint64_t> m_round{0};
    alignas(64) std::atomic<bool> m_stop{false};
    std::atomic<int> m_reason{0};
    std::atomic<int> m_shortOf{0};  // a MemoryUser, when the budget stopped the search
    size_t m_fullPlace = 0;  // set by the worker whose reason was taken
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastProgress;
    bool m_progressShown = false;

    // The questions asked of each state expanded, null for none; per Always
    // or Find question whether a worker has answered it (the first to set
    // the flag keeps the witness).
    const StateQuestions* m_questions = nullptr;
    std::unique_ptr<std::atomic<bool>[]> m_answered;
    std::atomic<size_t> m_open{0};  // Always and Find questions not answered yet
    bool m_stopWhenAnswered = false;  // no Bound question, and not SearchOptions::m_complete
    // The same over several processes: they stop at a level's end, after
    // agreeing on the answers (SearchPartner::AgreeAnswers) in m_agreed.
    bool m_stopWhenAgreed = false;
    std::vector<uint8_t> m_agreed;
    size_t m_bounds = 0;              // Bound questions

    // True when this reason is the search's.
    bool Stop(SearchStop reason) {
        int expected = 0;
        const bool first = m_reason.compare_exchange_strong(expected, static_cast<int>(reason));
        m_stop.store(true, std::memory_order_relaxed);
        return first;
    }
    void StopForMemory(MemoryUser user) {
        int expected = 0;
        if (m_reason.compare_exchange_strong(expected, static_cast<int>(SearchStop::Memory)))
            m_shortOf.store(static_cast<int>(user), std::memory_order_relaxed);
        m_stop.store(true, std::memory_order_relaxed);
    }
};

// States of a stopped search noted for the bounds by a worker at a time.
constexpr uint64_t kBoundsChunk = 256;

// A worker thread's stack, charged to the budget as it is reserved. The
// search has no recursion: its deepest frames are the machine's, a few KiB;
// the sanitizers' frames are several times larger.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kWorkerStackBytes = size_t{8} << 20;
#else
constexpr size_t kWorkerStackBytes = size_t{1} << 20;
#endif
// The workers' buffers and stacks together take at most this fraction
// (1/kWorkersShare) of the budget left when a search starts: past it, no
// more workers start, and the state table keeps the rest.
constexpr size_t kWorkersShare = 4;

// Under a limit of the address space, each thread that allocates would get
// a malloc arena of its own, which reserves 64 MiB of it at once: 64 threads
// reserved 4 GiB before a state was stored. The workers allocate little
// once their buffers have grown, so they share one.
void LimitArenas(size_t threads) {
#ifdef M_ARENA_MAX
    rlimit limit{};
    if (threads > 1 && getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) mallopt(M_ARENA_MAX, 1);
#else
    (void)threads;
#endif
}

// The deadlocks come before the proper ends, each by depth, then by value.
bool Earlier(const ShownState& a, const ShownState& b) {
    if (a.m_accepted != b.m_accepted) return b.m_accepted;
    if (a.m_depth != b.m_depth) return a.m_depth < b.m_depth;
    return a.m_bytes < b.m_bytes;
}

// Per place, how its one-word tokens are ordered for the least and the most
// value held: not at all (records, arrays, void), by the word (an
// enumeration's constants in the order declared) or as a signed 32-bit
// number (int and uint, as markings print them).
enum ValueKind : uint8_t { kNoValues, kUnsignedValues, kSignedValues };

std::vector<uint8_t> ValueKinds(const std::vector<PlaceShape>& shapes) {
    std::vector<uint8_t> kinds(shapes.size(), kNoValues);
    for (size_t p = 0; p < shapes.size(); ++p) {
        if (shapes[p].m_shape != ValueShape::Scalar) continue;
        const bool constants = dynamic_cast<const EnumType*>(g_types[shapes[p].m_typeId]) != nullptr;
        kinds[p] = constants ? kUnsignedValues : kSignedValues;
    }
    return kinds;
}

// Where each transition's alternatives begin in a list of all of them, and
// their number at the end.
std::vector<uint32_t> FirstAlternatives() {
    std::vector<uint32_t> first(1, 0);
    for (const Transition* transition : g_transitions)
        first.push_back(first.back() + static_cast<uint32_t>(transition->m_alternatives.size()));
    return first;
}

}  // namespace

// One thread's part of a search: it expands states, fires their modes and
// hands the successors to the table. Its buffers are kept from state to
// state, so that expanding one allocates nothing once they have grown.
class Worker : public ModeVisitor, public AddedTokenSink, public SuccessorBatch {
public:
    Worker(size_t index, const std::vector<PlaceShape>& shapes, const NetPlan& plan)
        : m_index(index), m_codec(shapes), m_finder(plan, shapes), m_shapes(shapes),
          m_least(shapes.size(), UINT64_MAX), m_most(shapes.size(), 0), m_firstAlternative(FirstAlternatives()), m_fired(m_firstAlternative.back(), 0),
          m_valueKind(ValueKinds(shapes)), m_leastValue(shapes.size(), INT64_MAX), m_mostValue(shapes.size(), INT64_MIN),
          m_enabled(g_transitions.size(), 0) {}

    void Take(int32_t place, Token* token) override { m_added.push_back({place, token}); }

    void Visit(const AlternativePlan& plan) override {
        switch (m_task) {
        case Task::Search: VisitInSearch(plan); break;
        case Task::Count: ++m_counted; break;
        case Task::Pick:
            if (m_counted++ == m_pick) {
                m_line = FiringLine(*g_transitions[plan.m_transition], plan.m_index, *m_names);
                Fire(plan);
                m_picked.assign(Packed(), Packed() + m_packedLength);
            }
            break;
        case Task::Each: {
            if (m_found) break;
            ++m_counted;
            Fire(plan);
            FiredMode mode;
            mode.m_bytes = Packed();
            mode.m_length = m_packedLength;
            mode.m_hash = HashState(mode.m_bytes, mode.m_length);
            mode.m_transition = plan.m_transition;
            mode.m_alternative = plan.m_index;
            mode.m_names = m_names;
            m_found = !(*m_visit)(mode);
            break;
        }
        }
    }

    // Fires the mode being visited: runs the output code on fresh copies of
    // the bound tokens and packs the successor (Pack).
    void Fire(const AlternativePlan& plan) {
        if (plan.m_wordOutput.Compiled()) {
            FireOnWords(plan);
            return;
        }
        // Output code that assigns no bound variable may have the finder's
        // own tokens: marked as a place's, they are neither deleted by the
        // release nor below, whether the code hands them on or not.
        for (int32_t v : plan.m_boundVariables) {
            Token* scratch = m_finder.Scratch(v);
            if (scratch == nullptr) continue;
            if (plan.m_keepsBound)
                scratch->SetMark(MARK_CLAIMED);
            else
                g_tokens[v] = scratch->Clone();
        }
        m_added.clear();
        t_addedTokenSink = this;
        plan.m_alternative->m_output.RunFused();
        t_addedTokenSink = nullptr;
        ReleaseBindingsOf(*plan.m_alternative);
        // Until the added tokens are encoded, the finder's own are told from
        // them by their mark, which nothing else in a search has: the output
        // code's copies of them carry the mark they had then.
        for (int32_t v : plan.m_boundVariables) {
            Token* scratch = m_finder.Scratch(v);
            g_tokens[v] = scratch;
            if (scratch != nullptr) scratch->SetMark(plan.m_keepsBound ? MARK_BOUND : MARK_FREE);
        }

        m_addWords.clear();
        m_addList.clear();
        for (auto& [place, token] : m_added) {
            Added entry{place, static_cast<uint32_t>(m_addWords.size()), 0};
            EncodeToken(*token, m_shapes[place], m_addWords);
            entry.m_length = static_cast<uint32_t>(m_addWords.size()) - entry.m_offset;
            // Gone from the list too, for Clean after a failed encoding.
            if (!plan.m_keepsBound || token->GetMark() != MARK_BOUND) delete token;
            token = nullptr;
            if (m_shapes[place].m_shape != ValueShape::Empty) m_addList.push_back(entry);
        }
        m_added.clear();
        if (plan.m_keepsBound) FreeScratch(plan);
        std::sort(m_addList.begin(), m_addList.end(), [&](const Added& a, const Added& b) {
            if (a.m_place != b.m_place) return a.m_place < b.m_place;
            return CompareValues(m_addWords.data() + a.m_offset, a.m_length, m_addWords.data() + b.m_offset, b.m_length) < 0;
        });
        // The words in the same order, so that a place's values lie together.
        m_sortedWords.clear();
        for (Added& entry : m_addList) {
            const uint32_t offset = static_cast<uint32_t>(m_sortedWords.size());
            m_sortedWords.insert(m_sortedWords.end(), m_addWords.data() + entry.m_offset, m_addWords.data() + entry.m_offset + entry.m_length);
            entry.m_offset = offset;
        }
        m_addWords.swap(m_sortedWords);
        Pack(plan);
    }

    // Fire for output code that runs on words (explore/word_code.h): the
    // bound values go straight from the marking's runs into its slots.
    void FireOnWords(const AlternativePlan& plan) {
        const std::vector<int64_t>& choice = m_finder.Choice();
        m_slots.resize(plan.m_slotStep.size());
        for (size_t i = 0; i < plan.m_slotStep.size(); ++i) {
            const int32_t step = plan.m_slotStep[i];
            m_slots[i] = step < 0 ? 0 : m_marking.m_words[m_marking.m_runs[choice[step]].m_offset];
        }
        m_wordsAdded.clear();
        plan.m_wordOutput.Run(m_slots.data(), m_wordsAdded);
        SortAdded(m_wordsAdded);
        m_addWords.clear();
        m_addList.clear();
        for (uint64_t key : m_wordsAdded) {
            m_addList.push_back({static_cast<int32_t>(key >> 32), static_cast<uint32_t>(m_addWords.size()), 1});
            m_addWords.push_back(static_cast<uint32_t>(key));
        }
        Pack(plan);
    }

    ~Worker() {
        Clean();
        RefundMemory(m_heldCharged + m_stackCharged);
    }

    void FreeScratch(const AlternativePlan& plan) {
        for (int32_t v : plan.m_boundVariables)
            if (Token* scratch = m_finder.Scratch(v)) scratch->SetMark(MARK_FREE);
    }

    // Leaves this thread as a search found it, also after a firing stopped
    // half-way (out of memory): no sink, no token held for a variable, and
    // the tokens handed to the sink deleted. The finder's own are told from
    // those by the mark Fire gives them, without a scan for each token and
    // without an allocation.
    void Clean() {
        t_addedTokenSink = nullptr;
        for (size_t v = 0; v < g_varIds.size(); ++v)
            if (Token* scratch = m_finder.Scratch(static_cast<int32_t>(v))) scratch->SetMark(MARK_BOUND);
        for (const auto& [place, token] : m_added)
            if (token != nullptr && token->GetMark() != MARK_BOUND) delete token;
        m_added.clear();
        for (size_t v = 0; v < g_tokens.size(); ++v) {
            Token* const scratch = m_finder.Scratch(static_cast<int32_t>(v));
            if (scratch != nullptr) scratch->SetMark(MARK_FREE);
            Token*& entry = g_tokens[v];
            if (entry == nullptr) continue;
            if (entry != scratch && entry->GetMark() == MARK_FREE) delete entry;
            entry = nullptr;
        }
    }

    void Expand(uint32_t number, Team& team) {
        size_t length = 0;
        const uint8_t* bytes = team.m_table->Get(number, length);
        m_from = number;
        m_table = team.m_table;
        m_team = &team;
        m_task = Task::Search;
        Decode(bytes, length);
        if (m_scalar == nullptr) m_finder.Start(m_marking);
        size_t modes = 0;
        {
            // Ended also when a firing runs out of memory, so that the table can grow.
            struct Inside {
                StateTable& m_table;
                size_t m_worker;
                ~Inside() { m_table.End(m_worker); }
            } inside{*team.m_table, m_index};
            team.m_table->Begin(m_index);
            modes = m_asker != nullptr ? FireModes<true>(team) : FireModes<false>(team);
            Flush(team);
        }
        // The questions are asked outside the table, which cannot grow while
        // a worker is inside.
        if (!team.m_stop.load(std::memory_order_relaxed)) {
            ++m_expanded;
            if (modes == 0 || m_asker != nullptr) Expanded(number, team, bytes, length, modes == 0);
        }
        // The buffers grow with the states expanded, most with the longest
        // one: counted again after a longer state than any before, and now
        // and then for what grows with the firings.
        if (length > m_countedLength || ++m_sinceCount == kRecountStates) {
            m_countedLength = std::max(m_countedLength, length);
            ChargeHeld();
        }
    }

    // A state expanded for a partner's look ahead (LevelExpander): decoded
    // with its bounds noted, its modes fired as EachMode does.
    size_t ExpandAhead(const uint8_t* bytes, size_t length, const ModeVisit& visit) {
        m_codec.Unpack(bytes, length, m_marking);
        NoteBounds(m_marking.m_tokens.data());
        NoteValues(m_marking);
        try {
            const size_t modes = EachMode(m_marking, visit);
            m_task = Task::Search;
            return modes;
        } catch (...) {
            Clean();
            m_task = Task::Search;
            throw;
        }
    }
    // A state of the table that a look ahead found terminal.
    void TerminalAhead(const StateTable& table, uint32_t number, uint32_t depth, size_t show) {
        ++m_terminal;
        size_t length = 0;
        const uint8_t* bytes = table.Get(number, length);
        Consider(number, depth, bytes, length, show, false);
    }

    // The bytes of the worker's buffers and of what it keeps for the
    // report, less the batch's room, which charges itself.
    size_t HeldBytes() const {
        size_t bytes = m_finder.HeldBytes() + (m_scalar != nullptr ? m_scalar->HeldBytes() : 0);
        bytes += ::HeldBytes(m_marking.m_words) + ::HeldBytes(m_marking.m_runs) + ::HeldBytes(m_marking.m_firstRun) +
                 ::HeldBytes(m_marking.m_tokens) + ::HeldBytes(m_marking.m_packed) +
                 ::HeldBytes(m_marking.m_placeStart);
        bytes += ::HeldBytes(m_least) + ::HeldBytes(m_most) + ::HeldBytes(m_fired) + ::HeldBytes(m_valueKind) +
                 ::HeldBytes(m_leastValue) + ::HeldBytes(m_mostValue) + ::HeldBytes(m_shown) +
                 ::HeldBytes(m_picked) + ::HeldBytes(m_added) +
                 ::HeldBytes(m_addWords) + ::HeldBytes(m_sortedWords) + ::HeldBytes(m_addList) +
                 ::HeldBytes(m_slots) + ::HeldBytes(m_wordsAdded) + ::HeldBytes(m_mergeWords) +
                 ::HeldBytes(m_mergeValues) + ::HeldBytes(m_mergeCounts) + ::HeldBytes(m_mergeRuns) +
                 ::HeldBytes(m_pendingTransition) + ::HeldBytes(m_enabled) + ::HeldBytes(m_kinds) + ::HeldBytes(m_answers);
        return bytes + m_shownBytes + m_answerBytes;
    }
    // Charges what the buffers grew by since they were last counted; past
    // the budget the search stops, as for a firing's tokens.
    void ChargeHeld() {
        m_sinceCount = 0;
        const size_t held = HeldBytes();
        if (held <= m_heldCharged) return;
        ChargeMemory(held - m_heldCharged);
        m_heldCharged = held;
    }

    // The bounds come from the states expanded, each place's count read as
    // the state is decoded, and at the end from those never expanded.
    // The whole marking's count is summed in the same loop, in 64 bits, as
    // a place's count may take all 32 and there may be many places.
    void NoteBounds(const uint32_t* tokens) {
        uint64_t total = 0;
        for (size_t p = 0; p < m_least.size(); ++p) {
            m_least[p] = std::min<uint64_t>(m_least[p], tokens[p]);
            m_most[p] = std::max<uint64_t>(m_most[p], tokens[p]);
            total += tokens[p];
        }
        m_leastTotal = std::min(m_leastTotal, total);
        m_mostTotal = std::max(m_mostTotal, total);
    }
    // The least and the most value of each place of numbers, from its runs
    // in canonical order, which is by unsigned word: the first and the last
    // run, unless a signed place holds both signs; then its negative values
    // follow the others, and the least and the most are found where they meet.
    template <typename RunValue>
    void NoteValues(size_t p, uint32_t first, uint32_t end, const RunValue& value) {
        if (first == end || m_valueKind[p] == kNoValues) return;
        uint32_t low = value(first), high = value(end - 1);
        int64_t least = low, most = high;
        if (m_valueKind[p] == kSignedValues) {
            if ((low ^ high) >> 31 != 0) {
                uint32_t a = first, b = end - 1;  // the first negative run is in (a, b]
                while (a + 1 < b) {
                    const uint32_t middle = a + (b - a) / 2;
                    (value(middle) >> 31 != 0 ? b : a) = middle;
                }
                low = value(b);
                high = value(a);
            }
            least = static_cast<int32_t>(low);
            most = static_cast<int32_t>(high);
        }
        m_leastValue[p] = std::min(m_leastValue[p], least);
        m_mostValue[p] = std::max(m_mostValue[p], most);
    }
    void NoteValues(const UnpackedState& marking) {
        for (size_t p = 0; p < m_valueKind.size(); ++p)
            NoteValues(p, marking.m_firstRun[p], marking.m_firstRun[p + 1],
                       [&marking](uint32_t r) { return marking.m_words[marking.m_runs[r].m_offset]; });
    }
    // With the graph kept: the count of each value of each place.
    void NoteMostOfValues() {
        if (m_scalar != nullptr) {
            const uint32_t* const values = m_scalar->Values();
            const uint32_t* const counts = m_scalar->Counts();
            for (size_t p = 0; p < m_shapes.size(); ++p)
                for (uint32_t r = m_scalar->FirstRun(p); r < m_scalar->FirstRun(p + 1); ++r)
                    m_graph->Value(static_cast<uint32_t>(p), values + r, 1, counts[r]);
            return;
        }
        for (size_t p = 0; p < m_shapes.size(); ++p)
            for (uint32_t r = m_marking.m_firstRun[p]; r < m_marking.m_firstRun[p + 1]; ++r) {
                const ValueRun& run = m_marking.m_runs[r];
                m_graph->Value(static_cast<uint32_t>(p), m_marking.Words(run), run.m_length, run.m_count);
            }
    }
    // Decodes a stored state for the path the search takes, noting its bounds.
    void Decode(const uint8_t* bytes, size_t length) {
        if (m_scalar != nullptr) {
            m_scalar->Start(bytes, length);
            NoteBounds(m_scalar->Tokens().data());
            const uint32_t* const values = m_scalar->Values();
            for (size_t p = 0; p < m_valueKind.size(); ++p)
                NoteValues(p, m_scalar->FirstRun(p), m_scalar->FirstRun(p + 1),
                           [values](uint32_t r) { return values[r]; });
        } else {
            m_codec.Unpack(bytes, length, m_marking);
            NoteBounds(m_marking.m_tokens.data());
            NoteValues(m_marking);
        }
        if (m_graph != nullptr) NoteMostOfValues();
    }
    void NoteBoundsOf(const StateTable& table, uint32_t number) {
        size_t length = 0;
        const uint8_t* bytes = table.Get(number, length);
        Decode(bytes, length);
    }

    // The modes of every transition in a marking, for the walk and the path.
    size_t CountModes(const UnpackedState& marking) {
        m_task = Task::Count;
        m_counted = 0;
        m_finder.Start(marking);
        for (size_t t = 0; t < g_transitions.size(); ++t) m_finder.Modes(t, *this);
        return m_counted;
    }
    void PickMode(const UnpackedState& marking, uint64_t pick) {
        m_task = Task::Pick;
        m_counted = 0;
        m_pick = pick;
        m_finder.Start(marking);
        for (size_t t = 0; t < g_transitions.size(); ++t) m_finder.Modes(t, *this);
    }
    // Fires each mode of the marking, in the search's order, until `visit`
    // says stop; the modes visited.
    size_t EachMode(const UnpackedState& marking, const ModeVisit& visit) {
        m_task = Task::Each;
        m_counted = 0;
        m_found = false;
        m_visit = &visit;
        m_finder.Start(marking);
        for (size_t t = 0; t < g_transitions.size() && !m_found; ++t) m_finder.Modes(t, *this);
        m_visit = nullptr;
        return m_counted;
    }

    // EachMode, noting which transitions had a mode, then `look` is shown
    // the marking as the questions read it.
    size_t EachModeAndLook(const ModeVisit& visit, const StateLook& look) {
        std::fill(m_enabled.begin(), m_enabled.end(), 0);
        const ModeVisit noting = [&](const FiredMode& mode) {
            m_enabled[mode.m_transition] = 1;
            return visit(mode);
        };
        const size_t modes = EachMode(m_marking, noting);
        m_dead = modes == 0;
        if (look) look(View(*this));
        return modes;
    }

    size_t m_index;
    // The fast path for nets of one-word tokens, when the search uses it.
    std::unique_ptr<ScalarSuccessors> m_scalar;
    StateCodec m_codec;
    ModeFinder m_finder;
    const std::vector<PlaceShape>& m_shapes;
    UnpackedState m_marking;
    const std::vector<std::string>* m_names = nullptr;
    std::string m_line;
    std::vector<uint8_t> m_picked;

    uint64_t m_arcs = 0;
    uint64_t m_terminal = 0;
    uint64_t m_expanded = 0;  // the states whose every mode was fired
    std::vector<uint64_t> m_least;
    std::vector<uint64_t> m_most;
    uint64_t m_leastTotal = UINT64_MAX;  // tokens in a whole marking
    uint64_t m_mostTotal = 0;
    std::vector<uint32_t> m_firstAlternative;  // FirstAlternatives()
    std::vector<uint8_t> m_fired;  // per alternative; not bits, set at every state
    std::vector<uint8_t> m_valueKind;  // per place: a ValueKind
    std::vector<int64_t> m_leastValue;  // per place: INT64_MAX while it held no value
    std::vector<int64_t> m_mostValue;
    std::vector<ShownState> m_shown;
    uint64_t m_acceptedEnds = 0;  // of the terminal states
    // The questions: this worker's asker, each one's kind, and what it
    // found: its witnesses of Always and Find questions it answered first,
    // and the least and most values of the Bound ones over its states.
    std::unique_ptr<QuestionAsker> m_asker;
    bool m_acceptAsked = false;
    std::vector<QuestionKind> m_kinds;
    std::vector<QuestionAnswer> m_answers;
    Deadline m_deadline;  // the search's time limit, polled once per state and per mode
    std::unique_ptr<GraphLog> m_graph;  // with the graph kept
    uint32_t m_arcTransition = 0;  // whose modes are being fired
    std::vector<uint32_t> m_pendingTransition;  // per successor of the batch, once its transition's modes are done

private:
    // The state just expanded as the questions read it, on either path.
    class View final : public StateView {
    public:
        explicit View(const Worker& worker) : m_worker(worker) {}
        uint32_t Tokens(size_t place) const override {
            return m_worker.m_scalar != nullptr ? m_worker.m_scalar->Tokens()[place] : m_worker.m_marking.m_tokens[place];
        }
        uint32_t Runs(size_t place) const override {
            if (const ScalarSuccessors* scalar = m_worker.m_scalar.get()) return scalar->FirstRun(place + 1) - scalar->FirstRun(place);
            return m_worker.m_marking.m_firstRun[place + 1] - m_worker.m_marking.m_firstRun[place];
        }
        const uint32_t* Value(size_t place, uint32_t run, uint32_t& length) const override {
            if (const ScalarSuccessors* scalar = m_worker.m_scalar.get()) {
                length = 1;
                return scalar->Values() + scalar->FirstRun(place) + run;
            }
            const UnpackedState& marking = m_worker.m_marking;
            const ValueRun& at = marking.m_runs[marking.m_firstRun[place] + run];
            length = at.m_length;
            return marking.Words(at);
        }
        uint32_t Count(size_t place, uint32_t run) const override {
            if (const ScalarSuccessors* scalar = m_worker.m_scalar.get())
                return scalar->Counts()[scalar->FirstRun(place) + run];
            const UnpackedState& marking = m_worker.m_marking;
            return marking.m_runs[marking.m_firstRun[place] + run].m_count;
        }
        bool Enabled(size_t transition) const override { return m_worker.m_enabled[transition] != 0; }
        bool Dead() const override { return m_worker.m_dead; }

    private:
        const Worker& m_worker;
    };

    // Keeps a witness's bytes, charging what its buffer grew by.
    void Keep(Witness& witness, uint32_t number, uint32_t depth, const uint8_t* bytes, size_t length) {
        const size_t before = ::HeldBytes(witness.m_bytes);
        witness.m_number = number;
        witness.m_depth = depth;
        witness.m_bytes.assign(bytes, bytes + length);
        m_answerBytes += ::HeldBytes(witness.m_bytes) - before;
    }

    // Asks each open question of the state just expanded. An Always or Find
    // question is answered by the first worker to find its witness: every
    // state of the levels before was asked, so any of this level is a
    // shallowest one.
    void Ask(uint32_t number, Team& team, const uint8_t* bytes, size_t length) {
        const View view(*this);
        const uint32_t depth = team.m_level;
        for (size_t q = 0; q < m_kinds.size(); ++q) {
            QuestionAnswer& answer = m_answers[q];
            if (m_kinds[q] == QuestionKind::Bound) {
                const int64_t value = m_asker->Value(q, view);
                if (!answer.m_answered || value < answer.m_least) {
                    answer.m_least = value;
                    Keep(answer.m_leastWitness, number, depth, bytes, length);
                }
                if (!answer.m_answered || value > answer.m_most) {
                    answer.m_most = value;
                    Keep(answer.m_mostWitness, number, depth, bytes, length);
                }
                answer.m_answered = true;
                continue;
            }
            // Answered by the product search, or on the kept graph after the search.
            if (m_kinds[q] == QuestionKind::Ltl || m_kinds[q] == QuestionKind::Ctl) continue;
            if (team.m_answered[q].load(std::memory_order_relaxed)) continue;
            if (m_asker->Holds(q, view) == (m_kinds[q] == QuestionKind::Always)) continue;
            bool open = false;
            if (!team.m_answered[q].compare_exchange_strong(open, true)) continue;
            answer.m_answered = true;
            Keep(answer.m_witness, number, depth, bytes, length);
            if (team.m_open.fetch_sub(1) == 1 && team.m_stopWhenAnswered) team.Stop(SearchStop::Answered);
        }
    }

    // Fires every mode of the state being expanded; the number of modes.
    // With kEnabled, notes which transitions had one, for the questions.
    template <bool kEnabled>
    size_t FireModes(Team& team) {
        size_t modes = 0;
        for (size_t t = 0; t < g_transitions.size() && !team.m_stop.load(std::memory_order_relaxed); ++t) {
            m_arcTransition = static_cast<uint32_t>(t);
            const size_t n = m_scalar != nullptr ? m_scalar->Modes(t, *this) : m_finder.Modes(t, *this);
            // The successors' transition, for the arcs kept: those a batch
            // handed over mid-way (HandOver) get m_arcTransition.
            if (m_graph != nullptr) m_pendingTransition.resize(m_pending.size(), static_cast<uint32_t>(t));
            // A transition of no alternatives has no modes, and no entry.
            if (n > 0) {
                const size_t alternative =
                    m_scalar != nullptr ? m_scalar->ModesAlternative() : m_finder.ModesAlternative();
                m_fired[m_firstAlternative[t] + alternative] = 1;
            }
            if constexpr (kEnabled) m_enabled[t] = n > 0;
            modes += n;
        }
        return modes;
    }

    // A terminal state, or any state when questions are asked: out of
    // Expand's line, which the plain search keeps short.
    [[gnu::noinline]] void Expanded(uint32_t number, Team& team, const uint8_t* bytes, size_t length, bool dead) {
        m_dead = dead;
        if (dead) {
            ++m_terminal;
            const bool accepted = m_acceptAsked && m_asker->Accepted(View(*this));
            m_acceptedEnds += accepted;
            Consider(number, team.m_level, bytes, length, team.m_options->m_show, accepted);
        }
        if (m_asker != nullptr) Ask(number, team, bytes, length);
    }

    void VisitInSearch(const AlternativePlan& plan) {
        Team& team = *m_team;
        // A state of very many modes is left half-way at the time limit or
        // a signal (which stops without a reason), by any worker's poll.
        if (team.m_stop.load(std::memory_order_relaxed)) {
            const int reason = team.m_reason.load(std::memory_order_relaxed);
            if (reason == 0 || reason == static_cast<int>(SearchStop::TimeLimit)) throw SearchStopped{};
            return;
        }
        if (m_deadline.Tick()) [[unlikely]] {
            team.Stop(SearchStop::TimeLimit);
            throw SearchStopped{};
        }
        Fire(plan);
        Add(m_packedLength);
    }

    bool HandOver() override {
        if (m_deadline.Tick(static_cast<uint32_t>(m_pending.size()))) [[unlikely]]
            m_team->Stop(SearchStop::TimeLimit);
        Flush(*m_team);
        return !m_team->m_stop.load(std::memory_order_relaxed);
    }

    void Flush(Team& team) {
        HashLast();
        if (m_graph != nullptr)
            FlushPending<true>(team);
        else
            FlushPending<false>(team);
        ClearBatch();
        m_pendingTransition.clear();
    }
    // With the arcs kept, each successor's number, new or known, is the end
    // of an arc of the transition being fired.
    template <bool kKeepArcs>
    void FlushPending(Team& team) {
        for (size_t i = 0; i < m_pending.size(); ++i) {
            const Pending& next = m_pending[i];
            if (team.m_stop.load(std::memory_order_relaxed)) break;
            const uint8_t* bytes = m_pendingBytes.data() + next.m_offset;
            if (team.m_keeper != nullptr && !kKeepArcs &&
                !team.m_keeper->Keep(m_index, bytes, next.m_length, next.m_hash, m_from)) {
                ++m_arcs;  // to a state another process owns
                continue;
            }
            const StateTable::Outcome outcome =
                kKeepArcs ? team.m_table->InsertNumbered(m_index, bytes, next.m_length, next.m_hash, m_from)
                          : team.m_table->Insert(m_index, bytes, next.m_length, next.m_hash, m_from);
            switch (outcome) {
            case StateTable::Outcome::Added:
            case StateTable::Outcome::Known: break;
            case StateTable::Outcome::Full: team.Stop(SearchStop::StateLimit); continue;
            case StateTable::Outcome::NoMemory: team.StopForMemory(MemoryUser::Table); continue;
            }
            ++m_arcs;
            if (kKeepArcs)
                m_graph->AddArc(m_from, team.m_table->Added(m_index),
                                i < m_pendingTransition.size() ? m_pendingTransition[i] : m_arcTransition);
        }
    }

    // The successor: the marking less the taken tokens plus the added ones,
    // place by place, packed at the end of the pending bytes (where
    // VisitInSearch keeps it); the places the alternative cannot change are
    // copied as they are.
    void Pack(const AlternativePlan& plan) {
        const UnpackedState& marking = m_marking;
        const uint32_t* const taken = m_finder.Taken().data();
        // The parent's bytes, a changed place's growth and the added tokens;
        // a place that leaves a mask form gets more below.
        size_t room =
            StateCodec::SuccessorRoom(marking.m_packed.size(), plan.m_changedPlaces.size(), m_addList.size(), m_addWords.size());
        uint8_t* begin = Room(room);
        NibbleWriter out(begin);
        const uint8_t* const parent = marking.m_packed.data();
        size_t next = 0;  // the first place not packed yet
        size_t added = 0;
        for (size_t c = 0; c < plan.m_changedPlaces.size(); ++c) {
            const int32_t changed = plan.m_changedPlaces[c];
            const size_t p = static_cast<size_t>(changed);
            out.Copy(parent + marking.m_placeStart[next], marking.m_placeStart[p] - marking.m_placeStart[next]);
            next = p + 1;
            const uint32_t first = marking.m_firstRun[p];
            const uint32_t last = marking.m_firstRun[p + 1];
            size_t addEnd = added;
            while (addEnd < m_addList.size() && m_addList[addEnd].m_place == changed) ++addEnd;
            switch (m_shapes[p].m_shape) {
            case ValueShape::Empty: break;
            case ValueShape::Scalar: {
                // One word a value: the runs less the taken tokens merged
                // with the added values.
                const uint32_t* const words = marking.m_words.data();
                const ValueRun* const runs = marking.m_runs.data();
                const uint32_t* const values = m_addWords.data() + (addEnd > added ? m_addList[added].m_offset : 0);
                const size_t adds = addEnd - added;
                const size_t more = adds == 0 ? 0
                                              : StateCodec::LeavingMaskRoom(parent[marking.m_placeStart[p]], values[adds - 1],
                                                                            last - first, marking.m_tokens[p]);
                if (more != 0) {
                    // Between places the writer holds nothing: it moves with the room.
                    const size_t at = static_cast<size_t>(out.Out() - begin);
                    room += more;
                    begin = Room(room);
                    out = NibbleWriter(begin + at);
                }
                if (m_mergeValues.size() < last - first + adds) {
                    m_mergeValues.resize(last - first + adds);
                    m_mergeCounts.resize(last - first + adds);
                }
                MergeScalarPlace(
                    out, p, last - first, [&](size_t i) { return words[runs[first + i].m_offset]; },
                    [&](size_t i) { return runs[first + i].m_count - taken[first + i]; }, adds,
                    [values](size_t i) { return values[i]; }, m_mergeValues.data(), m_mergeCounts.data());
                break;
            }
            default: MergePlace(out, p, first, last, added, addEnd); break;
            }
            added = addEnd;
        }
        out.Copy(parent + marking.m_placeStart[next], marking.m_placeStart[m_shapes.size()] - marking.m_placeStart[next]);
        m_packedLength = static_cast<size_t>(out.Out() - begin);
    }
    const uint8_t* Packed() const { return m_pendingBytes.data() + m_pendingUsed; }

    // A place of records or arrays: its runs less the taken tokens merged
    // with the added ones, equal values joined.
    void MergePlace(NibbleWriter& out, size_t p, uint32_t r, uint32_t last, size_t added, size_t addEnd) {
        const UnpackedState& marking = m_marking;
        const std::vector<uint32_t>& taken = m_finder.Taken();
        // The runs' counts are at most kMaxPlaceTokens: with as few added, no sum wraps.
        if (addEnd - added > kMaxPlaceTokens) throw PlaceTokenLimit{p};
        m_mergeWords.clear();
        m_mergeRuns.clear();
        auto push = [&](const uint32_t* words, uint32_t length, uint32_t n) {
            if (n == 0) return;
            if (!m_mergeRuns.empty()) {
                ValueRun& back = m_mergeRuns.back();
                if (CompareValues(m_mergeWords.data() + back.m_offset, back.m_length, words, length) == 0) {
                    back.m_count += n;
                    return;
                }
            }
            ValueRun run{static_cast<uint32_t>(m_mergeWords.size()), length, n};
            m_mergeWords.insert(m_mergeWords.end(), words, words + length);
            m_mergeRuns.push_back(run);
        };
        while (r < last || added < addEnd) {
            if (r < last) {
                const ValueRun& run = marking.m_runs[r];
                if (added == addEnd || CompareValues(marking.Words(run), run.m_length,
                                                     m_addWords.data() + m_addList[added].m_offset,
                                                     m_addList[added].m_length) <= 0) {
                    push(marking.Words(run), run.m_length, run.m_count - taken[r]);
                    ++r;
                    continue;
                }
            }
            const Added& entry = m_addList[added++];
            push(m_addWords.data() + entry.m_offset, entry.m_length, 1);
        }
        m_codec.AddPlace(out, p, m_mergeWords.data(), m_mergeRuns.data(), m_mergeRuns.size());
    }
    void Consider(uint32_t number, uint32_t depth, const uint8_t* bytes, size_t length, size_t show, bool accepted) {
        if (show == 0) return;
        ShownState state;
        state.m_number = number;
        state.m_depth = depth;
        state.m_accepted = accepted;
        if (m_shown.size() == show) {
            const ShownState& worst = m_shown.back();
            if (accepted && !worst.m_accepted) return;
            if (accepted == worst.m_accepted && depth > worst.m_depth) return;
            state.m_bytes.assign(bytes, bytes + length);
            if (!Earlier(state, worst)) return;
            m_shownBytes -= ::HeldBytes(m_shown.back().m_bytes);
            m_shown.pop_back();
        } else {
            state.m_bytes.assign(bytes, bytes + length);
        }
        m_shownBytes += ::HeldBytes(state.m_bytes);
        m_shown.insert(std::upper_bound(m_shown.begin(), m_shown.end(), state, Earlier), std::move(state));
    }

    Task m_task = Task::Search;
    Team* m_team = nullptr;
    uint32_t m_from = 0;
    uint64_t m_counted = 0;
    uint64_t m_pick = 0;
    bool m_found = false;
    const ModeVisit* m_visit = nullptr;
    std::vector<std::pair<int32_t, Token*>> m_added;
    std::vector<uint32_t> m_addWords;
    std::vector<uint32_t> m_sortedWords;
    std::vector<Added> m_addList;
    std::vector<uint32_t> m_slots;
    std::vector<uint64_t> m_wordsAdded;
    std::vector<uint32_t> m_mergeWords;
    std::vector<uint32_t> m_mergeValues;
    std::vector<uint32_t> m_mergeCounts;
    std::vector<ValueRun> m_mergeRuns;
    size_t m_packedLength = 0;

    // States expanded between two counts of the buffers (ChargeHeld): often
    // enough that what grows with the firings is soon charged, rarely
    // enough to cost nothing beside the states.
    static constexpr uint32_t kRecountStates = 1024;
    size_t m_countedLength = 0;  // the longest state expanded when they were last counted
    size_t m_shownBytes = 0;     // of the states in m_shown
    size_t m_answerBytes = 0;    // of the witnesses in m_answers
    std::vector<uint8_t> m_enabled;  // per transition: it had modes in the state being expanded
    bool m_dead = false;             // and it had none at all
    uint32_t m_sinceCount = 0;

public:
    size_t m_heldCharged = 0;   // of the budget, for the buffers
    size_t m_stackCharged = 0;  // and for the thread's stack
};

Explorer::Explorer()
    : m_shapes(PlaceShapes()), m_plan(MakeNetPlan(m_shapes)), m_scalarNet(ScalarNet::Make(m_plan, m_shapes)) {
    UnpackedState marking;
    try {
        StateOfPlaces(m_shapes, marking);
        m_initial = StateCodec(m_shapes).Pack(marking);
    } catch (const PlaceTokenLimit& full) {
        // No state to start from: the search and the walk stop at once.
        m_initialFull = static_cast<int64_t>(full.m_place);
    }
}

Explorer::~Explorer() = default;

void Explorer::Unpack(const std::vector<uint8_t>& bytes, UnpackedState& marking) const {
    StateCodec codec(m_shapes);
    codec.Unpack(bytes.data(), bytes.size(), marking);
}

namespace {

void ShowProgress(Team& team, uint64_t done) {
    const auto now = std::chrono::steady_clock::now();
    if (now - team.m_lastProgress < std::chrono::seconds(1)) return;
    team.m_lastProgress = now;
    const double seconds = std::chrono::duration<double>(now - team.m_start).count();
    const uint64_t states = team.m_table->Size();
    // A Bound question stays open to the end of the search.
    std::string open;
    if (team.m_questions != nullptr && team.m_questions->Size() > 0) {
        const size_t asked = team.m_questions->Size();
        open = ", " + std::to_string(team.m_open.load(std::memory_order_relaxed) + team.m_bounds) + " of " +
               std::to_string(asked) + (asked == 1 ? " property open" : " properties open");
    }
    std::fprintf(stderr, "\r%llu states, %llu queued, %.0f states/s%s\033[K",
                 static_cast<unsigned long long>(states),
                 static_cast<unsigned long long>(states > done ? states - done : 0),
                 seconds > 0 ? static_cast<double>(states) / seconds : 0.0, open.c_str());
    std::fflush(stderr);
    team.m_progressShown = true;
}

// What every process answered by the end of a level: a question another
// answered is not asked here again. The witness stays that of whichever
// process answered it (distributed/ picks one of them).
void AgreeAnswers(Team& team, SearchPartner& partner) {
    for (size_t q = 0; q < team.m_agreed.size(); ++q) team.m_agreed[q] = team.m_answered[q].load() ? 1 : 0;
    partner.AgreeAnswers(team.m_agreed);
    for (size_t q = 0; q < team.m_agreed.size(); ++q)
        if (team.m_agreed[q] != 0 && !team.m_answered[q].exchange(true)) team.m_open.fetch_sub(1);
    if (team.m_stopWhenAgreed && team.m_open.load() == 0) team.Stop(SearchStop::Answered);
}

// Each question's answer from the workers': of an Always or Find question
// the one worker's that answered it; of a Bound question the least and the
// most value, each with the shallowest state found to take it.
std::vector<QuestionAnswer> MergeAnswers(std::vector<std::unique_ptr<Worker>>& workers) {
    std::vector<QuestionAnswer> answers(workers[0]->m_kinds.size());
    auto before = [](const Witness& a, const Witness& b) {
        return a.m_depth != b.m_depth ? a.m_depth < b.m_depth : a.m_number < b.m_number;
    };
    for (size_t q = 0; q < answers.size(); ++q) {
        QuestionAnswer& answer = answers[q];
        for (const auto& worker : workers) {
            QuestionAnswer& found = worker->m_answers[q];
            if (!found.m_answered) continue;
            if (worker->m_kinds[q] != QuestionKind::Bound) {
                answer = std::move(found);
                break;
            }
            if (!answer.m_answered || found.m_least < answer.m_least ||
                (found.m_least == answer.m_least && before(found.m_leastWitness, answer.m_leastWitness))) {
                answer.m_least = found.m_least;
                answer.m_leastWitness = std::move(found.m_leastWitness);
            }
            if (!answer.m_answered || found.m_most > answer.m_most ||
                (found.m_most == answer.m_most && before(found.m_mostWitness, answer.m_mostWitness))) {
                answer.m_most = found.m_most;
                answer.m_mostWitness = std::move(found.m_mostWitness);
            }
            answer.m_answered = true;
        }
    }
    return answers;
}

}  // namespace

SearchResult Explorer::Search(const SearchOptions& options) {
    // Its tokens would be worker 0's on this thread.
    m_replay.reset();
    const size_t asked = options.m_keepArcs ? 1 : std::max<size_t>(options.m_threads, 1);
    const std::vector<std::string> names = VariableNames();
    m_table.reset();
    LimitArenas(asked);

    // The workers, each charged for its buffers and its thread's stack, as
    // many as were asked for while they take at most a share of the budget
    // left: however many threads, the states have the rest. The first runs
    // on this thread, and is there even when the budget is out.
    std::vector<std::unique_ptr<Worker>> workers;
    const size_t budget = MemoryBudget();
    const size_t left = budget > MemoryCharged() ? budget - MemoryCharged() : 0;
    size_t reserved = 0;
    for (size_t w = 0; w < asked; ++w) {
        std::unique_ptr<Worker> worker;
        try {
            worker = std::make_unique<Worker>(w, m_shapes, m_plan);
            worker->m_names = &names;
            if (m_scalarNet != nullptr && !options.m_generalPath)
                worker->m_scalar = std::make_unique<ScalarSuccessors>(*m_scalarNet);
            if (options.m_keepGraph) {
                worker->m_graph = std::make_unique<GraphLog>();
                worker->m_graph->SmallPlaces(static_cast<uint32_t>(m_shapes.size()));
            }
        } catch (const std::bad_alloc&) {
            if (w == 0) throw;
            break;
        }
        const size_t held = worker->HeldBytes();
        const size_t stack = w == 0 ? 0 : kWorkerStackBytes;
        const bool fits = reserved + held + stack <= left / kWorkersShare && TryChargeMemory(held + stack);
        if (w > 0 && !fits) break;
        // The first one uncharged is charged at its first count (ChargeHeld),
        // which stops the search if the budget cannot take it.
        if (fits) {
            worker->m_heldCharged = held;
            worker->m_stackCharged = stack;
            reserved += held + stack;
        }
        workers.push_back(std::move(worker));
    }
    const size_t threads = workers.size();
    // A compact search that answers questions keeps each state's parent and
    // hash, for the witnesses' paths.
    m_table = std::make_unique<StateTable>(threads, std::max<uint64_t>(options.m_maxStates, 1), options.m_compact,
                                           options.m_keepGraph, options.m_compact && options.m_questions != nullptr);
    std::shared_ptr<KeptGraph> graph;
    if (options.m_keepGraph) {
        graph = std::make_shared<KeptGraph>();
        graph->m_levelStart.push_back(0);
    }

    Team team;
    team.m_table = m_table.get();
    team.m_options = &options;
    if (options.m_partner != nullptr && !options.m_partner->OwnsAll()) team.m_keeper = options.m_partner;
    const StateQuestions* const questions = options.m_questions;
    if (questions != nullptr) {
        team.m_questions = questions;
        team.m_answered = std::make_unique<std::atomic<bool>[]>(questions->Size());
        std::vector<QuestionKind> kinds;
        for (size_t q = 0; q < questions->Size(); ++q) {
            kinds.push_back(questions->Kind(q));
            // The product search answers the temporal ones (explore/product_search.h).
            if (kinds.back() == QuestionKind::Bound) ++team.m_bounds;
            else if (kinds.back() != QuestionKind::Ltl) team.m_open.fetch_add(1, std::memory_order_relaxed);
        }
        const bool stop = team.m_bounds == 0 && !options.m_complete && team.m_open.load() > 0;
        team.m_stopWhenAnswered = stop && options.m_partner == nullptr;
        team.m_stopWhenAgreed = stop && options.m_partner != nullptr;
        team.m_agreed.resize(questions->Size());
        for (auto& worker : workers) {
            worker->m_asker = questions->MakeAsker();
            worker->m_acceptAsked = questions->HasAccept();
            worker->m_kinds = kinds;
            worker->m_answers.assign(kinds.size(), QuestionAnswer{});
        }
    }
    if (graph != nullptr) team.m_levelStart = &graph->m_levelStart;
    team.m_start = std::chrono::steady_clock::now();
    team.m_lastProgress = team.m_start;
    std::optional<InterruptScope> signals;
    if (options.m_catchSignals) signals.emplace(team.m_stop);
    if (m_initialFull >= 0) {
        team.Stop(SearchStop::PlaceTokens);
        team.m_fullPlace = static_cast<size_t>(m_initialFull);
    } else if (options.m_partner == nullptr || options.m_partner->Owns(HashState(m_initial.data(), m_initial.size()))) {
        UnpackedState initial;
        Unpack(m_initial, initial);
        workers[0]->NoteBounds(initial.m_tokens.data());
        workers[0]->NoteValues(initial);
        m_table->Begin(0);
        if (m_table->Insert(0, m_initial.data(), m_initial.size(), HashState(m_initial.data(), m_initial.size()), 0) !=
            StateTable::Outcome::Added)
            team.StopForMemory(MemoryUser::Table);
        m_table->End(0);
    }
    team.m_end = m_table->Size();
    // The partners meet at the end of every level, the first too, whoever owns its state.
    team.m_done = team.m_end == 0 && (options.m_partner == nullptr || team.m_reason.load() != 0);

    // A stop the partner agreed on with the other processes.
    auto partnerStop = [&](int reason) {
        if (reason == static_cast<int>(SearchStop::Memory)) team.StopForMemory(MemoryUser::Table);
        else team.Stop(static_cast<SearchStop>(reason));
    };
    // The workers take the frontier from `begin` to the table's end in chunks.
    auto shareFrom = [&](uint64_t begin) {
        team.m_next.store(begin);
        team.m_chunk = std::clamp<uint64_t>((team.m_end - begin) / (threads * 16), 1, 256);
    };
    auto nextLevel = [&]() noexcept {
        if (options.m_partner != nullptr && questions != nullptr) AgreeAnswers(team, *options.m_partner);
        // Only a signal sets the flag without a reason. Read once: a signal
        // that comes later in this call stops the next level, with its
        // reason, not this one without one.
        bool stopped = team.m_stop.load();
        if (stopped && team.m_reason.load() == 0) team.Stop(SearchStop::Interrupted);
        const uint64_t begin = team.m_end;
        // The level's new states on every process, when there are others.
        uint64_t found = 0;
        if (options.m_partner != nullptr) {
            int reason = team.m_reason.load();
            found = options.m_partner->EndLevel(*m_table, begin, reason);
            if (reason != 0) {
                partnerStop(reason);
                stopped = true;
            }
        }
        team.m_end = m_table->Size();
        if (options.m_partner != nullptr ? found > 0 : team.m_end > begin) {
            ++team.m_depth;
            if (team.m_levelStart != nullptr) {
                try {
                    team.m_levelStart->push_back(begin);
                } catch (const std::bad_alloc&) {
                    team.StopForMemory(MemoryUser::Worker);
                }
            }
        }
        if (!stopped) {
            ++team.m_level;
            team.m_levelBegin = begin;
            m_table->Release(static_cast<uint32_t>(begin));
        } else {
            // A stopped search keeps the states it did not expand, for their bounds.
            team.m_left.store(team.m_levelBegin);
        }
        shareFrom(begin);
        team.m_done = stopped || (options.m_partner != nullptr ? found == 0 : begin == team.m_end);
        team.m_lookAhead = !team.m_done && options.m_partner != nullptr && options.m_partner->LooksAhead(found);
    };

    // The partner expands the frontier and the levels after it at once, on
    // worker 0's thread (the others wait for the next round), and the search
    // goes on from the frontier it leaves, those levels deeper.
    class Ahead final : public LevelExpander {
    public:
        Ahead(Worker& worker, const StateTable& table, size_t show) : m_worker(worker), m_table(table), m_show(show) {}
        size_t Expand(const uint8_t* bytes, size_t length, const ModeVisit& visit) override {
            return m_worker.ExpandAhead(bytes, length, visit);
        }
        void Expanded(uint64_t states, uint64_t arcs) override {
            m_worker.m_expanded += states;
            m_worker.m_arcs += arcs;
        }
        void Fired(size_t transition, size_t alternative) override {
            m_worker.m_fired[m_worker.m_firstAlternative[transition] + alternative] = 1;
        }
        void Terminal(uint32_t number, uint32_t depth) override { m_worker.TerminalAhead(m_table, number, depth, m_show); }

    private:
        Worker& m_worker;
        const StateTable& m_table;
        size_t m_show;
    };
    auto lookAhead = [&](Worker& worker) {
        team.m_lookAhead = false;
        Ahead expander(worker, *m_table, options.m_show);
        const LevelsAhead ahead = options.m_partner->LookAhead(*m_table, team.m_next.load(), team.m_level, expander);
        if (ahead.m_levels == 0) return;
        team.m_depth = std::max(team.m_depth, team.m_level + ahead.m_deepest);
        team.m_level += ahead.m_levels;
        const uint64_t begin = ahead.m_frontier;
        team.m_levelBegin = begin;
        team.m_end = m_table->Size();
        shareFrom(begin);
        bool stopped = false;
        if (ahead.m_reason != 0) {
            partnerStop(ahead.m_reason);
            team.m_left.store(begin);
            stopped = true;
        } else {
            m_table->Release(static_cast<uint32_t>(begin));
        }
        team.m_done = stopped || ahead.m_found == 0;
        team.m_lookAhead = !team.m_done && options.m_partner->LooksAhead(ahead.m_found);
    };
    std::barrier barrier(static_cast<std::ptrdiff_t>(threads), nextLevel);

    // Expands the states of the level from m_next on, a chunk at a time
    // taken with the others, until it ends or the search stops. A firing or
    // the worker's buffers past the budget, or a place past its tokens, stop
    // the search as the table does.
    uint64_t sinceCheck = 0;
    auto expandLevel = [&](Worker& worker, size_t w) {
        SearchPartner* const poller =
            team.m_keeper != nullptr && team.m_keeper->Polls(w) ? team.m_keeper : nullptr;
        uint32_t sincePoll = 0;
        try {
            for (;;) {
                const uint64_t start = team.m_next.fetch_add(team.m_chunk, std::memory_order_relaxed);
                if (start >= team.m_end) break;
                const uint64_t stop = std::min(start + team.m_chunk, team.m_end);
                for (uint64_t n = start; n < stop && !team.m_stop.load(std::memory_order_relaxed); ++n) {
                    worker.Expand(static_cast<uint32_t>(n), team);
                    if (worker.m_deadline.Tick()) [[unlikely]] team.Stop(SearchStop::TimeLimit);
                    if (poller != nullptr && ++sincePoll == kPollStates) {
                        sincePoll = 0;
                        poller->Poll(*m_table, w);
                    }
                    if (w == 0 && options.m_progress && ++sinceCheck == 64) {
                        sinceCheck = 0;
                        ShowProgress(team, n);
                    }
                }
                if (team.m_stop.load(std::memory_order_relaxed)) break;
            }
        } catch (const std::bad_alloc&) {
            worker.Clean();
            team.StopForMemory(MemoryUser::Worker);
        } catch (const PlaceTokenLimit& full) {
            worker.Clean();
            if (team.Stop(SearchStop::PlaceTokens)) team.m_fullPlace = full.m_place;
        } catch (const SearchStopped&) {
            // The time limit or a signal, inside a state's modes.
            worker.Clean();
        }
    };

    // Worker 0 leads: a level too small to share it expands alone, and the
    // others sleep until a level is large enough or the search ends (a
    // meeting of all of them at every level of a deep, narrow state space
    // cost more than the level). Either way a level is done before the next
    // one starts, so that depths and shortest paths are those of one thread.
    auto work = [&](size_t w) {
        Worker& worker = *workers[w];
        if (w != 0) g_tokens.assign(g_varIds.size(), nullptr);
        if (options.m_maxSeconds >= 0) worker.m_deadline.Start(team.m_start, options.m_maxSeconds);
        if (w == 0) {
            while (!team.m_done) {
                if (team.m_lookAhead) {
                    lookAhead(worker);
                    continue;
                }
                const bool alone =
                    threads == 1 || team.m_end - team.m_next.load(std::memory_order_relaxed) < options.m_sharedFrom;
                m_table->SetAlone(alone);
                if (alone) {
                    expandLevel(worker, w);
                    nextLevel();
                    continue;
                }
                team.m_round.fetch_add(1, std::memory_order_release);
                team.m_round.notify_all();
                expandLevel(worker, w);
                barrier.arrive_and_wait();
            }
            team.m_round.fetch_add(1, std::memory_order_release);
            team.m_round.notify_all();
        } else {
            for (uint64_t seen = 0;;) {
                team.m_round.wait(seen, std::memory_order_acquire);
                seen = team.m_round.load(std::memory_order_acquire);
                if (team.m_done) break;
                expandLevel(worker, w);
                barrier.arrive_and_wait();
            }
        }
        // A stopped search: the states it stored but did not expand count
        // for the bounds too, shared out a chunk at a time.
        if (team.m_reason.load() != 0) {
            const uint64_t size = m_table->Size();
            try {
                for (uint64_t start; (start = team.m_left.fetch_add(kBoundsChunk)) < size;)
                    for (uint64_t n = start; n < std::min(start + kBoundsChunk, size); ++n)
                        worker.NoteBoundsOf(*m_table, static_cast<uint32_t>(n));
            } catch (const std::bad_alloc&) {
                // Out of memory for a worker's buffers: the bounds are of the states noted.
            }
        }
        worker.Clean();
        if (w != 0) g_tokens.clear();
    };
    {
        // Each with a stack of the size charged for it, not the default one
        // (often 8 MiB) that many threads would reserve.
        struct Start {
            decltype(work)* m_work;
            size_t m_index;
            pthread_t m_thread;
        };
        std::vector<Start> pool;
        pool.reserve(threads);
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, kWorkerStackBytes);
        for (size_t w = 1; w < threads; ++w) {
            Start& start = pool.emplace_back(Start{&work, w, {}});
            auto run = [](void* argument) -> void* {
                const Start& start = *static_cast<const Start*>(argument);
                (*start.m_work)(start.m_index);
                return nullptr;
            };
            if (pthread_create(&start.m_thread, &attributes, run, &start) != 0) {
                // No room for another thread: the others share its part.
                pool.pop_back();
                barrier.arrive_and_drop();
            }
        }
        pthread_attr_destroy(&attributes);
        work(0);
        for (Start& start : pool) pthread_join(start.m_thread, nullptr);
    }
    if (team.m_progressShown) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }

    SearchResult result;
    result.m_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - team.m_start).count();
    result.m_states = m_table->Size();
    result.m_stop = static_cast<SearchStop>(team.m_reason.load());
    result.m_shortOf = static_cast<MemoryUser>(team.m_shortOf.load());
    result.m_fullPlace = team.m_fullPlace;
    result.m_depth = team.m_depth;
    result.m_least.assign(m_shapes.size(), UINT64_MAX);
    result.m_most.assign(m_shapes.size(), 0);
    result.m_leastValue.assign(m_shapes.size(), INT64_MAX);
    result.m_mostValue.assign(m_shapes.size(), INT64_MIN);
    result.m_fired.clear();
    for (const Transition* transition : g_transitions) result.m_fired.emplace_back(transition->m_alternatives.size(), false);
    for (const auto& worker : workers) {
        result.m_arcs += worker->m_arcs;
        result.m_terminal += worker->m_terminal;
        result.m_accepted += worker->m_acceptedEnds;
        result.m_expanded += worker->m_expanded;
        result.m_leastTotal = std::min(result.m_leastTotal, worker->m_leastTotal);
        result.m_mostTotal = std::max(result.m_mostTotal, worker->m_mostTotal);
        for (size_t p = 0; p < m_shapes.size(); ++p) {
            result.m_least[p] = std::min(result.m_least[p], worker->m_least[p]);
            result.m_most[p] = std::max(result.m_most[p], worker->m_most[p]);
            result.m_leastValue[p] = std::min(result.m_leastValue[p], worker->m_leastValue[p]);
            result.m_mostValue[p] = std::max(result.m_mostValue[p], worker->m_mostValue[p]);
        }
        for (size_t t = 0; t < g_transitions.size(); ++t)
            for (size_t a = 0; a < result.m_fired[t].size(); ++a)
                if (worker->m_fired[worker->m_firstAlternative[t] + a] != 0) result.m_fired[t][a] = true;
        for (ShownState& state : worker->m_shown) result.m_shown.push_back(std::move(state));
    }
    std::sort(result.m_shown.begin(), result.m_shown.end(), Earlier);
    if (questions != nullptr) result.m_answers = MergeAnswers(workers);
    if (result.m_shown.size() > options.m_show) result.m_shown.resize(options.m_show);
    m_table->Finish();
    result.m_storedBytes = m_table->StoredBytes();
    if (graph != nullptr) {
        for (auto& worker : workers) graph->m_logs.push_back(std::move(worker->m_graph));
        graph->m_states = result.m_states;
        graph->m_ready = result.m_stop == SearchStop::None;
        result.m_graph = std::move(graph);
    }
    return result;
}

std::string FiredMode::Line() const { return FiringLine(*g_transitions[m_transition], m_alternative, *m_names); }

size_t Explorer::EachMode(uint32_t number, const ModeVisit& visit) {
    size_t length = 0;
    const uint8_t* bytes = m_table->Get(number, length);
    return EachModeOf(bytes, length, visit);
}

size_t Explorer::EachModeOf(const uint8_t* bytes, size_t length, const ModeVisit& visit) {
    return Expand(bytes, length, visit, nullptr);
}

size_t Explorer::Expand(const uint8_t* bytes, size_t length, const ModeVisit& visit, const StateLook& look) {
    if (m_replay == nullptr) {
        m_names = VariableNames();
        m_replay = std::make_unique<Worker>(0, m_shapes, m_plan);
        m_replay->m_names = &m_names;
    }
    m_replay->m_codec.Unpack(bytes, length, m_replay->m_marking);
    try {
        if (look) return m_replay->EachModeAndLook(visit, look);
        return m_replay->EachMode(m_replay->m_marking, visit);
    } catch (...) {
        // A firing stopped half-way (out of memory, a full place): the
        // worker is left as a search would find it.
        m_replay->Clean();
        throw;
    }
}

// Of a compact table that kept the links: each path found again forward
// from the initial state, a step taking the first successor, in the
// search's order, whose hash has the child's low 32 bits. A path may be
// millions of steps long, so it is followed with one state held at a time.
PathLines Explorer::CompactPaths(const std::vector<uint32_t>& numbers) {
    PathLines paths;
    paths.m_table = m_table.get();
    PathLines::Held<uint32_t> chain;
    for (uint32_t target : numbers) {
        chain.clear();
        for (uint32_t n = target; n != 0; n = m_table->Parent(n)) paths.m_states.push_back(n);
    }
    std::sort(paths.m_states.begin(), paths.m_states.end());
    paths.m_states.erase(std::unique(paths.m_states.begin(), paths.m_states.end()), paths.m_states.end());
    paths.m_start.assign(paths.m_states.size(), 0);
    paths.m_length.assign(paths.m_states.size(), PathLines::kNoLine);
    PathLines::Held<uint8_t> state, next;
    for (uint32_t target : numbers) {
        chain.clear();
        for (uint32_t n = target; n != 0; n = m_table->Parent(n)) chain.push_back(n);
        state.assign(m_initial.begin(), m_initial.end());
        for (size_t i = chain.size(); i-- > 0;) {
            const uint32_t child = chain[i];
            const uint32_t want = m_table->HashLow(child);
            const size_t index = static_cast<size_t>(
                std::lower_bound(paths.m_states.begin(), paths.m_states.end(), child) - paths.m_states.begin());
            const bool unwritten = paths.m_length[index] == PathLines::kNoLine;
            std::string line;
            // No successor has the hash: the path cannot be followed on.
            if (!StepByHash(state.data(), state.size(), want, next, unwritten ? &line : nullptr)) break;
            if (unwritten) {
                paths.m_start[index] = paths.m_text.size();
                paths.m_length[index] = static_cast<uint32_t>(std::min<size_t>(line.size(), PathLines::kNoLine - 1));
                paths.m_text.insert(paths.m_text.end(), line.begin(), line.begin() + paths.m_length[index]);
            }
            state.swap(next);
        }
    }
    return paths;
}

bool Explorer::StepByHash(const uint8_t* bytes, size_t length, uint32_t want,
                          std::vector<uint8_t, BudgetAllocator<uint8_t>>& next, std::string* line) {
    bool found = false;
    EachModeOf(bytes, length, [&](const FiredMode& mode) {
        if (static_cast<uint32_t>(mode.m_hash) != want) return true;
        found = true;
        next.assign(mode.m_bytes, mode.m_bytes + mode.m_length);
        if (line != nullptr) *line = mode.Line();
        return false;
    });
    return found;
}

PathLines Explorer::Paths(const std::vector<uint32_t>& numbers) {
    if (m_table->Compact()) return CompactPaths(numbers);
    PathLines paths;
    paths.m_table = m_table.get();
    // The states on the paths, each once: a walk up the parents stops at the
    // first state another path has brought in.
    {
        const uint64_t size = m_table->Size();
        PathLines::Held<uint64_t> seen((size + 63) / 64, 0);
        for (uint32_t target : numbers) {
            for (uint32_t n = target; n < size && (seen[n / 64] >> (n % 64) & 1) == 0; n = m_table->Parent(n)) {
                seen[n / 64] |= uint64_t{1} << (n % 64);
                paths.m_states.push_back(n);
                if (n == 0) break;
            }
        }
    }
    std::sort(paths.m_states.begin(), paths.m_states.end());
    paths.m_start.assign(paths.m_states.size(), 0);
    paths.m_length.assign(paths.m_states.size(), PathLines::kNoLine);

    // Each parent's modes are fired once, and each successor looked for among
    // its children on the paths, by hash: the first mode to reach a child is
    // its step, as a search of that one path would find it.
    PathLines::Held<uint64_t> children;  // parent << 32 | child
    for (uint32_t n : paths.m_states)
        if (n != 0) children.push_back(uint64_t{m_table->Parent(n)} << 32 | n);
    std::sort(children.begin(), children.end());
    PathLines::Held<uint64_t> wanted;  // the hash of each child of one parent, in the order of `children`
    PathLines::Held<uint32_t> order;   // their indexes in `children`, by hash
    for (size_t first = 0; first < children.size();) {
        const uint32_t parent = static_cast<uint32_t>(children[first] >> 32);
        size_t end = first;
        while (end < children.size() && children[end] >> 32 == parent) ++end;
        wanted.clear();
        order.clear();
        for (size_t c = first; c < end; ++c) {
            size_t length = 0;
            const uint8_t* bytes = m_table->Get(static_cast<uint32_t>(children[c]), length);
            wanted.push_back(HashState(bytes, length));
            order.push_back(static_cast<uint32_t>(c));
        }
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return wanted[a - first] < wanted[b - first]; });
        size_t left = end - first;
        EachMode(parent, [&](const FiredMode& mode) {
            auto at = std::lower_bound(order.begin(), order.end(), mode.m_hash,
                                       [&](uint32_t c, uint64_t hash) { return wanted[c - first] < hash; });
            for (; at != order.end() && wanted[*at - first] == mode.m_hash; ++at) {
                const uint32_t child = static_cast<uint32_t>(children[*at]);
                size_t length = 0;
                const uint8_t* bytes = m_table->Get(child, length);
                if (length != mode.m_length || (length != 0 && std::memcmp(bytes, mode.m_bytes, length) != 0)) continue;
                const size_t index = static_cast<size_t>(
                    std::lower_bound(paths.m_states.begin(), paths.m_states.end(), child) - paths.m_states.begin());
                if (paths.m_length[index] != PathLines::kNoLine) continue;
                const std::string line = mode.Line();
                paths.m_start[index] = paths.m_text.size();
                paths.m_length[index] = static_cast<uint32_t>(std::min<size_t>(line.size(), PathLines::kNoLine - 1));
                paths.m_text.insert(paths.m_text.end(), line.begin(), line.begin() + paths.m_length[index]);
                --left;
            }
            return left > 0;
        });
        first = end;
    }
    return paths;
}

void PathLines::Write(uint32_t number, const std::function<void(const std::string& line)>& line) const {
    Held<uint32_t> chain;
    for (uint32_t n = number; n != 0; n = m_table->Parent(n)) chain.push_back(n);
    // A path may be millions of steps long: its lines go out together, not
    // with a system call each, which took most of the time of a deep search.
    struct Buffered {
        bool m_was = g_flushEachLine;
        Buffered() { g_flushEachLine = false; }
        ~Buffered() { g_flushEachLine = m_was; }
    } buffered;
    std::string text;
    for (size_t i = chain.size(); i-- > 0;) {
        const auto at = std::lower_bound(m_states.begin(), m_states.end(), chain[i]);
        if (at == m_states.end() || *at != chain[i]) break;
        const size_t index = static_cast<size_t>(at - m_states.begin());
        // A step that no mode makes cannot be: the path would end there.
        if (m_length[index] == kNoLine) break;
        text.assign(m_text.data() + m_start[index], m_length[index]);
        line(text);
    }
    FlushLines();
}

bool Explorer::Walk(uint64_t steps, uint64_t seed, bool catchSignals) {
    if (m_initialFull >= 0) {
        WriteLine("Walk: stopped: " + PlaceTokenLimit{static_cast<size_t>(m_initialFull)}.Message());
        return false;
    }
    const std::vector<std::string> names = VariableNames();
    Worker worker(0, m_shapes, m_plan);
    worker.m_names = &names;
    Unpack(m_initial, worker.m_marking);
    uint64_t state = seed;
    auto random = [&state]() {
        // splitmix64: the same seed gives the same run everywhere.
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    std::atomic<bool> interrupted{false};
    std::optional<InterruptScope> signals;
    if (catchSignals) signals.emplace(interrupted);
    bool terminal = false;
    uint64_t taken = 0;
    for (; taken < steps; ++taken) {
        if (interrupted.load(std::memory_order_relaxed)) {
            WriteLine("Walk: interrupted");
            break;
        }
        const uint64_t modes = worker.CountModes(worker.m_marking);
        if (modes == 0) {
            terminal = true;
            break;
        }
        try {
            worker.PickMode(worker.m_marking, random() % modes);
        } catch (const PlaceTokenLimit& full) {
            // The walk ends in the last marking it could make.
            worker.Clean();
            WriteLine("Walk: stopped: " + full.Message());
            break;
        }
        WriteLine(worker.m_line);
        Unpack(worker.m_picked, worker.m_marking);
    }
    if (!terminal) terminal = worker.CountModes(worker.m_marking) == 0;
    for (const std::string& line : MarkingLines(m_shapes, worker.m_marking)) WriteLine(line);
    WriteLine(std::string("Steps: ") + std::to_string(taken));
    WriteLine(terminal ? "Terminal: yes" : "Terminal: no");
    return terminal;
}
