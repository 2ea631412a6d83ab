// The breadth-first search of every state a net can reach, by a team of
// workers sharing one table of visited states, and the random walk over the
// same modes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "explore/modes.h"
#include "explore/scalar_successors.h"
#include "explore/state.h"
#include "explore/state_table.h"

struct SearchOptions {
    uint64_t m_maxStates = 10'000'000;
    size_t m_threads = 1;
    size_t m_show = 1;          // terminal states to keep, the first by depth and value
    bool m_compact = false;
    bool m_keepArcs = false;    // for the DOT picture: one worker
    bool m_progress = false;    // lines on standard error, at most one a second
    bool m_generalPath = false; // no fast path for nets of one-word tokens (for tests)
};

// PlaceTokens: a state would have had a place of more than kMaxPlaceTokens
// tokens (SearchResult::m_fullPlace).
enum class SearchStop { None, StateLimit, Memory, PlaceTokens };

struct ShownState {
    uint32_t m_number = 0;
    uint32_t m_depth = 0;
    std::vector<uint8_t> m_bytes;
};

struct GraphArc {
    uint32_t m_from = 0;
    uint32_t m_to = 0;
    std::string m_label;
};

struct SearchResult {
    uint64_t m_states = 0;
    uint64_t m_arcs = 0;
    uint64_t m_terminal = 0;
    uint32_t m_depth = 0;  // of the deepest state found
    SearchStop m_stop = SearchStop::None;
    size_t m_fullPlace = 0;  // when stopped for PlaceTokens
    std::vector<uint64_t> m_least;  // per place
    std::vector<uint64_t> m_most;
    std::vector<bool> m_fired;      // per transition
    std::vector<ShownState> m_shown;
    std::vector<GraphArc> m_graph;
    double m_seconds = 0;
    size_t m_tableBytes = 0;        // what the state table holds at the end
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

    SearchResult Search(const SearchOptions& options);
    // After a search that kept the states: the firing lines from the
    // initial state to the state.
    std::vector<std::string> PathTo(uint32_t number);
    // The states as packed bytes (valid after Search, unless compact).
    const StateTable* Table() const { return m_table.get(); }

    // One random run of up to `steps` firings; writes its lines.
    void Walk(uint64_t steps, uint64_t seed, std::vector<std::string>& lines);

    void Unpack(const std::vector<uint8_t>& bytes, UnpackedState& marking) const;

private:
    std::vector<PlaceShape> m_shapes;
    NetPlan m_plan;
    std::unique_ptr<ScalarNet> m_scalarNet;  // null unless the net's tokens are all one word
    std::vector<uint8_t> m_initial;
    int64_t m_initialFull = -1;  // a place of the initial marking past kMaxPlaceTokens
    std::unique_ptr<StateTable> m_table;
};
