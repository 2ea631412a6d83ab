// The breadth-first search of every state a net can reach, by a team of
// workers sharing one table of visited states, and the random walk over the
// same modes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "explore/modes.h"
#include "explore/questions.h"
#include "explore/scalar_successors.h"
#include "explore/state.h"
#include "explore/state_table.h"
#include "types/budget_allocator.h"

class Worker;
struct KeptGraph;
struct FiredMode;
using ModeVisit = std::function<bool(const FiredMode& mode)>;

// What a search lends its partner to look several levels ahead of a narrow
// frontier (SearchPartner::LookAhead), on worker 0's thread while the other
// workers wait.
class LevelExpander {
public:
    virtual ~LevelExpander() = default;
    // Fires each mode of a packed state as the search does, its successors
    // to `visit`, noting the state's bounds as an expansion does; the
    // modes. Throws what a firing throws (std::bad_alloc, a place past its
    // tokens), the worker left clean.
    virtual size_t Expand(const uint8_t* bytes, size_t length, const ModeVisit& visit) = 0;
    // Counts for the report states expanded ahead: `states` of them with
    // `arcs` successors in all, and an alternative that had a mode.
    virtual void Expanded(uint64_t states, uint64_t arcs) = 0;
    virtual void Fired(size_t transition, size_t alternative) = 0;
    // A state of this process's table, expanded ahead, has no successor.
    virtual void Terminal(uint32_t number, uint32_t depth) = 0;
};

// What a look ahead did. With m_levels 0 nothing changed and the frontier
// expands as usual.
struct LevelsAhead {
    uint32_t m_levels = 0;    // the levels expanded: the new frontier is that many deeper
    uint64_t m_frontier = 0;  // its first state in this process's table (its last is the table's)
    uint64_t m_found = 0;     // its states on every process
    uint32_t m_deepest = 0;   // the most levels past the old frontier of a state added on any process
    int m_reason = 0;         // a SearchStop, the same on every process
};

// A search shared with other processes, each the owner of some states
// (distributed/): it keeps the states this one owns and sends the others to
// their owners, and meets them at the end of every level. Null for a search
// on one machine.
class SearchPartner {
public:
    virtual ~SearchPartner() = default;
    virtual bool Owns(uint64_t hash) const = 0;
    // Whether this process owns the state; if not, the partner takes it for
    // its owner, reached from state `from` (worker `worker`'s, from its
    // thread). May throw std::bad_alloc.
    virtual bool Keep(size_t worker, const uint8_t* bytes, size_t length, uint64_t hash, uint32_t from) = 0;
    // At the end of a level, with no worker in the table: sends what it
    // took, inserts what the others sent (as worker 0) and agrees on the
    // search's course. `reason` is this process's stop (a SearchStop, 0 for
    // none) and becomes that of every process (the greatest); returned are
    // the new states, from `begin` on in each table, of all of them.
    // Catches its own want of memory: the others wait for it.
    virtual uint64_t EndLevel(StateTable& table, uint64_t begin, int& reason) = 0;
    // Now and then while worker `worker` expands a level, outside the
    // table: takes in what the others sent so far, so that the end of the
    // level has only the rest to insert. Catches its own want of memory.
    virtual void Poll(StateTable& table, size_t worker) = 0;
    // Whether Poll may be called from worker `worker`'s thread.
    virtual bool Polls(size_t worker) const = 0;
    // True when this process owns every state (it is alone): then no
    // successor is offered to Keep.
    virtual bool OwnsAll() const = 0;
    // At the end of a level, before EndLevel, when questions are asked:
    // `answered` holds per question whether this process has answered it
    // and becomes whether any has. The search then stops, at the end of a
    // level for every process alike, once all are answered (not in the
    // middle of one, where a process answering the last would stop alone).
    virtual void AgreeAnswers(std::vector<uint8_t>& answered) { (void)answered; }
    // Whether, after a level's end that found `found` new states on every
    // process and no stop, the next levels are looked ahead at once
    // (LookAhead) rather than met one at a time. The same on every process.
    virtual bool LooksAhead(uint64_t found) const { (void)found; return false; }
    // Expands the frontier, the table's states from `begin` on at depth
    // `depth`, and the levels after it, at once, with `expander`; every
    // process calls it together, outside the table.
    virtual LevelsAhead LookAhead(StateTable& table, uint64_t begin, uint32_t depth, LevelExpander& expander) {
        (void)table, (void)begin, (void)depth, (void)expander;
        return {};
    }
};

// A worker that polls its partner does so after this many states: often
// enough that the others' batches do not wait long (each a few hundred
// states), rarely enough that the probe costs nothing beside the states.
constexpr uint32_t kPollStates = 256;

// A level of fewer states is expanded by one worker while the others sleep:
// waking them and meeting them at its end would cost more than the level's
// few thousand expansions (a deep, narrow state space is all such levels).
constexpr uint64_t kSharedLevelStates = 4096;

struct SearchOptions {
    uint64_t m_maxStates = 10'000'000;
    size_t m_threads = 1;
    size_t m_show = 1;          // terminal states to keep, the first by depth and value
    bool m_compact = false;
    bool m_keepArcs = false;    // for the DOT picture: one worker, so that the states are numbered the same at every run
    bool m_progress = false;    // lines on standard error, at most one a second
    bool m_generalPath = false; // no fast path for nets of one-word tokens (for tests)
    uint64_t m_sharedFrom = kSharedLevelStates;  // the least states of a level the workers share (tests lower it)
    double m_maxSeconds = -1;   // from the search's start; negative: no limit
    bool m_catchSignals = false; // SIGINT and SIGTERM stop the search (Interrupted)
    // The modeller's questions, asked of every state expanded; null: none.
    const StateQuestions* m_questions = nullptr;
    bool m_complete = false;    // search every state even when every property is answered
    // Keep every arc and the most tokens of each value per place, for the
    // component pass (explore/components.h); the states' records carry
    // their numbers.
    bool m_keepGraph = false;
    SearchPartner* m_partner = nullptr;  // a search over several processes
};

// PlaceTokens: a state would have had a place of more than kMaxPlaceTokens
// tokens (SearchResult::m_fullPlace). Interrupted: SIGINT or SIGTERM;
// TimeLimit: SearchOptions::m_maxSeconds passed. Answered: every Always and
// Find question was answered, and no Bound question asked.
enum class SearchStop { None, StateLimit, Memory, PlaceTokens, Interrupted, TimeLimit, Answered };

// What passed the memory budget, when that stopped a search.
enum class MemoryUser { Table, Worker };

struct ShownState {
    uint32_t m_number = 0;
    uint32_t m_depth = 0;
    std::vector<uint8_t> m_bytes;
    bool m_accepted = false;  // a proper end (StateQuestions::Accepted), not a deadlock
};

// A state that answers a question: its number, depth and packed bytes.
struct Witness {
    uint32_t m_number = 0;
    uint32_t m_depth = 0;
    std::vector<uint8_t> m_bytes;
};

// Per question, what the search found. Of an Always question m_answered is
// a violation, of a Find one a state that satisfies it, each with its
// shallowest witness; of a Bound question, that some state was expanded,
// with the least and the most value, each with the first state that takes it.
// Of a Ctl question, m_answered is that the check over the kept graph
// was made (explore/ctl_check.h), m_holds its verdict, and m_decider the
// subformula whose value in the initial state decided it, m_deciderHolds
// that value; of an AG that fails there or an EF that holds, m_witness is a
// shallowest state that shows it (m_hasWitness).
struct QuestionAnswer {
    bool m_answered = false;
    Witness m_witness;
    bool m_holds = false;
    uint32_t m_decider = 0;
    bool m_deciderHolds = false;
    bool m_hasWitness = false;
    int64_t m_least = 0;
    int64_t m_most = 0;
    Witness m_leastWitness;
    Witness m_mostWitness;
};

// A mode of a stored state fired again after the search, as the search fired
// it: the packed successor and, while the binding holds, its firing line.
struct FiredMode {
    const uint8_t* m_bytes = nullptr;
    size_t m_length = 0;
    uint64_t m_hash = 0;  // HashState of the bytes
    size_t m_transition = 0;
    size_t m_alternative = 0;
    const std::vector<std::string>* m_names = nullptr;
    std::string Line() const;  // as trace writes it
};
// Called for each mode (ModeVisit, above); false stops the enumeration.
// Shown a state as the questions read it.
using StateLook = std::function<void(const StateView& state)>;

// The firing lines of the paths the search found to some states, made
// together: every state on them has its modes enumerated once, however many
// of the paths go through it. What it holds is charged to the memory budget.
class PathLines {
public:
    // Calls `line` with each firing, from the initial state on, to `number`
    // (one of the states asked for).
    void Write(uint32_t number, const std::function<void(const std::string& line)>& line) const;

private:
    friend class Explorer;
    template <typename T>
    using Held = std::vector<T, BudgetAllocator<T>>;
    const StateTable* m_table = nullptr;
    Held<uint32_t> m_states;  // sorted: the states on the paths
    Held<uint64_t> m_start;   // per state: where the firing that reached it starts in m_text
    Held<uint32_t> m_length;  // and its length; kNoLine for none
    Held<char> m_text;
    static constexpr uint32_t kNoLine = UINT32_MAX;
};

struct SearchResult {
    uint64_t m_states = 0;
    uint64_t m_arcs = 0;
    uint64_t m_terminal = 0;
    uint64_t m_accepted = 0;  // of the terminal states, the proper ends (--accept)
    // The states whose every mode was fired; on one thread, states 0 to
    // m_expanded - 1. All of them when the search is complete.
    uint64_t m_expanded = 0;
    uint32_t m_depth = 0;  // of the deepest state found
    SearchStop m_stop = SearchStop::None;
    MemoryUser m_shortOf = MemoryUser::Table;  // with SearchStop::Memory
    size_t m_fullPlace = 0;  // when stopped for PlaceTokens
    std::vector<uint64_t> m_least;  // per place
    std::vector<uint64_t> m_most;
    // The fewest and the most tokens in a whole marking; UINT64_MAX and 0
    // when no state was decoded.
    uint64_t m_leastTotal = UINT64_MAX;
    uint64_t m_mostTotal = 0;
    // Per place of numbers or enumeration values (one word a token), the
    // least and the most value held (a number as a signed 32-bit one, a
    // constant as its position); INT64_MAX and
    // INT64_MIN for the other places and those that never held a token.
    std::vector<int64_t> m_leastValue;
    std::vector<int64_t> m_mostValue;
    std::vector<std::vector<bool>> m_fired;  // per transition, per alternative
    std::vector<ShownState> m_shown;  // the deadlocks first, then the accepted ends
    std::vector<QuestionAnswer> m_answers;  // per question of SearchOptions::m_questions
    double m_seconds = 0;
    size_t m_storedBytes = 0;       // what the stored states take in the table (StoredBytes)
    std::shared_ptr<KeptGraph> m_graph;  // with SearchOptions::m_keepGraph
    // The check of the Ctl questions after the search: its time (negative:
    // not made), and whether it passed the memory budget.
    double m_ctlSeconds = -1;
    bool m_ctlOutOfMemory = false;
};

// Everything a search or a walk over the assembled net needs; made once.
class Explorer {
public:
    Explorer();
    ~Explorer();
    const std::vector<PlaceShape>& Shapes() const { return m_shapes; }
    const NetPlan& Plan() const { return m_plan; }
    // The search takes the fast path for nets of one-word tokens.
    bool OneWordPath() const { return m_scalarNet != nullptr; }
    // Its net, or null.
    const ScalarNet* OneWordNet() const { return m_scalarNet.get(); }

    SearchResult Search(const SearchOptions& options);
    // After a search that kept the states, or a compact one that kept the
    // links (StateTable::KeepsLinks): the shortest paths to the states.
    PathLines Paths(const std::vector<uint32_t>& numbers);
    // After a search that kept the states: fires each mode of the state in
    // the order the search did; the number of modes visited.
    size_t EachMode(uint32_t number, const ModeVisit& visit);
    // Fires each mode of a packed state in the search's order, as EachMode
    // does, then shows `look` (unless null) the state as the questions
    // read it: a search beside the breadth-first one expands its states so
    // (explore/product_search.h). The number of modes visited.
    size_t Expand(const uint8_t* bytes, size_t length, const ModeVisit& visit, const StateLook& look);
    const std::vector<uint8_t>& Initial() const { return m_initial; }
    // A place of the initial marking past kMaxPlaceTokens, or -1.
    int64_t InitialFull() const { return m_initialFull; }
    // The states as packed bytes (valid after Search, unless compact).
    const StateTable* Table() const { return m_table.get(); }

    // One random run of up to `steps` firings, each line written as the step
    // is taken (a long walk holds none of them); true when it ends in a
    // terminal marking, false when its steps ran out before one.
    // With `catchSignals`, SIGINT and SIGTERM end it early, as its steps
    // running out would.
    bool Walk(uint64_t steps, uint64_t seed, bool catchSignals = false);

    void Unpack(const std::vector<uint8_t>& bytes, UnpackedState& marking) const;
    // EachMode of a packed state that need not be in the table: the paths
    // of a search over several processes go through states held elsewhere.
    size_t EachModeOf(const uint8_t* bytes, size_t length, const ModeVisit& visit);
    // A step of a path kept as its states' hashes (a compact table's): the
    // first successor of the packed state, in the search's order, whose
    // hash has these low 32 bits, into `next`, and its firing's line when
    // `line` is not null. False when no successor has them.
    bool StepByHash(const uint8_t* bytes, size_t length, uint32_t want, std::vector<uint8_t, BudgetAllocator<uint8_t>>& next,
                    std::string* line);

private:
    PathLines CompactPaths(const std::vector<uint32_t>& numbers);
    std::vector<PlaceShape> m_shapes;
    NetPlan m_plan;
    std::unique_ptr<ScalarNet> m_scalarNet;  // null unless the net's tokens are all one word
    std::vector<uint8_t> m_initial;
    int64_t m_initialFull = -1;  // a place of the initial marking past kMaxPlaceTokens
    std::unique_ptr<StateTable> m_table;
    // Fires the modes of stored states after the search (EachMode).
    std::unique_ptr<Worker> m_replay;
    std::vector<std::string> m_names;
};
