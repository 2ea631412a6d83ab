// The full state-space report (--graph): the arcs a search kept, their
// strongly connected components, the home states, the live transitions
// and, per place, the most tokens of each value it held in one state.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "types/budget_allocator.h"
#include "types/charged_bytes.h"

class Explorer;
class StateTable;
struct SearchResult;

// One worker's part of the graph: its arcs as it found them, and of each
// (place, value) the most tokens of that value the place held in a state
// the worker expanded. Everything it holds is charged to the memory budget;
// past it Arc and Value throw OutOfMemory, which stops the search.
class GraphLog {
public:
    struct Arc {
        uint32_t m_from;
        uint32_t m_to;
        uint32_t m_transition;
    };
    // Arcs are kept in blocks of this many, so that a growth copies none of
    // them and holds at most one block unused.
    static constexpr size_t kBlockArcs = size_t{1} << 14;

    GraphLog() = default;
    ~GraphLog();
    GraphLog(const GraphLog&) = delete;
    GraphLog& operator=(const GraphLog&) = delete;

    void AddArc(uint32_t from, uint32_t to, uint32_t transition) {
        if (m_used == kBlockArcs || m_blocks.empty()) NewBlock();
        m_blocks.back()[m_used++] = Arc{from, to, transition};
    }
    uint64_t Arcs() const { return m_blocks.empty() ? 0 : (m_blocks.size() - 1) * kBlockArcs + m_used; }
    template <typename Visit>
    void EachArc(Visit visit) const {
        for (size_t b = 0; b < m_blocks.size(); ++b) {
            const size_t end = b + 1 == m_blocks.size() ? m_used : kBlockArcs;
            for (size_t i = 0; i < end; ++i) visit(m_blocks[b][i]);
        }
    }
    // Gives the arcs' memory back once they are in the adjacency.
    void DropArcs();

    // A state holds `count` tokens of this value (EncodeToken's words) in
    // the place. Small one-word values, the most common, go straight to
    // their slot.
    void Value(uint32_t place, const uint32_t* words, uint32_t length, uint32_t count) {
        if (length == 1 && words[0] < kSmallValues && place < m_smallPlaces) {
            uint32_t& most = m_small[place * kSmallValues + words[0]];
            most = std::max(most, count);
            return;
        }
        OtherValue(place, words, length, count);
    }
    // Makes room for the small values of this many places.
    void SmallPlaces(uint32_t places);
    // Calls visit(place, words, length, count) for each value noted, with
    // its most count.
    template <typename Visit>
    void EachMost(Visit visit) const {
        for (uint32_t i = 0; i < m_small.size(); ++i)
            if (m_small[i] != 0) visit(i / kSmallValues, &kSmallWords[i % kSmallValues], uint32_t{1}, m_small[i]);
        for (const Most& entry : m_entries)
            if (entry.m_count != 0) visit(entry.m_place, m_words.data() + entry.m_offset, entry.m_length, entry.m_count);
    }

private:
    static constexpr uint32_t kSmallValues = 64;
    static const uint32_t kSmallWords[kSmallValues];  // 0 to kSmallValues - 1, for EachMost
    // Each (place, value) but the small ones, with its most count: the
    // value's words are from `offset` in m_words.
    struct Most {
        uint64_t m_hash = 0;
        uint32_t m_place = 0;
        uint32_t m_offset = 0;
        uint32_t m_length = 0;
        uint32_t m_count = 0;  // 0: an empty entry (a value is noted only when held)
    };
    void OtherValue(uint32_t place, const uint32_t* words, uint32_t length, uint32_t count);
    void NewBlock();
    void GrowEntries();
    void Charge(size_t bytes);

    std::vector<std::unique_ptr<Arc[]>> m_blocks;
    size_t m_used = 0;  // of the last block
    std::vector<Most> m_entries;  // open addressing; a power of two, at most half full
    size_t m_filled = 0;
    std::vector<uint32_t> m_words;
    std::vector<uint32_t> m_small;  // per place, per small value: the most count
    uint32_t m_smallPlaces = 0;
    size_t m_charged = 0;
};

// What a search that keeps its graph hands to the component pass.
struct KeptGraph {
    template <typename T>
    using Held = std::vector<T, BudgetAllocator<T>>;
    std::vector<std::unique_ptr<GraphLog>> m_logs;  // one per worker
    Held<uint64_t> m_levelStart;  // the first state of each depth
    uint64_t m_states = 0;
    bool m_ready = false;  // false when the search stopped: no pass is made
    // Made from the logs by the first pass: the arcs of state v are from
    // m_begin[v] to m_begin[v + 1], each its end and its transition.
    bool m_adjacent = false;
    Held<uint64_t> m_begin;
    Held<uint32_t> m_to;
    Held<uint32_t> m_label;
    size_t m_peakBytes = 0;  // the most the adjacency and the pass held, with the numbers in the records
    double m_passSeconds = 0;  // of the report's pass, adjacency made
};

// The depth of a state from the first state of each depth.
uint32_t DepthOf(const KeptGraph::Held<uint64_t>& levelStart, uint64_t state);

// Whether state a's bytes come before state b's, as terminal states are shown.
bool LessBytes(const StateTable& table, uint32_t a, uint32_t b);

// Of the states `in` takes, `first` the lowest of them, those of first's
// depth, and of these the least by bytes: a shallowest one that is the same
// at every thread count.
template <typename In>
uint32_t ShallowestLeast(const KeptGraph& graph, const StateTable& table, uint32_t first, In in) {
    const uint32_t depth = DepthOf(graph.m_levelStart, first);
    const uint64_t end = depth + 1 < graph.m_levelStart.size() ? graph.m_levelStart[depth + 1] : graph.m_states;
    uint32_t least = first;
    for (uint64_t v = first + uint64_t{1}; v < end; ++v)
        if (in(static_cast<uint32_t>(v)) && LessBytes(table, static_cast<uint32_t>(v), least))
            least = static_cast<uint32_t>(v);
    return least;
}

// Turns the logs' arcs into the adjacency (KeptGraph::m_begin, m_to,
// m_label), unless a pass before did.
void MakeAdjacency(KeptGraph& graph);

// The results of the component pass, for the report and for tests.
struct GraphReport {
    uint64_t m_components = 0;
    uint64_t m_terminal = 0;  // components no arc leaves
    uint64_t m_largest = 0;   // states of the largest component
    // Reachable from every state: the states of the terminal component when
    // there is only one.
    uint64_t m_homeStates = 0;
    // With m_homeStates > 0: of the shallowest home states, the least as
    // bytes (so the same at every thread count), and its depth.
    uint32_t m_home = 0;
    uint32_t m_homeDepth = 0;
    // Per transition: whether it labels an arc inside every terminal
    // component, and when not, of the terminal components it cannot fire
    // in, the shallowest (first state) and then smallest one's size and depth.
    std::vector<bool> m_live;
    std::vector<uint64_t> m_deadSize;
    std::vector<uint32_t> m_deadDepth;
    // Per place, each value it held with the most tokens of it one state
    // held, in the order the marking report prints values.
    struct ValueMost {
        std::vector<uint32_t> m_words;
        uint32_t m_count = 0;
    };
    std::vector<std::vector<ValueMost>> m_mostOfValue;
    ChargedBytes m_valueBytes;  // what m_mostOfValue holds, against the budget
};

// The component pass over a complete search's graph (an iterative Tarjan:
// a path of millions of states needs no stack of the machine's). The arcs
// are turned into an adjacency first and their log given back; the
// adjacency stays for another pass. Throws OutOfMemory past the budget.
GraphReport ComputeGraphReport(KeptGraph& graph, const StateTable& table, size_t transitions);

// The report's lines for the graph of a search that kept it, after the
// "Never fired:" line.
void WriteGraphReport(Explorer& explorer, const SearchResult& result);

// The components of a graph given as an adjacency (the arcs of state v are
// to[begin[v]] to to[begin[v + 1] - 1]): per state its component, numbered
// in the order they complete, every arc's end in a component completed no
// later than its start's. Returns the number of components.
uint32_t StrongComponents(const uint64_t* begin, const uint32_t* to, uint32_t states, uint32_t* component);
