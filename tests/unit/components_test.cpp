// The component pass: Tarjan's algorithm on hand-made graphs and against
// mutual reachability on random ones, on a chain and a cycle of a million
// states, and the graph report of a search the same at every thread count
// and on both of the search's paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "explore/components.h"
#include "explore/search.h"
#include "fixture.h"
#include "tests/random/net_generator.h"

namespace {

// Checks strong components and the graph report in two stages. FromArcs packs a list of arcs into
// one target array with a row of start offsets per state, Components hands those arrays to
// StrongComponents, and the results are judged twice: Partition compares the grouping without the
// numbers, and ExpectOrdered checks the order of the numbers. The second stage loads a net, lets
// Report search it and compute the report from the kept graph, and compares reports field by
// field. A home state is compared by its bytes, read through the explorer's table while that
// search is still the latest one.
struct Graph {
    std::vector<uint64_t> m_begin;
    std::vector<uint32_t> m_to;
};

// Works on its own copy of the arcs, so a caller can go on using its list unsorted. The sort is
// stable, so arcs of one start keep the order in which a case lists them. With 3 states and the
// arcs 0 -> 1 and 0 -> 2 the result is m_begin {0, 2, 2, 2} and m_to {1, 2}: the arcs of v lie
// from m_begin[v] up to, not including, m_begin[v + 1].
Graph FromArcs(uint32_t states, std::vector<std::pair<uint32_t, uint32_t>> arcs) {
    std::stable_sort(arcs.begin(), arcs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Graph graph;
    // One entry more than there are states, so the last state has an end too. With no states one
    // zero remains, and Components gets 0 from the size less one.
    graph.m_begin.assign(states + 1, 0);
    for (const auto& [from, to] : arcs) {
        // Counts the arcs of `from` one place to the right; the sum below then turns the counts
        // into start offsets. Pushing the targets in the same pass is right only because the arcs
        // are already sorted by start.
        ++graph.m_begin[from + 1];
        graph.m_to.push_back(to);
    }
    // Must run upwards: each entry adds the one before it, which is already a finished offset.
    for (uint32_t v = 0; v < states; ++v) graph.m_begin[v + 1] += graph.m_begin[v];
    return graph;
}

// Returns the component number of each state and leaves the number of components in `count`. The
// output array is sized here, one entry per state, before StrongComponents writes into it.
std::vector<uint32_t> Components(const Graph& graph, uint32_t& count) {
    const uint32_t states = static_cast<uint32_t>(graph.m_begin.size() - 1);
    std::vector<uint32_t> component(states);
    count = StrongComponents(graph.m_begin.data(), graph.m_to.data(), states, component.data());
    return component;
}

// The partition as sets of states, to compare without the numbering.
std::set<std::set<uint32_t>> Partition(const std::vector<uint32_t>& component) {
    // Groups by component number first and drops the number afterwards. The groups are disjoint
    // and not empty, so no two of them fall together in the outer set, and its size is the number
    // of distinct component numbers.
    std::map<uint32_t, std::set<uint32_t>> groups;
    for (uint32_t v = 0; v < component.size(); ++v) groups[component[v]].insert(v);
    std::set<std::set<uint32_t>> partition;
    for (auto& [c, members] : groups) partition.insert(members);
    return partition;
}

// Every arc ends in a component completed no later than its start's.
void ExpectOrdered(const Graph& graph, const std::vector<uint32_t>& component, const std::string& what) {
    // Written as v + 1 < size, so a graph without states, whose m_begin has one entry, gives no
    // round. Equality is allowed below because arcs within a component join equal numbers; an arc
    // between components must lead to the smaller number.
    for (uint32_t v = 0; v + 1 < graph.m_begin.size(); ++v)
        for (uint64_t a = graph.m_begin[v]; a < graph.m_begin[v + 1]; ++a)
            EXPECT_LE(component[graph.m_to[a]], component[v]) << what << ": arc " << v << " -> " << graph.m_to[a];
}

// Each case is checked for its grouping, its count and its numbering, since a wrong count or order
// can go with a right partition.
TEST(StrongComponents, HandMadeGraphs) {
    struct Case {
        const char* name;
        uint32_t states;
        std::vector<std::pair<uint32_t, uint32_t>> arcs;
        std::set<std::set<uint32_t>> expected;
    };
    // The last two cases hold arcs into a component that can be complete already: with 0 -> 1
    // followed before 0 -> 3, the arc 3 -> 2 meets {1, 2} when it is finished, and must not draw 3
    // and 4 into it. The loop 2 -> 2 and the doubled 0 -> 1 in the case of parallel arcs must
    // change nothing.
    const Case cases[] = {
        {"no states", 0, {}, {}},
        {"one state", 1, {}, {{0}}},
        {"a loop", 1, {{0, 0}}, {{0}}},
        {"two dead ends", 3, {{0, 1}, {0, 2}}, {{0}, {1}, {2}}},
        {"a cycle and a tail", 5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 2}}, {{0}, {1}, {2, 3, 4}}},
        {"two cycles joined one way", 6, {{0, 1}, {1, 0}, {1, 2}, {2, 3}, {3, 4}, {4, 2}, {4, 5}}, {{0, 1}, {2, 3, 4}, {5}}},
        {"a cycle back to the start over parallel arcs", 4, {{0, 1}, {0, 1}, {1, 2}, {2, 3}, {3, 0}, {2, 2}}, {{0, 1, 2, 3}}},
        {"a state reached twice, from inside and outside its cycle", 5,
         {{0, 1}, {0, 3}, {1, 2}, {2, 1}, {3, 2}, {3, 4}, {4, 3}}, {{0}, {1, 2}, {3, 4}}},
        {"a later root into an earlier component", 4, {{1, 0}, {2, 3}, {3, 2}, {3, 1}}, {{0}, {1}, {2, 3}}},
    };
    for (const Case& c : cases) {
        const Graph graph = FromArcs(c.states, c.arcs);
        uint32_t count = 0;
        const std::vector<uint32_t> component = Components(graph, count);
        EXPECT_EQ(Partition(component), c.expected) << c.name;
        EXPECT_EQ(count, c.expected.size()) << c.name;
        ExpectOrdered(graph, component, c.name);
    }
}

// Two states are in one component exactly when each reaches the other.
TEST(StrongComponents, RandomGraphsAgreeWithReachability) {
    // The fixed seed gives a build the same graphs on each run, so a round named in a failure can
    // be found again.
    std::mt19937 random(12345);
    for (int round = 0; round < 300; ++round) {
        // From 1 to 24 states, never 0, which would also make the remainders below divide by zero.
        // The cubic closure stays cheap at this size.
        const uint32_t states = 1 + random() % 24;
        // From none up to 3 * states - 1 arcs, so 71 at most for 24 states. Loops and parallel
        // arcs are not filtered out.
        const uint32_t arcs = random() % (3 * states);
        std::vector<std::pair<uint32_t, uint32_t>> list;
        for (uint32_t a = 0; a < arcs; ++a) list.emplace_back(random() % states, random() % states);
        const Graph graph = FromArcs(states, list);
        std::vector<std::vector<bool>> reach(states, std::vector<bool>(states, false));
        // A state reaches itself by the empty path. Without this a state on no cycle would seem to
        // be outside its own component.
        for (uint32_t v = 0; v < states; ++v) reach[v][v] = true;
        for (const auto& [from, to] : list) reach[from][to] = true;
        // Warshall's closure. The middle state k has to be the outermost loop: after round k,
        // reach[i][j] covers the paths whose inner states are numbered k or less, and the next
        // round builds on that.
        for (uint32_t k = 0; k < states; ++k)
            for (uint32_t i = 0; i < states; ++i)
                for (uint32_t j = 0; j < states; ++j)
                    if (reach[i][k] && reach[k][j]) reach[i][j] = true;
        uint32_t count = 0;
        const std::vector<uint32_t> component = Components(graph, count);
        const std::string what = "round " + std::to_string(round);
        // Compares whether two numbers are equal, not the numbers themselves, so the numbering is
        // left to ExpectOrdered. The diagonal is included and holds because of reach[v][v].
        for (uint32_t i = 0; i < states; ++i)
            for (uint32_t j = 0; j < states; ++j)
                ASSERT_EQ(component[i] == component[j], reach[i][j] && reach[j][i]) << what << ": " << i << ", " << j;
        EXPECT_EQ(count, Partition(component).size()) << what;
        ExpectOrdered(graph, component, what);
    }
}

// A path of a million states is a million nested visits: on the machine's
// stack it would overflow, under the sanitizers soonest.
TEST(StrongComponents, LongChainAndBigCycle) {
    // Large enough that a frame per nested visit would need many megabytes, yet the arrays stay
    // small.
    constexpr uint32_t kStates = 1'000'000;
    std::vector<std::pair<uint32_t, uint32_t>> chain;
    // Gives 999,999 arcs; the last state has none until the cycle is closed further down.
    for (uint32_t v = 0; v + 1 < kStates; ++v) chain.emplace_back(v, v + 1);
    {
        // Lives in a block of its own, so the chain's arrays are freed before the cycle's graph is
        // built.
        const Graph graph = FromArcs(kStates, chain);
        uint32_t count = 0;
        const std::vector<uint32_t> component = Components(graph, count);
        EXPECT_EQ(count, kStates);
        // The last state completes first.
        EXPECT_EQ(component[kStates - 1], 0u);
        // State 0 can complete only after the whole path behind it, so it gets the highest number,
        // 999,999.
        EXPECT_EQ(component[0], kStates - 1);
    }
    // One more arc turns the chain into a cycle, and a million components into one.
    chain.emplace_back(kStates - 1, 0);
    const Graph graph = FromArcs(kStates, chain);
    uint32_t count = 0;
    const std::vector<uint32_t> component = Components(graph, count);
    EXPECT_EQ(count, 1u);
    // Numbers start at 0, so a single component means 0 for each state.
    EXPECT_TRUE(std::all_of(component.begin(), component.end(), [](uint32_t c) { return c == 0; }));
}

class GraphReportTest : public FileNetTest {
protected:
    // Runs one search and computes its report. When the search stops early the report is empty, so
    // callers must look at result.m_stop before they use it. The explorer and the result belong to
    // the caller, since the explorer's table is needed later to turn m_home into bytes.
    GraphReport Report(Explorer& explorer, size_t threads, uint64_t sharedFrom, bool generalPath, SearchResult& result) {
        SearchOptions options;
        options.m_threads = threads;
        options.m_sharedFrom = sharedFrom;
        options.m_generalPath = generalPath;
        options.m_maxStates = 20000;
        // The report is computed from result.m_graph, which the search has to keep for it.
        options.m_keepGraph = true;
        options.m_show = 0;
        result = explorer.Search(options);
        if (result.m_stop != SearchStop::None) return {};
        // An EXPECT, because a fatal assertion needs a function that returns void.
        EXPECT_NE(result.m_graph, nullptr);
        return ComputeGraphReport(*result.m_graph, *explorer.Table(), g_transitions.size());
    }
};

// The home state shown, by its bytes: its number differs with the threads.
std::vector<uint8_t> HomeBytes(const Explorer& explorer, const GraphReport& report) {
    // m_home is read only when there is a home state. Two reports without one both give no bytes
    // and so compare equal.
    if (report.m_homeStates == 0) return {};
    size_t length = 0;
    const uint8_t* bytes = explorer.Table()->Get(report.m_home, length);
    // A copy, because the caller keeps the bytes while the same explorer runs further searches.
    return std::vector<uint8_t>(bytes, bytes + length);
}

// Compares the shapes before the contents, so the indexing stays in range for reports of different
// sizes. Values must also agree in their order within a place.
bool SameValues(const GraphReport& a, const GraphReport& b) {
    if (a.m_mostOfValue.size() != b.m_mostOfValue.size()) return false;
    for (size_t p = 0; p < a.m_mostOfValue.size(); ++p) {
        if (a.m_mostOfValue[p].size() != b.m_mostOfValue[p].size()) return false;
        for (size_t i = 0; i < a.m_mostOfValue[p].size(); ++i)
            if (a.m_mostOfValue[p][i].m_words != b.m_mostOfValue[p][i].m_words ||
                a.m_mostOfValue[p][i].m_count != b.m_mostOfValue[p][i].m_count)
                return false;
    }
    return true;
}

// Hand-counted: the dining philosophers of two, who can both take their
// left fork and wait for ever, and a mutex of two processes.
TEST_F(GraphReportTest, HandCountedNets) {
    ASSERT_TRUE(LoadText(
        "var\nint p, f;\nplace\nThinking int 0, 1\nForks int 0, 1\nHasLeft int\nEating int\ntransition\n"
        "TakeLeft : Thinking, Forks ; HasLeft ;\np\nf\nf == p\np\n~~\n"
        "TakeRight : HasLeft, Forks ; Eating ;\np\nf\nf == (p + 1) % 2\np\n~~\n"
        "PutBack : Eating ; Thinking, Forks ;\np\n\np\np, f; f = (p + 1) % 2;\n~~\n"));
    {
        Explorer explorer;
        SearchResult result;
        const GraphReport report = Report(explorer, 1, kSharedLevelStates, false, result);
        ASSERT_EQ(result.m_stop, SearchStop::None);
        // The deadlock (both hold their left fork) is the only terminal
        // component, and every state reaches it: it is the one home state.
        EXPECT_EQ(report.m_terminal, 1u);
        EXPECT_EQ(report.m_homeStates, 1u);
        // Two firings of TakeLeft, one for each philosopher, lead to the deadlock.
        EXPECT_EQ(report.m_homeDepth, 2u);
        // One entry per transition. Nothing can fire in the deadlock, so no transition is live,
        // and the sizes and depths below are those of that one state: 1 and 2.
        EXPECT_EQ(report.m_live, std::vector<bool>(3, false));
        EXPECT_EQ(report.m_deadSize, std::vector<uint64_t>(3, 1));
        EXPECT_EQ(report.m_deadDepth, std::vector<uint32_t>(3, 2));
        // The other five states (none taken, one left fork taken, one
        // eating) lead back to the first: one component.
        EXPECT_EQ(result.m_states, 6u);
        EXPECT_EQ(report.m_components, 2u);
        EXPECT_EQ(report.m_largest, 5u);
    }
    ASSERT_TRUE(LoadText("var\nint p;\nplace\nIdle int 1, 2\nWaiting int\nCritical int\nLock int 0\ntransition\n"
                         "Request : Idle ; Waiting ;\np\n\np\n~~\n"
                         "Enter : Waiting, Lock ; Critical ;\np\n0\n\np\n~~\n"
                         "Leave : Critical ; Idle, Lock ;\np\n\np\n0\n~~\n"));
    Explorer explorer;
    SearchResult result;
    const GraphReport report = Report(explorer, 2, 1, false, result);
    ASSERT_EQ(result.m_stop, SearchStop::None);
    EXPECT_EQ(report.m_components, 1u);
    EXPECT_EQ(report.m_terminal, 1u);
    // Each of two processes is idle, waiting or critical, and the lock rules out both being
    // critical: 3 * 3 - 1 = 8 states. Each of them can lead back to the start, so all eight are
    // home states.
    EXPECT_EQ(report.m_largest, 8u);
    EXPECT_EQ(report.m_homeStates, 8u);
    EXPECT_EQ(report.m_home, 0u);
    EXPECT_EQ(report.m_live, std::vector<bool>(3, true));
    // One entry per place, in the order of declaration: Idle is 0 and Lock is 3. Fatal, because
    // the next lines index into it.
    ASSERT_EQ(report.m_mostOfValue.size(), 4u);
    EXPECT_EQ(report.m_mostOfValue[0].size(), 2u);  // 1'1, 1'2
    EXPECT_EQ(report.m_mostOfValue[3].size(), 1u);  // 1'0
    EXPECT_EQ(report.m_mostOfValue[3][0].m_count, 1u);
}

// One thread, four sharing every level, and the general path for nets of
// one-word tokens: the same graph, whatever the numbering of its states.
TEST_F(GraphReportTest, SameAtEveryThreadCountAndOnBothPaths) {
    RandomNetOptions options;
    options.m_cycles = true;
    options.m_hostile = 0;
    int compared = 0;
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        for (bool scalar : {false, true}) {
            options.m_scalar = scalar;
            if (!LoadText(RandomNet(seed, options))) continue;
            Explorer explorer;
            SearchResult first;
            // The yardstick for the three searches below: one thread, not on the general path.
            const GraphReport one = Report(explorer, 1, kSharedLevelStates, false, first);
            // A net whose first search stopped early is skipped. Once it has ended normally, the
            // others must do so too, which the ASSERT below demands.
            if (first.m_stop != SearchStop::None) continue;
            // Taken before the explorer searches again, since m_home means something only together
            // with the table of its own search.
            const std::vector<uint8_t> home = HomeBytes(explorer, one);
            uint64_t arcs = 0;
            for (const auto& log : first.m_graph->m_logs) arcs += log->Arcs();
            EXPECT_EQ(first.m_graph->m_to.size(), first.m_arcs) << seed;
            EXPECT_EQ(arcs, 0u) << "the logs' arcs go once they are in the adjacency";
            for (const auto& [threads, sharedFrom, general] :
                 {std::tuple<size_t, uint64_t, bool>{4, 1, false}, {3, 1, true}, {1, kSharedLevelStates, true}}) {
                SearchResult result;
                const GraphReport other = Report(explorer, threads, sharedFrom, general, result);
                const std::string where = "seed " + std::to_string(seed) + ", " + std::to_string(threads) +
                                          " threads" + (general ? ", general path" : "");
                ASSERT_EQ(result.m_stop, SearchStop::None) << where;
                EXPECT_EQ(other.m_components, one.m_components) << where;
                EXPECT_EQ(other.m_terminal, one.m_terminal) << where;
                EXPECT_EQ(other.m_largest, one.m_largest) << where;
                EXPECT_EQ(other.m_homeStates, one.m_homeStates) << where;
                EXPECT_EQ(other.m_homeDepth, one.m_homeDepth) << where;
                EXPECT_EQ(other.m_live, one.m_live) << where;
                EXPECT_EQ(other.m_deadSize, one.m_deadSize) << where;
                EXPECT_EQ(other.m_deadDepth, one.m_deadDepth) << where;
                EXPECT_TRUE(SameValues(other, one)) << where;
                EXPECT_EQ(HomeBytes(explorer, other), home) << where;
            }
            ++compared;
        }
    }
    // At most 120 nets can be compared, 60 seeds with two settings each. The bound keeps the test
    // from passing because nearly all of them were skipped.
    EXPECT_GT(compared, 30);
}

}  // namespace
