#include "explore/components.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>

#include "explore/search.h"
#include "explore/state.h"
#include "explore/state_table.h"
#include "net/output.h"
#include "net/place.h"
#include "net/transition.h"
#include "types/memory_budget.h"

namespace {

template <typename T>
using Held = std::vector<T, BudgetAllocator<T>>;

constexpr uint32_t kNone = UINT32_MAX;

template <typename T>
size_t Bytes(const Held<T>& held) {
    return held.capacity() * sizeof(T);
}

// The words of a value and their hash, with the place, for the log's map.
uint64_t ValueHash(uint32_t place, const uint32_t* words, uint32_t length) {
    const uint64_t hash = length == 0 ? 0 : HashState(reinterpret_cast<const uint8_t*>(words), length * sizeof(uint32_t));
    return (hash ^ (uint64_t{place} * 0x9E3779B97F4A7C15ull)) | 1;  // never 0
}

// A place may hold very many values: past this many, its line of the most
// of each names the rest by their number, since a line of millions of
// values is read by no one.
constexpr size_t kMostValuesShown = 1000;

}  // namespace

GraphLog::~GraphLog() { RefundMemory(m_charged); }

void GraphLog::Charge(size_t bytes) {
    ChargeMemory(bytes);
    m_charged += bytes;
}

void GraphLog::NewBlock() {
    // The list of blocks is charged for the pointers it may hold.
    const size_t listBefore = ::HeldBytes(m_blocks);
    Charge(kBlockArcs * sizeof(Arc));
    m_blocks.push_back(std::make_unique<Arc[]>(kBlockArcs));
    m_used = 0;
    const size_t listAfter = ::HeldBytes(m_blocks);
    if (listAfter > listBefore) Charge(listAfter - listBefore);
}

void GraphLog::DropArcs() {
    const size_t bytes = m_blocks.size() * kBlockArcs * sizeof(Arc) + ::HeldBytes(m_blocks);
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_used = 0;
    RefundMemory(bytes);
    m_charged -= bytes;
}

void GraphLog::GrowEntries() {
    const size_t size = m_entries.empty() ? 64 : 2 * m_entries.size();
    Charge((size - m_entries.size()) * sizeof(Most));
    std::vector<Most> grown(size);
    for (const Most& entry : m_entries) {
        if (entry.m_count == 0) continue;
        size_t i = entry.m_hash & (size - 1);
        while (grown[i].m_count != 0) i = (i + 1) & (size - 1);
        grown[i] = entry;
    }
    m_entries.swap(grown);
}

const uint32_t GraphLog::kSmallWords[kSmallValues] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
    22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
    44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};

void GraphLog::SmallPlaces(uint32_t places) {
    Charge(static_cast<size_t>(places) * kSmallValues * sizeof(uint32_t));
    m_small.assign(static_cast<size_t>(places) * kSmallValues, 0);
    m_smallPlaces = places;
}

void GraphLog::OtherValue(uint32_t place, const uint32_t* words, uint32_t length, uint32_t count) {
    if (count == 0) return;
    if (2 * (m_filled + 1) > m_entries.size()) GrowEntries();
    const uint64_t hash = ValueHash(place, words, length);
    const size_t mask = m_entries.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        Most& entry = m_entries[i];
        if (entry.m_count == 0) {
            const size_t before = ::HeldBytes(m_words);
            m_words.insert(m_words.end(), words, words + length);
            if (::HeldBytes(m_words) > before) Charge(::HeldBytes(m_words) - before);
            entry = Most{hash, place, static_cast<uint32_t>(m_words.size() - length), length, count};
            ++m_filled;
            return;
        }
        if (entry.m_hash == hash && entry.m_place == place && entry.m_length == length &&
            (length == 0 || std::memcmp(m_words.data() + entry.m_offset, words, length * sizeof(uint32_t)) == 0)) {
            entry.m_count = std::max(entry.m_count, count);
            return;
        }
    }
}

uint32_t DepthOf(const KeptGraph::Held<uint64_t>& levelStart, uint64_t state) {
    const auto after = std::upper_bound(levelStart.begin(), levelStart.end(), state);
    return after == levelStart.begin() ? 0 : static_cast<uint32_t>(after - levelStart.begin() - 1);
}

uint32_t StrongComponents(const uint64_t* begin, const uint32_t* to, uint32_t states, uint32_t* component) {
    // Tarjan's algorithm with its recursion on explicit stacks: `calls`
    // holds the path of the depth-first search, each state with the next of
    // its arcs to follow. A state visited and not yet in a component is on
    // `open`, the stack of the components being formed. A state's index and
    // low link lie together, and the index of a state put in a component
    // becomes kDone: an arc's end is told apart by one read.
    constexpr uint32_t kDone = kNone - 1;  // states are fewer than kNone - 1 (StateTable)
    struct Visit {
        uint32_t m_index;
        uint32_t m_low;
    };
    Held<Visit> visit(states, Visit{kNone, 0});
    Held<uint32_t> open;
    Held<uint32_t> callState;
    Held<uint64_t> callArc;
    uint32_t visited = 0;
    uint32_t components = 0;
    auto enter = [&](uint32_t v) {
        visit[v] = Visit{visited, visited};
        ++visited;
        open.push_back(v);
        callState.push_back(v);
        callArc.push_back(begin[v]);
    };
    for (uint32_t root = 0; root < states; ++root) {
        if (visit[root].m_index != kNone) continue;
        enter(root);
        while (!callState.empty()) {
            const uint32_t v = callState.back();
            uint64_t& arc = callArc.back();
            if (arc < begin[v + 1]) {
                const uint32_t w = to[arc++];
                const uint32_t index = visit[w].m_index;
                if (index == kNone)
                    enter(w);
                else if (index != kDone)
                    visit[v].m_low = std::min(visit[v].m_low, index);
                continue;
            }
            callState.pop_back();
            callArc.pop_back();
            const uint32_t low = visit[v].m_low;
            if (low == visit[v].m_index) {
                uint32_t w;
                do {
                    w = open.back();
                    open.pop_back();
                    component[w] = components;
                    visit[w].m_index = kDone;
                } while (w != v);
                ++components;
            }
            if (!callState.empty()) {
                Visit& caller = visit[callState.back()];
                caller.m_low = std::min(caller.m_low, low);
            }
        }
    }
    return components;
}

// The logs' arcs as an adjacency, by a counting sort on their start; the
// logs' blocks go as the arcs are placed.
void MakeAdjacency(KeptGraph& graph) {
    if (graph.m_adjacent) return;
    const uint64_t states = graph.m_states;
    uint64_t arcs = 0;
    for (const auto& log : graph.m_logs) arcs += log->Arcs();
    graph.m_begin.assign(states + 1, 0);
    for (const auto& log : graph.m_logs) log->EachArc([&](const GraphLog::Arc& arc) { ++graph.m_begin[arc.m_from + 1]; });
    for (uint64_t v = 0; v < states; ++v) graph.m_begin[v + 1] += graph.m_begin[v];
    graph.m_to.resize(arcs);
    graph.m_label.resize(arcs);
    // Placed at m_begin[from], which is moved on: it ends as the start of
    // the next state, and the starts are moved back after.
    for (const auto& log : graph.m_logs) {
        log->EachArc([&](const GraphLog::Arc& arc) {
            const uint64_t at = graph.m_begin[arc.m_from]++;
            graph.m_to[at] = arc.m_to;
            graph.m_label[at] = arc.m_transition;
        });
        log->DropArcs();
    }
    for (uint64_t v = states; v > 0; --v) graph.m_begin[v] = graph.m_begin[v - 1];
    graph.m_begin[0] = 0;
    graph.m_adjacent = true;
}

bool LessBytes(const StateTable& table, uint32_t a, uint32_t b) {
    size_t aLength = 0, bLength = 0;
    const uint8_t* aBytes = table.Get(a, aLength);
    const uint8_t* bBytes = table.Get(b, bLength);
    return std::lexicographical_compare(aBytes, aBytes + aLength, bBytes, bBytes + bLength);
}

namespace {

// The values of each place with their most counts, the logs merged, in the
// order MarkingLines prints a place's tokens.
// A value's share of the lists: its entry, room for the list to double,
// its words and their block's overhead.
size_t ValueBytes(uint32_t length) {
    return 2 * sizeof(GraphReport::ValueMost) + length * sizeof(uint32_t) + 16;
}

std::vector<std::vector<GraphReport::ValueMost>> MostOfValues(const KeptGraph& graph, ChargedBytes& charged) {
    const std::vector<PlaceShape> shapes = PlaceShapes();
    struct Entry {
        uint32_t m_place;
        const uint32_t* m_words;
        uint32_t m_length;
        uint32_t m_count;
    };
    Held<Entry> entries;
    for (const auto& log : graph.m_logs)
        log->EachMost([&](uint32_t place, const uint32_t* words, uint32_t length, uint32_t count) {
            entries.push_back({place, words, length, count});
        });
    auto compare = [&](const Entry& a, const Entry& b) {
        if (shapes[a.m_place].m_shape == ValueShape::Scalar)
            return static_cast<int32_t>(a.m_words[0]) < static_cast<int32_t>(b.m_words[0]) ? -1
                   : a.m_words[0] == b.m_words[0]                                          ? 0
                                                                                           : 1;
        return CompareValues(a.m_words, a.m_length, b.m_words, b.m_length);
    };
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.m_place != b.m_place) return a.m_place < b.m_place;
        return compare(a, b) < 0;
    });
    std::vector<std::vector<GraphReport::ValueMost>> most(shapes.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        std::vector<GraphReport::ValueMost>& values = most[entry.m_place];
        if (i > 0 && entries[i - 1].m_place == entry.m_place && compare(entries[i - 1], entry) == 0) {
            values.back().m_count = std::max(values.back().m_count, entry.m_count);
            continue;
        }
        charged.Add(ValueBytes(entry.m_length));
        values.push_back({std::vector<uint32_t>(entry.m_words, entry.m_words + entry.m_length), entry.m_count});
    }
    return most;
}

}  // namespace

GraphReport ComputeGraphReport(KeptGraph& graph, const StateTable& table, size_t transitions) {
    MakeAdjacency(graph);
    const uint32_t states = static_cast<uint32_t>(graph.m_states);
    GraphReport report;
    Held<uint32_t> component(states);
    const uint32_t components = StrongComponents(graph.m_begin.data(), graph.m_to.data(), states, component.data());
    // Per state, besides the adjacency: its number in its record, and at
    // the most the pass holds, its index and low link, its component and
    // its entries on both stacks.
    const size_t perState = sizeof(uint32_t) + 2 * sizeof(uint32_t) + sizeof(uint32_t) + 2 * sizeof(uint32_t) + sizeof(uint64_t);
    graph.m_peakBytes = std::max(graph.m_peakBytes, static_cast<size_t>(states) * perState + Bytes(graph.m_begin) +
                                                        Bytes(graph.m_to) + Bytes(graph.m_label));

    // Per component: its states, its first (lowest) state, whether an arc
    // leaves it; the states listed by component.
    Held<uint32_t> size(components, 0);
    Held<uint32_t> first(components, kNone);
    Held<uint8_t> leaves(components, 0);
    for (uint32_t v = 0; v < states; ++v) {
        const uint32_t c = component[v];
        ++size[c];
        first[c] = std::min(first[c], v);
        for (uint64_t a = graph.m_begin[v]; a < graph.m_begin[v + 1]; ++a)
            if (component[graph.m_to[a]] != c) leaves[c] = 1;
    }
    report.m_components = components;
    for (uint32_t c = 0; c < components; ++c) {
        report.m_largest = std::max<uint64_t>(report.m_largest, size[c]);
        if (leaves[c] == 0) ++report.m_terminal;
    }

    // Home states: those of the one terminal component, when it is one.
    if (report.m_terminal == 1) {
        uint32_t home = 0;
        while (leaves[home] != 0) ++home;
        report.m_homeStates = size[home];
        report.m_homeDepth = DepthOf(graph.m_levelStart, first[home]);
        report.m_home = ShallowestLeast(graph, table, first[home], [&](uint32_t v) { return component[v] == home; });
    }

    // Live transitions: per terminal component, the transitions of its
    // inner arcs, each stamped with the component; a transition missing
    // from one keeps the shallowest, then smallest, of those it misses. A
    // component of no inner arc misses every transition: only the first
    // such is kept, for all of them at the end.
    Held<uint32_t> start(components + 1, 0);
    for (uint32_t c = 0; c < components; ++c) start[c + 1] = start[c] + (leaves[c] == 0 ? size[c] : 0);
    Held<uint32_t> members(start[components]);
    {
        Held<uint32_t> at(start.begin(), start.end() - 1);
        for (uint32_t v = 0; v < states; ++v)
            if (leaves[component[v]] == 0) members[at[component[v]]++] = v;
    }
    report.m_live.assign(transitions, true);
    report.m_deadSize.assign(transitions, 0);
    report.m_deadDepth.assign(transitions, 0);
    auto miss = [&](size_t t, uint32_t depth, uint64_t states) {
        if (report.m_live[t] || depth < report.m_deadDepth[t] ||
            (depth == report.m_deadDepth[t] && states < report.m_deadSize[t])) {
            report.m_deadDepth[t] = depth;
            report.m_deadSize[t] = states;
        }
        report.m_live[t] = false;
    };
    Held<uint32_t> stamp(transitions, kNone);
    bool bare = false;  // a terminal component of no inner arc was met
    uint32_t bareDepth = 0;
    uint64_t bareSize = 0;
    for (uint32_t c = 0; c < components; ++c) {
        if (leaves[c] != 0) continue;
        size_t labels = 0;
        for (uint32_t m = start[c]; m < start[c + 1]; ++m) {
            const uint32_t v = members[m];
            for (uint64_t a = graph.m_begin[v]; a < graph.m_begin[v + 1]; ++a) {
                const uint32_t t = graph.m_label[a];
                if (component[graph.m_to[a]] != c || stamp[t] == c) continue;
                stamp[t] = c;
                ++labels;
            }
        }
        const uint32_t depth = DepthOf(graph.m_levelStart, first[c]);
        if (labels == 0) {
            if (!bare || depth < bareDepth || (depth == bareDepth && size[c] < bareSize)) {
                bareDepth = depth;
                bareSize = size[c];
            }
            bare = true;
            continue;
        }
        if (labels == transitions) continue;
        for (size_t t = 0; t < transitions; ++t)
            if (stamp[t] != c) miss(t, depth, size[c]);
    }
    if (bare)
        for (size_t t = 0; t < transitions; ++t) miss(t, bareDepth, bareSize);

    report.m_mostOfValue = MostOfValues(graph, report.m_valueBytes);
    return report;
}

void WriteGraphReport(Explorer& explorer, const SearchResult& result) {
    if (result.m_graph == nullptr) return;
    KeptGraph& graph = *result.m_graph;
    if (result.m_stop != SearchStop::None || !graph.m_ready) {
        WriteLine("Components: not computed (the search stopped)");
        return;
    }
    GraphReport report;
    try {
        const auto start = std::chrono::steady_clock::now();
        report = ComputeGraphReport(graph, *explorer.Table(), g_transitions.size());
        graph.m_passSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } catch (const std::bad_alloc&) {
        WriteLine("Components: not computed (past the memory budget of " + std::to_string(MemoryBudget() >> 20) +
                  " MiB)");
        return;
    }
    auto states = [](uint64_t n) { return std::to_string(n) + (n == 1 ? " state" : " states"); };
    WriteLine("Components: " + std::to_string(report.m_components) + " (" + std::to_string(report.m_terminal) +
              " terminal, largest " + states(report.m_largest) + ")");
    if (report.m_homeStates == 0) {
        WriteLine("Home states: none");
    } else {
        WriteLine("Home states: " + std::to_string(report.m_homeStates));
        WriteLine("Home state, depth " + std::to_string(report.m_homeDepth) + ":");
        explorer.Paths({report.m_home}).Write(report.m_home, [](const std::string& line) { WriteLine(line); });
        size_t length = 0;
        const uint8_t* bytes = explorer.Table()->Get(report.m_home, length);
        UnpackedState marking;
        explorer.Unpack(std::vector<uint8_t>(bytes, bytes + length), marking);
        for (const std::string& line : MarkingLines(explorer.Shapes(), marking)) WriteLine(line);
    }
    std::string live;
    for (size_t t = 0; t < report.m_live.size(); ++t) {
        if (!report.m_live[t]) continue;
        if (!live.empty()) live += ", ";
        live += g_transitions[t]->GetName();
    }
    WriteLine("Live transitions: " + (live.empty() ? std::string("none") : live));
    for (size_t t = 0; t < report.m_live.size(); ++t)
        if (!report.m_live[t])
            WriteLine("Not live: " + g_transitions[t]->GetName() + " (cannot fire in the terminal component of " +
                      states(report.m_deadSize[t]) + " from depth " + std::to_string(report.m_deadDepth[t]) + ")");
    const std::vector<PlaceShape>& shapes = explorer.Shapes();
    for (size_t p = 0; p < report.m_mostOfValue.size(); ++p) {
        const std::vector<GraphReport::ValueMost>& values = report.m_mostOfValue[p];
        std::ostringstream line;
        line << "Most of each value in " << g_places[p]->GetName() << ": ";
        if (values.empty()) line << "none";
        for (size_t i = 0; i < values.size() && i < kMostValuesShown; ++i) {
            if (i > 0) line << ", ";
            line << values[i].m_count << "'";
            Token* token = DecodeToken(shapes[p], values[i].m_words.data(), static_cast<uint32_t>(values[i].m_words.size()));
            if (token != nullptr) token->Print(line);
            delete token;
        }
        if (values.size() > kMostValuesShown) line << " and " << values.size() - kMostValuesShown << " values more";
        WriteLine(line.str());
    }
}
