// The explorer against the plain one of reference_explorer.h: counts, bounds
// and terminal markings must agree on many random nets, at one thread and at
// four.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <tuple>
#include <vector>

#include "explore/report.h"
#include "explore/scalar_successors.h"
#include "explore/search.h"
#include "explore/state.h"
#include "fixture.h"
#include "reference_explorer.h"
#include "net/output.h"
#include "tests/random/net_generator.h"
#include "types/memory_budget.h"

namespace {

using reference::ExploredNetKinds;
using reference::Lines;
using reference::Reference;
using reference::ReferenceExplorer;
using reference::State;

class ExploreTest : public FileNetTest {
protected:
    bool Load(const std::string& text) { return LoadText(text); }

    // Compares the explorer with the reference on the loaded net.
    void Compare(const std::string& what, uint64_t limit) {
        Explorer explorer;
        ReferenceExplorer reference(explorer.Shapes());
        const Reference expected = reference.Explore(limit);
        if (!expected.m_complete) return;  // too big to compare
        std::set<std::vector<std::string>> terminal;
        for (const State& state : expected.m_terminal) terminal.insert(Lines(explorer.Shapes(), state));
        // Four threads as one worker would take these small levels, and
        // sharing every level.
        for (const auto& [threads, sharedFrom] : {std::pair<size_t, uint64_t>{1, kSharedLevelStates}, {4, kSharedLevelStates}, {4, 1}}) {
            SearchOptions options;
            options.m_threads = threads;
            options.m_sharedFrom = sharedFrom;
            options.m_maxStates = limit + 1;
            options.m_show = 1000000;
            const SearchResult result = explorer.Search(options);
            const std::string where = what + ", " + std::to_string(threads) + " threads" + (sharedFrom == 1 ? " sharing every level" : "");
            ASSERT_EQ(result.m_stop, SearchStop::None) << where;
            EXPECT_EQ(result.m_states, expected.m_states) << where;
            EXPECT_EQ(result.m_arcs, expected.m_arcs) << where;
            EXPECT_EQ(result.m_terminal, expected.m_terminal.size()) << where;
            EXPECT_EQ(result.m_least, expected.m_least) << where;
            EXPECT_EQ(result.m_most, expected.m_most) << where;
            EXPECT_EQ(result.m_leastTotal, expected.m_leastTotal) << where;
            EXPECT_EQ(result.m_mostTotal, expected.m_mostTotal) << where;
            EXPECT_EQ(result.m_fired, expected.m_fired) << where;
            EXPECT_EQ(result.m_leastValue, expected.m_leastValue) << where;
            EXPECT_EQ(result.m_mostValue, expected.m_mostValue) << where;
            std::set<std::vector<std::string>> found;
            for (const ShownState& state : result.m_shown) {
                UnpackedState unpacked;
                explorer.Unpack(state.m_bytes, unpacked);
                found.insert(MarkingLines(explorer.Shapes(), unpacked));
            }
            EXPECT_EQ(found, terminal) << where;
            ++m_compared;
        }
    }

    int m_compared = 0;
    static constexpr int kRuns = 3;  // the searches Compare makes of a net
};

TEST_F(ExploreTest, AgreesWithThePlainExplorerOnRandomNets) {
    for (const auto& [name, options] : ExploredNetKinds()) {
        for (uint64_t seed = 0; seed < 100; ++seed) {
            if (!Load(RandomNet(seed, options))) continue;
            Compare(std::string(name) + " seed " + std::to_string(seed), 3000);
            if (HasFailure()) return;
        }
    }
    // Most nets are small enough for the plain explorer.
    EXPECT_GE(m_compared, kRuns * 200);
}

// The fast path for nets of one-word tokens gives the general path's state
// table, number by number, and the same report.
// The fast path for one-word tokens against the general path on the loaded
// net: the same state table, number by number and byte for byte, and the same
// report. False when the net does not take the fast path.
bool ExpectOneWordPathAsGeneral(const std::string& where) {
    Explorer explorer;
    if (!explorer.OneWordPath()) return false;
    SearchOptions search;
    search.m_threads = 1;
    search.m_maxStates = 4000;
    search.m_show = 1000;
    search.m_generalPath = true;
    const SearchResult general = explorer.Search(search);
    std::vector<std::vector<uint8_t>> states;
    for (uint32_t n = 0; n < general.m_states; ++n) {
        size_t length = 0;
        const uint8_t* bytes = explorer.Table()->Get(n, length);
        states.emplace_back(bytes, bytes + length);
    }
    search.m_generalPath = false;
    const SearchResult result = explorer.Search(search);
    EXPECT_EQ(result.m_states, general.m_states) << where;
    EXPECT_EQ(result.m_arcs, general.m_arcs) << where;
    EXPECT_EQ(result.m_terminal, general.m_terminal) << where;
    EXPECT_EQ(result.m_stop, general.m_stop) << where;
    EXPECT_EQ(result.m_depth, general.m_depth) << where;
    EXPECT_EQ(result.m_least, general.m_least) << where;
    EXPECT_EQ(result.m_most, general.m_most) << where;
    EXPECT_EQ(result.m_leastTotal, general.m_leastTotal) << where;
    EXPECT_EQ(result.m_mostTotal, general.m_mostTotal) << where;
    EXPECT_EQ(result.m_fired, general.m_fired) << where;
    EXPECT_EQ(result.m_leastValue, general.m_leastValue) << where;
    EXPECT_EQ(result.m_mostValue, general.m_mostValue) << where;
    for (uint32_t n = 0; n < std::min(result.m_states, general.m_states); ++n) {
        size_t length = 0;
        const uint8_t* bytes = explorer.Table()->Get(n, length);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + length), states[n]) << where << ", state " << n;
        if (::testing::Test::HasFailure()) break;
    }
    return true;
}

TEST_F(ExploreTest, TheOneWordPathGivesTheGeneralPathsStates) {
    RandomNetOptions finite, cycles, open;
    finite.m_finite = true;
    finite.m_hostile = 0;
    finite.m_scalar = true;
    cycles = finite;
    cycles.m_cycles = true;
    open.m_records = false;
    open.m_hostile = 0;
    int fast = 0;
    for (const RandomNetOptions& options : {finite, cycles, open}) {
        for (uint64_t seed = 0; seed < 120; ++seed) {
            if (!Load(RandomNet(seed, options))) continue;
            if (ExpectOneWordPathAsGeneral("seed " + std::to_string(seed))) ++fast;
            if (HasFailure()) return;
        }
    }
    EXPECT_GE(fast, 150);
}

// Guards that are conjunctions of comparisons with / and % by constants, as
// imported nets have: the one-word path checks each conjunct as soon as its
// variables are bound and leaves out those a step's exact or range lookup
// proves; it must still give the general path's states, in its order.
TEST_F(ExploreTest, GuardFiltersOnTheOneWordPathRefuseWhatTheGuardRefuses) {
    RandomNetOptions finite;
    finite.m_finite = true;
    finite.m_cycles = true;
    finite.m_hostile = 0;
    finite.m_scalar = true;
    finite.m_conjunctions = 80;
    finite.m_maxArcs = 4;
    RandomNetOptions open = finite;
    open.m_finite = false;
    open.m_cycles = false;
    int fast = 0, early = 0, ranges = 0, proved = 0;
    for (const RandomNetOptions& options : {finite, open}) {
        for (uint64_t seed = 0; seed < 300; ++seed) {
            if (!Load(RandomNet(seed, options))) continue;
            if (ExpectOneWordPathAsGeneral("seed " + std::to_string(seed) + (options.m_finite ? "" : " open"))) ++fast;
            if (HasFailure()) return;
            Explorer explorer;
            for (const auto& alternatives : explorer.Plan().m_transitions) {
                for (const AlternativePlan& plan : alternatives) {
                    size_t conjuncts = 0;
                    for (const GuardFilter& filter : plan.m_filters)
                        early += filter.m_step + 1 < static_cast<int32_t>(plan.m_steps.size());
                    for (const StepPlan& step : plan.m_steps) {
                        ranges += step.m_range > 0;
                        conjuncts += step.m_condition >= 0;
                    }
                    proved += plan.m_splitGuard && plan.m_filters.empty() && conjuncts > 0;
                }
            }
        }
    }
    // The nets exercise every part: most take the fast path, filters
    // before the last step, range lookups, and guards left with nothing.
    EXPECT_GE(fast, 400);
    EXPECT_GE(early, 1000);
    EXPECT_GE(ranges, 100);
    EXPECT_GE(proved, 3);
}

// Places of one value, as of equal resource tokens, counted up and down past
// one and to none, below the mask's values and above, refilled with two at once.
TEST_F(ExploreTest, OneValuePlacesOnTheOneWordPathAsOnTheGeneralPath) {
    ASSERT_TRUE(Load("var\nint x, y, a, b;\nplace\nBig int 40, 40\nSmall int 5, 5, 5\ntransition\n"
                     "Drain : Big ; ;\nx\n\n~~\n"
                     "Pour : Small ; Big ;\nx\n\na, b; a = 40; b = 40;\n~~\n"
                     "Back : Big, Big ; Small ;\nx\ny\n\na, b; a = 5; b = 5;\n~~\n"));
    EXPECT_TRUE(ExpectOneWordPathAsGeneral("one-value places"));
}

// Random nets of one-word tokens whose values start at `base`, otherwise
// as `options`.
RandomNetOptions FiniteOneWordNets(bool cycles, int base, RandomNetOptions options = {}) {
    options.m_finite = true;
    options.m_cycles = cycles;
    options.m_hostile = 0;
    options.m_scalar = true;
    options.m_valueBase = base;
    return options;
}

// The one-word path's programs of the loaded net, as each worker has them.
std::unique_ptr<ScalarNet> OneWordNet() {
    Explorer explorer;
    return ScalarNet::Make(explorer.Plan(), explorer.Shapes());
}

// Nets that must reach a part of the one-word path, held to the general path.
class OneWordPathTest : public ExploreTest {
protected:
    struct NetCase {
        const char* m_name;
        std::string m_net;
    };
    // Each net of the table reaches the part (`reaches` says so of its
    // one-word net) and gives the general path's states.
    template <typename Reaches>
    void ExpectCasesAsGeneral(const std::vector<NetCase>& cases, Reaches reaches) {
        for (const NetCase& c : cases) {
            ASSERT_TRUE(Load(c.m_net)) << c.m_name;
            const std::unique_ptr<ScalarNet> net = OneWordNet();
            ASSERT_NE(net, nullptr) << c.m_name;
            EXPECT_TRUE(reaches(*net)) << c.m_name;
            EXPECT_TRUE(ExpectOneWordPathAsGeneral(c.m_name));
            if (HasFailure()) return;
        }
    }
    // Random nets of one-word places, with values below the mask's, past
    // them, and past the words the memos keep: those that reach the part
    // give the general path's states. Returns how many reached it.
    template <typename Reaches>
    int RandomNetsAsGeneral(const RandomNetOptions& options, uint64_t seeds, Reaches reaches) {
        int reached = 0;
        for (const int base : {0, 40, 300}) {
            const RandomNetOptions at = FiniteOneWordNets(true, base, options);
            for (uint64_t seed = 0; seed < seeds; ++seed) {
                if (!Load(RandomNet(seed, at))) continue;
                const std::unique_ptr<ScalarNet> net = OneWordNet();
                if (net == nullptr || !reaches(*net)) continue;
                if (ExpectOneWordPathAsGeneral("base " + std::to_string(base) + ", seed " + std::to_string(seed))) ++reached;
                if (HasFailure()) return reached;
            }
        }
        return reached;
    }
};

// Places in the difference form (some value past the mask's) that keep their
// number of tokens: the one-word path copies the runs below and past those a
// firing changes and writes only the rest, which must give the general
// path's bytes wherever the change falls, whatever the groups' parity.
TEST_F(OneWordPathTest, ChangedRunsOfADifferencePlaceAreWrittenAsTheGeneralPathWritesThem) {
    std::string spread;  // differences of two to five groups
    for (int i = 0; i < 24; ++i) spread += (i > 0 ? ", " : "") + std::to_string(40 + 37 * i * i * (i % 3 + 1));
    const std::vector<NetCase> kCases = {
        {"a counter per process, stepped anywhere, or touched and put back",
         "var\nint x, y;\nplace\nS int 100, 200, 300, 400\ntransition\n"
         "Step : S ; S ;\nx\n(x % 100) < 5\ny; y = x + 1;\n~~\n"
         "Touch : S ; S ;\nx\n\nx\n~~\n"},
        {"a ring: a process takes its neighbour's token and puts it back",
         "var\nint x, y, a;\nplace\nS int 3, 43, 83, 123\ntransition\n"
         "Pass : S, S ; S ;\nx\ny\n((y / 40) == (((x / 40) + 1) % 4)) && ((x % 40) != (y % 40)) && ((x % 40) < 6)\n"
         "a, y; a = x + 1;\n~~\n"
         "Reset : S ; S ;\nx\n(x % 40) == 6\na; a = x - 6;\n~~\n"},
        {"runs of equal values that merge and part",
         "var\nint x, y;\nplace\nS int 40, 40, 40, 50, 50, 60\ntransition\n"
         "Up : S ; S ;\nx\nx < 70\ny; y = x + 10;\n~~\nDown : S ; S ;\nx\nx > 30\ny; y = x - 10;\n~~\n"},
        {"values that cross the mask's edge both ways",
         "var\nint x, y;\nplace\nS int 27, 31, 35\ntransition\n"
         "Up : S ; S ;\nx\nx < 36\ny; y = x + 1;\n~~\nDown : S ; S ;\nx\nx > 25\ny; y = x - 1;\n~~\n"},
        {"a place whose number of tokens changes",
         "var\nint x, y;\nplace\nS int 40, 41, 100\nT int\ntransition\n"
         "Move : S ; T ;\nx\nx < 100\nx\n~~\nBack : T ; S ;\nx\nx < 60\ny; y = x + 9;\n~~\n"},
        {"a long place, copied past the change a few groups at a time",
         "var\nint x, y;\nplace\nS int " + spread + "\ntransition\n"
         "Up : S ; S ;\nx\n(x % 2) == 0\ny; y = x + 1;\n~~\nSkip : S ; S ;\nx\n(x % 4) == 1\ny; y = x + 63;\n~~\n"},
        {"more tokens taken from a place at once than the copy sorts",
         "var\nint a, b, c, d, e, f, g, h, i, j;\nplace\nS int 40, 40, 40, 40, 40, 40, 40, 40, 40\n"
         "transition\nAll : S ; S ;\na, b, c, d, e, f, g, h, i\ni < 42\na, b, c, d, e, f, g, h, j; j = i + 1;\n~~\n"},
    };
    ExpectCasesAsGeneral(kCases, [](const ScalarNet&) { return true; });
}

// A guard's conjunct of two variables keeps whether it holds for pairs of
// words below 256; a pair with a larger word, on either side, is worked out
// every time, and both give the general path's states.
TEST_F(OneWordPathTest, ConjunctsOfTwoVariablesOnTheOneWordPathAsOnTheGeneralPath) {
    const std::vector<NetCase> kCases = {
        {"small words",
         "var\nint x, y, z;\nplace\nP int 1, 2, 3, 4, 5\nQ int 6, 7, 8\ntransition\n"
         "T : P, Q ; P, Q ;\nx\ny\n((x + y) % 3) != 0\nz; z = (x + 1) % 9;\ny\n~~\n"},
        {"large words on either side",
         "var\nint x, y, z;\nplace\nP int 1, 300, 301, 7\nQ int 600, 5, 256, 255\ntransition\n"
         "T : P, Q ; P, Q ;\nx\ny\n((x + y) % 7) != 0\nz; z = (x + 255) % 700;\ny\n~~\n"
         "U : Q, P ; Q, P ;\ny\nx\n((x * 2 + y) % 7) != 1\nz; z = (y + 1) % 700;\nx\n~~\n"},
        // (1, 257) would be read as (2, 1), which the guard refuses.
        {"a pair past the kept words is not another pair",
         "var\nint x, y;\nplace\nP int 1, 2\nQ int 1, 257\ntransition\n"
         "T : P, Q ; P, Q ;\nx\ny\n((x * 3 + y) % 7) != 0\nx\ny\n~~\n"
         "U : Q, P ; Q, P ;\ny\nx\n((y * 3 + x) % 7) != 0\ny\nx\n~~\n"},
    };
    ExpectCasesAsGeneral(kCases, [](const ScalarNet& net) { return !net.m_transitions[0][0].m_filters.empty(); });
}

// Output code that reads two words bound by steps keeps its tokens for each
// pair in a table of tagged entries: a pair must never be taken for another
// that falls on its entry, for the pair reversed, or for one of the same
// low bits; tokens past what an entry holds are worked out again.
TEST_F(OneWordPathTest, OutputsOfTwoWordsOnTheOneWordPathAsOnTheGeneralPath) {
    // Two pairs of one first word that fall on one entry, their second words
    // alike in their low bits: the net takes both, one after the other.
    using Memo = PairOutputMemo<4>;
    Memo memo;
    memo.Reset(1);
    const uint32_t w0 = 3, w1 = 260;
    uint32_t other = w1 + 256;
    while (&memo.Find(0, w0, other) != &memo.Find(0, w0, w1)) other += 256;
    const std::string colliding = "var\nint x, y, a;\nplace\nP int " + std::to_string(w0) + "\nQ int " +
                                  std::to_string(w1) + ", " + std::to_string(other) +
                                  "\ntransition\nT : P, Q ; P, Q ;\nx\ny\n(x % 2) == 1\na; a = x + 1;\ny\n~~\n";
    std::string wide;  // 64 tokens, so that the pairs met overflow the table
    for (int i = 0; i < 64; ++i) wide += (i > 0 ? ", " : "") + std::to_string(i * 5);
    const std::vector<NetCase> kCases = {
        {"a ring whose tokens cross 256 and lie far past it",
         "var\nint x, y, a;\nplace\nS int 3, 254, 255, 256, 257, 70003\ntransition\n"
         "Pass : S, S ; S ;\nx\ny\n(x % 4) != (y % 4)\na, y; a = (x / 4) * 4 + (y % 4);\n~~\n"
         "Turn : S ; S ;\nx\n(x % 4) < 3\na; a = x + 1;\n~~\n"},
        {"pairs that differ only in their order or in their high bits",
         "var\nint x, y, a, b;\nplace\nP int 1, 2, 65537, 131074\nQ int 2, 1, 65538\ntransition\n"
         "T : P, Q ; P, Q ;\nx\ny\n\na; a = (x * 3 + y) % 131075;\nb; b = (y * 5 + x) % 131075;\n~~\n"},
        {"more pairs than the table has entries",
         "var\nint x, y, b;\nplace\nP int " + wide + "\nQ int 250\ntransition\n"
         "T : P, Q ; P, Q ;\nx\ny\n\nx\nb; b = 250 + (y + x) % 1500;\n~~\n"},
        {"more tokens than an entry holds",
         "var\nint x, y, a, b, c, d;\nplace\nP int 1, 2\nQ int 300, 7\ntransition\n"
         "T : P, Q ; P, Q ;\nx\ny\n(x + y) < 320\na, b, c, d; a = x + 1; b = y; c = x; d = 2;\nx\n~~\n"},
        {"two pairs on one entry", colliding},
        {"one token made of both words, as the two places run dry",
         "var\nint x, y, a;\nplace\nP int 1, 2, 3\nQ int 4, 300\ntransition\n"
         "T : P, Q ; Q ;\nx\ny\n\na; a = x * 1000 + y;\n~~\n"},
    };
    auto reaches = [](const ScalarNet& net) { return net.m_outputPairMemos > 0; };
    ExpectCasesAsGeneral(kCases, reaches);
    if (HasFailure()) return;
    RandomNetOptions options;
    options.m_conjunctions = 30;
    EXPECT_GE(RandomNetsAsGeneral(options, 150, reaches), 200);
}

// An entry holds the pair that filled it and no other that falls on it:
// not one of the same first word, of the same second, nor one whose second
// word has the same low bits; and programs keep apart.
TEST(PairOutputMemoTest, AnEntryHoldsOnlyThePairThatFilledIt) {
    using Memo = PairOutputMemo<4>;
    Memo memo;
    memo.Reset(2);
    const uint32_t w0 = 7, w1 = 300;
    auto search = [&](auto pair) {
        for (uint32_t i = 1;; ++i)
            if (&memo.Find(0, pair(i).first, pair(i).second) == &memo.Find(0, w0, w1)) return pair(i);
    };
    const std::pair<uint32_t, uint32_t> kOthers[] = {
        search([&](uint32_t i) { return std::pair{w0, w1 + i}; }),
        search([&](uint32_t i) { return std::pair{w0 + i, w1}; }),
        search([&](uint32_t i) { return std::pair{w0, w1 + 256 * i}; }),
        search([&](uint32_t i) { return std::pair{w0 + (i << 16), w1}; }),
    };
    Memo::Entry& entry = memo.Find(0, w0, w1);
    EXPECT_FALSE(Memo::Holds(entry, w0, w1));
    entry.m_words[0] = w0;
    entry.m_words[1] = w1;
    entry.m_adds = 0;
    EXPECT_TRUE(Memo::Holds(entry, w0, w1));
    for (const auto& [a, b] : kOthers) {
        EXPECT_EQ(&memo.Find(0, a, b), &entry);
        EXPECT_FALSE(Memo::Holds(memo.Find(0, a, b), a, b)) << a << ", " << b;
    }
    EXPECT_FALSE(Memo::Holds(memo.Find(1, w0, w1), w0, w1));
    EXPECT_FALSE(Memo::Holds(memo.Find(0, w1, w0), w1, w0));
}

// The index gives each range's stretch of runs as a search would, or says
// it lies past what it keeps: for R of 1, ranges at and past the last kept,
// places of more runs than it walks, an empty place, words near 2^32, and
// runs that change from one state to the next.
TEST(RangeIndexTest, GivesTheRunsASearchGivesOrNone) {
    auto runsOf = [](uint32_t from, uint32_t step, uint32_t n) {
        std::vector<uint32_t> values;
        for (uint32_t i = 0; i < n; ++i) values.push_back(from + i * step);
        return values;
    };
    const struct {
        const char* m_name;
        std::vector<uint32_t> m_values;
        uint32_t m_range;
    } kCases[] = {
        {"a ring of processes", {3, 14, 25, 29, 41, 52, 63, 77, 80}, 11},
        {"R of 1", {0, 1, 2, 5, 9, 30}, 1},
        {"ranges past those kept", runsOf(0, 7, 20), 2},
        {"the greatest value at the last range kept", {5, 63 * 3}, 3},
        {"the greatest value just past it", {5, 64 * 3}, 3},
        {"more runs than the index walks", runsOf(1, 1, RangeIndex::kRuns + 1), 4},
        {"as many as it walks", runsOf(1, 1, RangeIndex::kRuns), 4},
        {"an empty place", {}, 5},
        {"words near 2^32", {UINT32_MAX - 20, UINT32_MAX - 3, UINT32_MAX}, UINT32_MAX / 3},
    };
    RangeIndex index;
    index.Reset(2);
    for (const auto& c : kCases) {
        index.Start();
        // The place's runs sit past another's, as in a state.
        std::vector<uint32_t> value = {7, 8};
        value.insert(value.end(), c.m_values.begin(), c.m_values.end());
        const uint32_t first = 2, last = static_cast<uint32_t>(value.size());
        for (const uint64_t e : {0ull, 1ull, 2ull, 5ull, 62ull, 63ull, 64ull, 65ull, 1000ull}) {
            const uint64_t from = e * c.m_range;
            const int64_t begin = std::lower_bound(value.begin() + first, value.end(), from) - value.begin();
            const int64_t end = std::lower_bound(value.begin() + first, value.end(), from + c.m_range) - value.begin();
            int64_t b = -1, n = -1;
            // Twice: walked, then read.
            for (int pass = 0; pass < 2; ++pass) {
                if (!index.Find(1, e, c.m_range, value.data(), first, last, b, n)) {
                    EXPECT_TRUE(e >= RangeIndex::kBuckets || last - first > RangeIndex::kRuns) << c.m_name << ", " << e;
                    continue;
                }
                EXPECT_EQ(b, begin) << c.m_name << ", range " << e;
                EXPECT_EQ(n, end) << c.m_name << ", range " << e;
            }
        }
    }
    // Another state: the same index walks the new runs.
    const std::vector<uint32_t> before = {10, 20, 30}, after = {1, 2, 35};
    int64_t b = -1, n = -1;
    index.Start();
    ASSERT_TRUE(index.Find(0, 3, 10, before.data(), 0, 3, b, n));
    EXPECT_EQ(b, 2);
    index.Start();
    ASSERT_TRUE(index.Find(0, 3, 10, after.data(), 0, 3, b, n));
    EXPECT_EQ(b, 2);
    EXPECT_EQ(n, 3);
    ASSERT_TRUE(index.Find(0, 0, 10, after.data(), 0, 3, b, n));
    EXPECT_EQ(b, 0);
    EXPECT_EQ(n, 2);
}

// Range steps read their runs from the index of their place and R, walked
// once a state, and search for them past what it keeps; either way they
// must give the general path's states, in its order.
TEST_F(OneWordPathTest, IndexedRangesOnTheOneWordPathAsOnTheGeneralPath) {
    std::string many;  // more runs than the index walks
    for (uint32_t i = 0; i <= RangeIndex::kRuns; ++i) many += (i > 0 ? ", " : "") + std::to_string(3 * i);
    const std::vector<NetCase> kCases = {
        {"a ring of processes, two transitions sharing an index",
         "var\nint x, y, a;\nplace\nS int 0, 12, 24, 36, 48\ntransition\n"
         "Main : S, S ; S ;\nx\ny\n((x / 10) == 0) && (y == (40 + (x % 10)))\na, y; a = ((x % 10) + 1) % 10;\n~~\n"
         "Other : S, S ; S ;\nx\ny\n((y / 10) == (((x / 10) + 4) % 5)) && ((x / 10) != 0) && ((x % 10) != (y % 10))\n"
         "a, y; a = (x / 10) * 10 + (y % 10);\n~~\n"},
        {"ranges past those the index keeps",
         "var\nint x, y, a;\nplace\nP int 1, 60, 130, 131, 200, 255\nQ int 0, 63, 64, 65, 100\ntransition\n"
         "T : Q, P ; Q, P ;\ny\nx\n(x / 2) == y\na; a = (y + 1) % 101;\nx\n~~\n"},
        {"more runs than the index walks",
         "var\nint x, y, a;\nplace\nP int " + many + "\nQ int 5, 40\ntransition\n"
         "T : Q, P ; Q, P ;\ny\nx\n(x / 4) == y\na; a = (y + 7) % 48;\nx\n~~\n"},
        {"words past 2^31",
         "var\nint x, y, a;\nplace\nP int 3000000000, 3000000001, 4000000000\nQ int 0, 1, 2, 3\ntransition\n"
         "T : Q, P ; Q, P ;\ny\nx\n(x / 1000000000) == y\na; a = (y + 1) % 5;\nx\n~~\n"},
    };
    ExpectCasesAsGeneral(kCases, [](const ScalarNet& net) { return net.m_transitions[0][0].m_indexed; });
    if (HasFailure()) return;
    RandomNetOptions options;
    options.m_conjunctions = 80;
    options.m_maxArcs = 4;
    EXPECT_GE(RandomNetsAsGeneral(options, 200, [](const ScalarNet& net) { return net.m_rangeIndexes > 0; }), 150);
}

// Random nets whose int values lie past the mask form's, or straddle its
// edge, so that their places are in the difference form or move between it
// and a mask.
TEST_F(ExploreTest, TheOneWordPathGivesTheGeneralPathsStatesPastTheMasksValues) {
    int fast = 0;
    for (const int base : {27, 40}) {
        const RandomNetOptions options = FiniteOneWordNets(true, base);
        for (uint64_t seed = 0; seed < 120; ++seed) {
            if (!Load(RandomNet(seed, options))) continue;
            if (ExpectOneWordPathAsGeneral("base " + std::to_string(base) + ", seed " + std::to_string(seed))) ++fast;
            if (HasFailure()) return;
        }
    }
    EXPECT_GE(fast, 150);
}

// A batch that takes each successor and forgets it: for firing a state's
// modes outside a search.
class DroppingBatch : public SuccessorBatch {
public:
    explicit DroppingBatch(const StateTable* table) { m_table = table; }

private:
    bool HandOver() override {
        ClearBatch();
        return true;
    }
};

// The modes the one-word path finds by two sets' masks (SetJoin) over the
// states of a general search of the loaded net, at most 4000 of them.
size_t JoinedModes() {
    Explorer explorer;
    if (!explorer.OneWordPath()) return 0;
    SearchOptions search;
    search.m_threads = 1;
    search.m_maxStates = 4000;
    search.m_generalPath = true;
    const SearchResult result = explorer.Search(search);
    ScalarSuccessors successors(*explorer.OneWordNet());
    DroppingBatch batch(explorer.Table());
    for (uint32_t n = 0; n < result.m_states; ++n) {
        size_t length = 0;
        const uint8_t* bytes = explorer.Table()->Get(n, length);
        successors.Start(bytes, length);
        for (size_t t = 0; t < explorer.Plan().m_transitions.size(); ++t) {
            successors.Modes(t, batch);
            batch.ClearBatch();
        }
    }
    return successors.JoinedModes();
}

uint32_t SetJoins() {
    const std::unique_ptr<ScalarNet> net = OneWordNet();
    return net != nullptr ? net->m_setJoins : 0;
}

// Alternatives of two steps whose second looks up one value in another
// place find their modes by the two places' masks when both are sets, and
// by the plain search otherwise: the same states, in the same order, on
// random nets full of such lookups, whose places hold values below the
// mask's, across its edge, and equal tokens.
TEST_F(ExploreTest, ModesFoundByTwoSetsMasksAreTheGeneralPaths) {
    size_t joins = 0, joined = 0;
    int fast = 0;
    for (const int base : {0, 27}) {
        for (const bool cycles : {true, false}) {
            RandomNetOptions options = FiniteOneWordNets(cycles, base);
            options.m_joins = 70;
            options.m_maxArcs = 2;
            options.m_maxTokens = 4;
            for (uint64_t seed = 0; seed < 150; ++seed) {
                if (!Load(RandomNet(seed, options))) continue;
                const std::string where = "base " + std::to_string(base) + (cycles ? " cycles" : "") + ", seed " + std::to_string(seed);
                if (ExpectOneWordPathAsGeneral(where)) ++fast;
                if (HasFailure()) return;
                joins += SetJoins();
                joined += JoinedModes();
            }
        }
    }
    // Most nets take the one-word path, with many joins, which find modes.
    EXPECT_GE(fast, 500);
    EXPECT_GE(joins, 800u);
    EXPECT_GE(joined, 8000u);
}

// Joins at their edges, each with the number of alternatives that take one
// and whether the search finds modes by one.
TEST_F(ExploreTest, ModesFoundByTwoSetsMasksAtTheirEdges) {
    // A ring of philosophers as the contest models have it: two steps on
    // sets of one token per value, looked up by variable or by a rotation.
    auto ring = [](int n) {
        std::string values;
        for (int i = 0; i < n; ++i) values += (i > 0 ? ", " : "") + std::to_string(i);
        const std::string left = "((x + " + std::to_string(n - 1) + ") % " + std::to_string(n) + ")";
        return "var\nint x, y, o;\nplace\nThink int " + values + "\nFork int " + values +
               "\nCatch1 int\nCatch2 int\nEat int\ntransition\n"
               "FF1a : Think, Fork ; Catch1 ;\nx\ny\n(y == " + left + ")\nx\n~~\n"
               "FF1b : Think, Fork ; Catch2 ;\nx\nx\n\nx\n~~\n"
               "FF2a : Fork, Catch1 ; Eat ;\nx\nx\n\nx\n~~\n"
               "FF2b : Catch2, Fork ; Eat ;\nx\ny\n(y == " + left + ")\nx\n~~\n"
               "End : Eat ; Think, Fork ;\nx\n\nx\nx, o; o = " + left + ";\n~~\n";
    };
    const struct {
        const char* m_name;
        std::string m_net;
        uint32_t m_joins;
        bool m_joined;
    } kCases[] = {
        {"a ring of 5", ring(5), 4, true},
        // 3^8 states: the search stops at 4000 in the middle of a state's modes.
        {"a ring of 8, cut short", ring(8), 4, true},
        {"a literal looked up",
         "var\nint x;\nplace\nP int 1, 2, 3\nQ int 4, 7\ntransition\n"
         "T : P, Q ; Q ;\nx\n4\n\n7\n~~\nU : Q ; Q ;\nx\nx < 7\n4\n~~\n",
         1, true},
        // Values past the mask's: looked up there, or the place leaves the
        // mask form and comes back to it.
        {"values across the mask's edge",
         "var\nint x, y;\nplace\nP int 27, 28, 29\nQ int 28, 29\ntransition\n"
         "T : P, Q ; P, Q ;\nx\nx\n\nx\nx\n~~\n"
         "W : Q, P ; Q, P ;\nx\ny\n(y == (x + 1))\nx\ny\n~~\n"
         "U : P ; P ;\nx\nx < 31\ny; y = x + 1;\n~~\nV : P ; P ;\nx\nx > 27\ny; y = x - 1;\n~~\n",
         2, true},
        {"a lookup past the mask's values in a set",
         "var\nint x, y;\nplace\nP int 0, 1, 2\nQ int 0, 1, 2\ntransition\n"
         "T : P, Q ; Q ;\nx\ny\n(y == (x + 29))\nx\n~~\n"
         "U : P, Q ; P ;\nx\ny\n(y == (x + 256))\ny\n~~\n"
         "V : P, Q ; P ;\nx\ny\n(y == (x - 1))\ny\n~~\n",
         3, true},
        {"a condition reading a variable no step binds",
         "var\nint x, y, o;\nplace\nP int 0, 1, 2, 3\nQ int 1, 2, 3\ntransition\n"
         "T : P, Q ; Q ;\nx\ny\n(y == (x + o))\no; o = x + 1;\n~~\n",
         1, true},
        {"equal tokens in either place",
         "var\nint x, y;\nplace\nP int 1, 1, 2\nQ int 1, 2, 2\ntransition\n"
         "T : P, Q ; P ;\nx\nx\n\nx\n~~\nU : Q, P ; Q ;\nx\ny\n(y == ((x + 1) % 3))\nx\n~~\n",
         2, false},
        {"a firing that adds a value its place holds",
         "var\nint x, y;\nplace\nP int 0, 1, 2, 3\nQ int 1, 2, 3\ntransition\n"
         "T : P, Q ; P ;\nx\nx\n\n0\n~~\nU : P ; Q ;\nx\nx > 0\nx\n~~\n",
         1, true},
        {"the same place twice, and a guard the lookup does not prove",
         "var\nint x, y;\nplace\nP int 0, 1, 2, 3\nQ int 1, 2, 3\ntransition\n"
         "T : P, P ; Q ;\nx\ny\n(y == ((x + 1) % 4))\nx\n~~\n"
         "U : Q, P ; P ;\nx\ny\n(y == x) && (x != 2)\nx, y\n~~\nV : Q ; P ;\nx\n\nx\n~~\n",
         0, false},
    };
    for (const auto& c : kCases) {
        ASSERT_TRUE(Load(c.m_net)) << c.m_name;
        EXPECT_EQ(SetJoins(), c.m_joins) << c.m_name;
        EXPECT_EQ(JoinedModes() > 0, c.m_joined) << c.m_name;
        EXPECT_TRUE(ExpectOneWordPathAsGeneral(c.m_name));
        if (HasFailure()) return;
    }
}

// Successors whose changed places are sets that stay sets are their
// parent's bytes with those places' mask forms written again, which must be
// the general path's bytes: forms that grow or shrink a byte, places
// emptied, and the firings that leave a set (a value past the mask's, or
// one the place holds) or change more places than that writer takes.
TEST_F(OneWordPathTest, SetsThatStaySetsArePackedAsTheGeneralPathPacksThem) {
    const std::vector<NetCase> kCases = {
        {"a value moved between two places, up and down the mask",
         "var\nint x, y;\nplace\nP int 0, 5, 12, 29\nQ int\ntransition\n"
         "Go : P ; Q ;\nx\n\nx\n~~\nBack : Q ; P ;\nx\n\ny; y = (x * 7) % 30;\n~~\n"},
        {"two values added to one place, and one it holds",
         "var\nint x, a, b;\nplace\nP int 1, 2\nQ int 3\ntransition\n"
         "Split : P ; Q ;\nx\n\na, b; a = x + 10; b = x + 20;\n~~\nTwice : Q ; P ;\nx\nx < 10\nx\n~~\n"
         "Drain : Q, Q ; P ;\na\nb\n\n1\n~~\n"},
        {"values added past the mask's",
         "var\nint x, y;\nplace\nP int 26, 27, 28\ntransition\n"
         "Up : P ; P ;\nx\nx < 32\ny; y = x + 2;\n~~\n"},
        {"more changed places than the set writer takes",
         "var\nint a0, a1, a2, a3, a4, a5, a6, a7, a8;\nplace\nP0 int 0\nP1 int 1\nP2 int 2\nP3 int 3\nP4 int 4\nP5 int 5\nP6 int 6\nP7 int 7\nP8 int 8\ntransition\n"
         "Turn : P0, P1, P2, P3, P4, P5, P6, P7, P8 ; P0, P1, P2, P3, P4, P5, P6, P7, P8 ;\na0\na1\na2\na3\na4\na5\na6\na7\na8\n\na1\na2\na3\na4\na5\na6\na7\na8\na0\n~~\n"},
    };
    ExpectCasesAsGeneral(kCases, [](const ScalarNet&) { return true; });
}

// A place of many equal small tokens, kept as a mask and a count, that gets
// a value past the mask's: re-encoded in the difference form it takes a
// group a token, hundreds of bytes more than its parent, on both paths.
TEST_F(ExploreTest, AMaskFormThatTurnsToDifferencesHasItsRoom) {
    std::string zeros = "0";
    for (int i = 1; i < 1000; ++i) zeros += ", 0";
    ASSERT_TRUE(Load("var\nint g;\nplace\nP int " + zeros + "\nG int 0\ntransition\nT : G ; P ;\ng\n\n30\n~~\n"));
    EXPECT_TRUE(ExpectOneWordPathAsGeneral("a thousand zeros and 30"));
    Explorer explorer;
    for (const bool general : {false, true}) {
        SearchOptions options;
        options.m_generalPath = general;
        const SearchResult result = explorer.Search(options);
        EXPECT_EQ(result.m_states, 2u);
        EXPECT_EQ(result.m_most[0], 1001u);
    }
}

// Values are written a group at a time or several at once; either way the
// groups are those of three bits each, low first, with a bit for "more".
TEST(NibbleWriterTest, WritesEachValueAsItsGroups) {
    std::vector<uint32_t> values;
    for (uint32_t v = 0; v < (1u << 16); v += 7) values.push_back(v);
    for (uint32_t v : {8u, 63u, 64u, 511u, 512u, 4095u, 4096u, 32767u, 32768u, 0xFFFFFFFFu}) values.push_back(v);
    // After 0 to 15 groups already written, so that every position in the word is met.
    for (uint32_t before = 0; before < 16; ++before) {
        std::vector<uint8_t> bytes(values.size() * 8 + 64);
        NibbleWriter out(bytes.data());
        std::vector<uint8_t> expected;  // one entry a group
        for (uint32_t i = 0; i < before; ++i) {
            out.Put(5);
            expected.push_back(5);
        }
        for (uint32_t v : values) {
            out.Put(v);
            uint32_t rest = v;
            while (rest >= 8) {
                expected.push_back(static_cast<uint8_t>((rest & 7u) | 8u));
                rest >>= 3;
            }
            expected.push_back(static_cast<uint8_t>(rest));
        }
        out.Align();
        ASSERT_EQ(static_cast<size_t>(out.Out() - bytes.data()), (expected.size() + 1) / 2);
        for (size_t g = 0; g < expected.size(); ++g) {
            const uint8_t group = (g & 1) ? bytes[g / 2] >> 4 : bytes[g / 2] & 15u;
            ASSERT_EQ(group, expected[g]) << "group " << g << " after " << before;
        }
    }
}

// A set's mask form built from its values' bits writes what Put writes for
// the mask, after other groups or none, for sets of every size.
TEST(NibbleWriterTest, ASetsBitsWriteItsMaskForm) {
    uint64_t seed = 7;
    for (int i = 0; i < 2000; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        const uint32_t mask = static_cast<uint32_t>(seed >> 34) >> (i % 30);
        if (mask == 0) continue;
        const uint32_t before = i % 3 == 0 ? 0 : static_cast<uint32_t>(seed % 5000);
        uint64_t groups = kSetForm;
        for (uint32_t v = 0; v < kMaskValues; ++v)
            if ((mask >> v & 1) != 0) groups |= SetBit(v);
        std::vector<uint8_t> expected(32);
        std::vector<uint8_t> actual(32);
        NibbleWriter plain(expected.data());
        NibbleWriter fast(actual.data());
        plain.Put(before);
        fast.Put(before);
        plain.Put(mask << 2 | 1);
        fast.PutGroups(groups);
        plain.Align();
        fast.Align();
        ASSERT_EQ(fast.Out() - actual.data(), plain.Out() - expected.data()) << "mask " << mask;
        EXPECT_EQ(actual, expected) << "mask " << mask << " after " << before;
    }
}

// The hash reads every byte of a state of any length: a change of one byte,
// or one byte more, changes it.
TEST(StateHashTest, EveryByteCounts) {
    std::vector<uint8_t> bytes(40);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    std::set<uint64_t> seen;
    for (size_t length = 0; length <= bytes.size(); ++length) {
        const uint64_t hash = HashState(bytes.data(), length);
        EXPECT_TRUE(seen.insert(hash).second) << "length " << length;
        for (size_t i = 0; i < length; ++i) {
            std::vector<uint8_t> changed(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
            changed[i] ^= 0x40;
            EXPECT_NE(HashState(changed.data(), length), hash) << "length " << length << ", byte " << i;
        }
    }
}

// A place of one-word tokens packs as a mask, a mask with counts, or a
// count and differences; each reads back as it was written.
TEST(ScalarPlaceTest, EveryFormReadsBackAsWritten) {
    const std::vector<std::vector<std::pair<uint32_t, uint32_t>>> places = {
        {},                                 // empty
        {{0, 1}},                           // the set {0}
        {{0, 1}, {3, 1}, {29, 1}},          // a set up to the last mask value
        {{28, 1}},                          // a value too high for the mask of one token
        {{0, 10}},                          // a multiset of one value
        {{2, 1}, {7, 3}, {29, 9}},          // a multiset with a count past one group
        {{1, 1}, {30, 9}},                  // a value past the mask
        {{1, 1}, {16, 2}, {4000000000u, 1}},  // differences of every size
        {{5, 0}, {6, 2}},                   // a run of count 0 is skipped
    };
    for (const auto& runs : places) {
        std::vector<uint8_t> bytes(256);
        NibbleWriter out(bytes.data());
        EncodeScalarPlace(
            out, 0, runs.size(), [&](size_t r) { return runs[r].first; }, [&](size_t r) { return runs[r].second; });
        const size_t length = static_cast<size_t>(out.Out() - bytes.data());
        NibbleReader in(bytes.data(), length);
        std::vector<std::pair<uint32_t, uint32_t>> read;
        const uint32_t tokens = DecodeScalarPlace(in, [&](uint32_t value, uint32_t count) { read.emplace_back(value, count); });
        std::vector<std::pair<uint32_t, uint32_t>> expected;
        uint32_t total = 0;
        for (const auto& run : runs)
            if (run.second != 0) expected.push_back(run), total += run.second;
        EXPECT_EQ(read, expected);
        EXPECT_EQ(tokens, total);
        EXPECT_EQ(in.AlignToByte(), length);
    }
}

// Merging a place's runs left after a firing with the values it adds packs
// the multiset it should: also for a place of one value that only counts.
TEST(ScalarPlaceTest, MergesReadBackAsTheMultiset) {
    using Runs = std::vector<std::pair<uint32_t, uint32_t>>;
    struct Case {
        Runs left;                    // value, tokens left
        std::vector<uint32_t> added;  // ascending
        Runs expected;
    };
    const std::vector<Case> cases = {
        {{{0, 3}}, {}, {{0, 3}}},                      // a counter, taken from
        {{{0, 1}}, {0}, {{0, 2}}},                     // a set of one becomes a multiset
        {{{0, 0}}, {}, {}},                            // the last token taken
        {{}, {40, 40}, {{40, 2}}},                     // an empty place given two equal values
        {{{40, 2}}, {40}, {{40, 3}}},                  // above the mask's values
        {{{7, 0}}, {7, 9}, {{7, 1}, {9, 1}}},          // one value, then another
        {{{5, 2}}, {3}, {{3, 1}, {5, 2}}},             // a value below it
        {{{1, 1}, {4, 0}, {6, 2}}, {4, 4, 8}, {{1, 1}, {4, 2}, {6, 2}, {8, 1}}},
        // past the mask's values, with runs emptied and added between them
        {{{14, 1}, {28, 0}, {42, 1}, {56, 0}}, {28, 57}, {{14, 1}, {28, 1}, {42, 1}, {57, 1}}},
        {{{30, 0}, {40, 3}}, {30, 30, 41}, {{30, 2}, {40, 3}, {41, 1}}},
        {{{2, 0}, {40, 0}}, {2}, {{2, 1}}},  // back into a set
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(256);
        std::vector<uint32_t> values(c.left.size() + c.added.size());
        std::vector<uint32_t> counts(values.size());
        NibbleWriter out(bytes.data());
        MergeScalarPlace(
            out, 0, c.left.size(), [&](size_t r) { return c.left[r].first; }, [&](size_t r) { return c.left[r].second; },
            c.added.size(), [&](size_t i) { return c.added[i]; }, values.data(), counts.data());
        const size_t length = static_cast<size_t>(out.Out() - bytes.data());
        NibbleReader in(bytes.data(), length);
        Runs read;
        DecodeScalarPlace(in, [&](uint32_t value, uint32_t count) { read.emplace_back(value, count); });
        EXPECT_EQ(read, c.expected) << "case " << &c - cases.data();
        EXPECT_EQ(in.AlignToByte(), length);
        // The same bytes as the multiset packed whole: one state, one form.
        std::vector<uint8_t> whole(256);
        NibbleWriter encoder(whole.data());
        EncodeScalarPlace(
            encoder, 0, c.expected.size(), [&](size_t r) { return c.expected[r].first; },
            [&](size_t r) { return c.expected[r].second; });
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)),
                  std::vector<uint8_t>(whole.data(), encoder.Out()))
            << "case " << &c - cases.data();
    }
}

// A changed place packed into room sized as the search sizes it, held to
// exactly that, across every form's edges: a set, a multiset of a thousand
// equal values, the difference form, and each turning into another as
// values below and past the mask's come and go.
TEST(ScalarPlaceTest, ASuccessorsPlaceFitsItsRoomInEveryForm) {
    using Runs = std::vector<std::pair<uint32_t, uint32_t>>;  // value, count
    const std::vector<Runs> parents = {
        {}, {{0, 1}}, {{0, 1000}}, {{3, 1}, {29, 1}}, {{0, 1}, {29, 700}}, {{30, 1}}, {{5, 1000}, {30, 1}},
        {{0, 1}, {31, 500}, {32767, 2}, {32768, 1}, {0xFFFFFFFFu, 3}},
    };
    const std::vector<std::vector<uint32_t>> adds = {
        {}, {0}, {29}, {30}, {30, 30, 31}, {0, 8, 32768}, {0xFFFFFFFFu}, std::vector<uint32_t>(1000, 7),
    };
    const StateCodec codec({PlaceShape{ValueShape::Scalar, 0, 0}});
    for (const Runs& parent : parents) {
        UnpackedState marking;
        marking.m_firstRun = {0, static_cast<uint32_t>(parent.size())};
        marking.m_tokens = {0};
        for (const auto& [value, count] : parent) {
            marking.m_runs.push_back({static_cast<uint32_t>(marking.m_words.size()), 1, count});
            marking.m_words.push_back(value);
            marking.m_tokens[0] += count;
        }
        const std::vector<uint8_t> packed = codec.Pack(marking);
        for (const std::vector<uint32_t>& added : adds) {
            // Every run but the last loses a token.
            std::map<uint32_t, uint32_t> expected;
            for (size_t r = 0; r < parent.size(); ++r) expected[parent[r].first] += parent[r].second - (r + 1 < parent.size());
            for (const uint32_t value : added) ++expected[value];
            const size_t room = StateCodec::SuccessorRoom(packed.size(), 1, added.size(), 0) +
                                (added.empty() ? 0
                                               : StateCodec::LeavingMaskRoom(packed[0], added.back(), parent.size(),
                                                                             marking.m_tokens[0]));
            std::unique_ptr<uint8_t[]> bytes(new uint8_t[room]);
            std::vector<uint32_t> values(parent.size() + added.size()), counts(values.size());
            NibbleWriter out(bytes.get());
            MergeScalarPlace(
                out, 0, parent.size(), [&](size_t r) { return parent[r].first; },
                [&](size_t r) { return parent[r].second - (r + 1 < parent.size()); }, added.size(),
                [&](size_t i) { return added[i]; }, values.data(), counts.data());
            const size_t length = static_cast<size_t>(out.Out() - bytes.get());
            // The writer stores whole words: the room covers one past the end.
            ASSERT_LE(length + sizeof(uint64_t), room) << parent.size() << " runs, " << added.size() << " added";
            UnpackedState read;
            codec.Unpack(bytes.get(), length, read);
            std::map<uint32_t, uint32_t> found;
            for (const ValueRun& run : read.m_runs) found[read.m_words[run.m_offset]] = run.m_count;
            std::erase_if(expected, [](const auto& run) { return run.second == 0; });
            EXPECT_EQ(found, expected) << parent.size() << " runs, " << added.size() << " added";
        }
    }
}

// A place holds at most kMaxPlaceTokens tokens: a merge, a record place and
// a whole marking past it stop with the place, before anything is written.
TEST(ScalarPlaceTest, APlacePastTheTokenLimitIsRefused) {
    const uint32_t most = static_cast<uint32_t>(kMaxPlaceTokens);
    std::vector<uint8_t> bytes(64, 0xAA);
    uint32_t values[3], counts[3];
    auto merge = [&](uint32_t value, uint32_t left, std::vector<uint32_t> added) {
        NibbleWriter out(bytes.data());
        MergeScalarPlace(
            out, 4, 1, [&](size_t) { return value; }, [&](size_t) { return left; }, added.size(),
            [&](size_t i) { return added[i]; }, values, counts);
        return out.Out() - bytes.data();
    };
    EXPECT_GT(merge(0, most - 1, {0}), 0);  // at the limit: packed
    for (const auto& [value, left, added] : std::vector<std::tuple<uint32_t, uint32_t, std::vector<uint32_t>>>{
             {0, most, {0}}, {0, most - 1, {0, 1}}, {7, most, {29}}, {3, most - 1, {0, 9}}}) {
        std::fill(bytes.begin(), bytes.end(), 0xAA);
        try {
            merge(value, left, added);
            ADD_FAILURE() << "packed " << left << " tokens of " << value << " and " << added.size() << " more";
        } catch (const PlaceTokenLimit& full) {
            EXPECT_EQ(full.m_place, 4u);
        }
        EXPECT_EQ(bytes[0], 0xAA) << "written before the limit was met";
    }
    // Records: runs that reach the limit only together.
    const StateCodec codec({PlaceShape{ValueShape::Record, 1, 0}, PlaceShape{ValueShape::Record, 1, 0}});
    const uint32_t words[] = {1, 2};
    const ValueRun runs[] = {{0, 1, most}, {1, 1, 1}};
    NibbleWriter out(bytes.data());
    codec.AddPlace(out, 0, words, runs, 1);
    EXPECT_THROW(codec.AddPlace(out, 1, words, runs, 2), PlaceTokenLimit);
}

// Conditions x == e become lookups of the value of e, and x / R == e of the
// range of values whose quotient is e; these nets have such conditions in
// every shape the lookups take, and some they must not take.
TEST_F(ExploreTest, ConditionsThatPickOneValueAgreeWithThePlainExplorer) {
    const char* const kHead = "var\nint x, y, z;\nplace\nA int 0, 1, 2, 3, 3\nB int 1, 2, 3, 4\nC int\ntransition\n";
    const char* const kTransitions[] = {
        // a later variable picked by an earlier one, both ways round
        "T : A, B ; C ;\nx\ny\ny == x + 1\nx\n~~\n",
        "T : A, B ; C ;\nx\ny\nx + 1 == y\ny\n~~\n",
        // two conjuncts, one a lookup, one not
        "T : A, B ; C ;\nx\ny\ny == x + 1 && x > 0\nx\n~~\n",
        "T : A, B ; C ;\nx\ny\nx < 3 && y == (x * 2) % 5\nx, y\n~~\n",
        // a constant, and a variable that no arc binds (it reads 0)
        "T : A, B ; C ;\nx\ny\nx == 3 && y == z + 2\nx\n~~\n",
        // no lookup: an or, an unequal, the looked-up variable on both sides
        "T : A, B ; C ;\nx\ny\ny == x + 1 || x == 0\nx\n~~\n",
        "T : A, B ; C ;\nx\ny\ny != x\nx\n~~\n",
        "T : A, B ; C ;\nx\ny\ny == y * x\nx\n~~\n",
        // the looked-up value comes back as a token
        "T : A, B ; A, B ;\nx\ny\ny == (x + 1) % 4\ny\nx\n~~\n",
        // equal values on one place, and a match after the lookup
        "T : A, B ; C ;\nx, y\nz\ny == x && z == 1\nx\n~~\n",
        "T : A, B, A ; C ;\nx\ny\nx\ny == x + 1\ny\n~~\n",
        // y / R == e: the range of tokens from e * R on, before R more
        "T : A, B ; C ;\nx\ny\ny / 2 == x\nx\n~~\n",
        "T : A, B ; C ;\nx\ny\n(y / 3) == (x + 1) % 2 && y != 3\ny\n~~\n",
        // a range past every word (x - 1 of 0), and one of no tokens
        "T : A, B ; C ;\nx\ny\ny / 2 == x - 1\ny\n~~\n",
        "T : A, B ; C ;\nx\ny\ny / 7 == x\ny\n~~\n",
        // an exact lookup in place of a range, and a range that does not replace one
        "T : A, B ; C ;\nx\ny\ny / 2 == x && y == x + 1\nx\n~~\n",
        "T : A, B ; C ;\nx\ny\ny == x + 1 && y / 2 == x\nx\n~~\n",
        // tokens of both signs: the runs ascend as unsigned words
        "T : A, B ; A, B ;\nx\ny\ny / 2 == x / 2 && y < 4\ny\nz; z = x - 4;\n~~\n",
        "T : A, B ; A, B ;\nx\ny\ny / 1073741824 == x\ny\nz; z = x - 3;\n~~\n",
    };
    for (const char* transition : kTransitions) {
        ASSERT_TRUE(Load(std::string(kHead) + transition)) << transition << (m_lines.empty() ? "" : m_lines.back());
        Compare(transition, 100000);
        if (HasFailure()) return;
    }
    EXPECT_EQ(m_compared, kRuns * static_cast<int>(std::size(kTransitions)));
}

// The least and the most value of a place whose states hold negative and
// other numbers together, which the canonical order puts the other way round,
// and of an enumeration's constants: as the plain explorer finds them, on both
// paths.
TEST_F(ExploreTest, TheValuesOfBothSignsAgreeWithThePlainExplorer) {
    ASSERT_TRUE(Load("type\nenum Phase { start, middle, end };\nvar\nint x, y;\nPhase p;\nplace\n"
                     "Mixed int 1, 2, 5\nPhases Phase middle\ntransition\n"
                     "Flip : Mixed ; Mixed ;\nx\nx == 1\ny; y = x - 3;\n~~\n"
                     "Lower : Mixed ; Mixed ;\nx\nx == 5\ny; y = x - 9;\n~~\n"
                     "On : Phases ; Phases ;\np\np == middle\nend\n~~\n"));
    Compare("both signs", 1000);
    EXPECT_EQ(m_compared, kRuns);
    EXPECT_TRUE(ExpectOneWordPathAsGeneral("both signs"));
    Explorer explorer;
    const SearchResult result = explorer.Search(SearchOptions{});
    EXPECT_EQ(result.m_leastValue, (std::vector<int64_t>{-4, 1}));
    EXPECT_EQ(result.m_mostValue, (std::vector<int64_t>{5, 2}));
}

// What a state takes in the table is its own record, number and slot, not
// the room the table first holds for many: a few bytes for a small state, and
// its slot alone when only hashes are kept.
TEST_F(ExploreTest, TheBytesOfAStateAreItsOwn) {
    ASSERT_TRUE(Load("var\nint x, y;\nplace\nP int 0\ntransition\nCount : P ; P ;\nx\nx < 144\ny; y = x + 1;\n~~\n"));
    Explorer explorer;
    for (const bool compact : {false, true}) {
        SearchOptions options;
        options.m_compact = compact;
        const SearchResult result = explorer.Search(options);
        ASSERT_EQ(result.m_states, 145u);
        const size_t each = result.m_storedBytes / result.m_states;
        if (compact) {
            EXPECT_EQ(each, sizeof(uint64_t));
        } else {
            EXPECT_GT(each, 2 * sizeof(uint64_t));
            EXPECT_LT(each, 40u);
        }
    }
}

// A net without end stops at the memory budget with its counts so far, and
// leaves no token behind in the variables or with the workers.
TEST_F(ExploreTest, StopsAtTheMemoryBudget) {
    ASSERT_TRUE(Load("type\nobject Pair { int a, b; };\nvar\nint x, y;\nPair p, q;\nplace\nP int 0\n"
                     "R Pair p\ntransition\nCount : P ; P ;\nx\n\ny; y = x + 1;\n~~\n"
                     "Grow : R ; R ;\np\n\np, q; q.a = p.a + 1;\n~~\n"));
    const size_t budget = MemoryBudget();
    SetMemoryBudget(MemoryCharged() + (size_t{16} << 20));
    Explorer explorer;
    SearchOptions options;
    options.m_threads = 3;
    options.m_maxStates = 1'000'000'000;
    const SearchResult result = explorer.Search(options);
    SetMemoryBudget(budget);
    EXPECT_EQ(result.m_stop, SearchStop::Memory);
    EXPECT_GT(result.m_states, 1000u);
    for (const Token* token : g_tokens) EXPECT_EQ(token, nullptr);
    EXPECT_EQ(t_addedTokenSink, nullptr);
}

// A state of more successors than a batch holds hands them to the table a
// batch at a time: each still reaches the table once, the modes fired again
// for the graph name the firing that made each stored successor, and a
// table that fills up stops the search at its limit.
TEST_F(ExploreTest, ManySuccessorsOfAStateGoToTheTableInBatches) {
    constexpr int kValues = 1000;
    std::string values;
    for (int v = 0; v < kValues; ++v) values += (v > 0 ? ", " : "") + std::to_string(v);
    ASSERT_TRUE(Load("var\nint x, g;\nplace\nGo int 0\nP int " + values +
                     "\nQ int\ntransition\nTake : Go, P ; Q ;\ng\nx\n\nx\n~~\n"));
    Explorer explorer;
    SearchOptions options;
    options.m_threads = 1;
    options.m_keepArcs = true;
    const SearchResult graph = explorer.Search(options);
    ASSERT_EQ(graph.m_stop, SearchStop::None);
    EXPECT_EQ(graph.m_states, kValues + 1u);
    EXPECT_EQ(graph.m_arcs, static_cast<uint64_t>(kValues));
    size_t visited = 0;
    explorer.EachMode(0, [&](const FiredMode& mode) {
        ++visited;
        UnpackedState state;
        explorer.Unpack(std::vector<uint8_t>(mode.m_bytes, mode.m_bytes + mode.m_length), state);
        const std::vector<std::string> lines = MarkingLines(explorer.Shapes(), state);
        const std::string value = lines.back().substr(lines.back().find(' ') + 1);  // "Q: v"
        const std::string label = mode.Line();
        EXPECT_EQ(label.substr(label.rfind(' ') + 1), value) << label;
        return !::testing::Test::HasFailure();
    });
    EXPECT_EQ(visited, static_cast<size_t>(kValues));
    for (const bool general : {false, true}) {
        for (const size_t threads : {1, 3}) {
            options.m_keepArcs = false;
            options.m_generalPath = general;
            options.m_threads = threads;
            options.m_maxStates = 300;
            const SearchResult result = explorer.Search(options);
            const std::string where = (general ? "general path, " : "one-word path, ") + std::to_string(threads);
            EXPECT_EQ(result.m_stop, SearchStop::StateLimit) << where;
            EXPECT_EQ(result.m_states, 300u) << where;
            // An arc to each state stored but the first: none to those refused.
            EXPECT_EQ(result.m_arcs, 299u) << where;
        }
    }
}

// The budget's line names what passed it: the table, or a worker's buffers.
std::string MemoryLine(Explorer& explorer, const SearchResult& result) {
    ReportOptions options;
    options.m_time = false;
    static std::string s_line;
    s_line.clear();
    g_lineSink = [](std::string_view line) {
        if (line.rfind("Search: ", 0) == 0) s_line = std::string(line.substr(0, line.find(" passed")));
    };
    WriteReport(explorer, result, options);
    g_lineSink = nullptr;
    return s_line;
}

// The workers' buffers and stacks are charged and take a bounded share of
// the budget, and the table's blocks for a worker start small: however many
// threads search, the states have most of the budget. Each worker's first
// block alone, at 200 threads, took 50 MiB.
TEST_F(ExploreTest, TheThreadCountDoesNotDecideHowManyStatesFitTheBudget) {
    ASSERT_TRUE(Load("var\nint x, y;\nplace\nP int 0\nQ int 0\ntransition\nCountP : P ; P ;\nx\n\ny; y = x + 1;\n~~\n"
                     "CountQ : Q ; Q ;\nx\n\ny; y = x + 1;\n~~\n"));
    Explorer explorer;
    uint64_t states[2] = {};
    const size_t threads[2] = {2, 200};
    for (size_t i = 0; i < 2; ++i) {
        const size_t budget = MemoryBudget();
        SetMemoryBudget(MemoryCharged() + (size_t{64} << 20));
        SearchOptions options;
        options.m_threads = threads[i];
        options.m_maxStates = 1'000'000'000;
        const SearchResult result = explorer.Search(options);
        SetMemoryBudget(budget);
        EXPECT_EQ(result.m_stop, SearchStop::Memory) << threads[i];
        EXPECT_EQ(MemoryLine(explorer, result), "Search: stopped before the state table") << threads[i];
        states[i] = result.m_states;
    }
    EXPECT_GT(states[1], states[0] / 2);
}

// A plan of many steps gives each worker large buffers: with the budget too
// small for them, the search stops at its first state and says so.
TEST_F(ExploreTest, AWorkersBuffersPastTheBudgetStopTheSearch) {
    constexpr int kItems = 100000;
    std::string tokens, tag;
    for (int i = 0; i < kItems; ++i) {
        tokens += i > 0 ? ", 0" : "0";
        tag += i > 0 ? ", x" : "x";
    }
    ASSERT_TRUE(Load("var\nint x;\nplace\nP int " + tokens + "\ntransition\nT : P ; P ;\n" + tag + "\n\n" + tag + "\n~~\n"));
    Explorer explorer;
    for (const bool general : {false, true}) {
        const size_t budget = MemoryBudget();
        SetMemoryBudget(MemoryCharged() + (size_t{1} << 20));
        SearchOptions options;
        options.m_threads = 2;
        options.m_generalPath = general;
        const SearchResult result = explorer.Search(options);
        SetMemoryBudget(budget);
        EXPECT_EQ(result.m_stop, SearchStop::Memory) << general;
        EXPECT_EQ(MemoryLine(explorer, result), "Search: stopped before a worker's buffers") << general;
        EXPECT_EQ(result.m_states, 1u) << general;
    }
}

// A search stopped by the state limit leaves states it never expanded; the
// bounds still cover every state it stored, on both paths.
TEST_F(ExploreTest, AStoppedSearchsBoundsCoverEveryStoredState) {
    ASSERT_TRUE(Load("var\nint x, y;\nplace\nA int 0\nB int\ntransition\n"
                     "Grow : A ; A ;\nx\n\nx, y; y = x + 1;\n~~\n"
                     "Move : A ; B ;\nx\nx > 1\nx\n~~\n"));
    Explorer explorer;
    for (const bool general : {false, true}) {
        for (const uint64_t threads : {1, 3, 0}) {
            SearchOptions options;
            // 0: three threads that share every level.
            options.m_threads = threads == 0 ? 3 : threads;
            if (threads == 0) options.m_sharedFrom = 1;
            options.m_maxStates = 60;
            options.m_generalPath = general;
            const SearchResult result = explorer.Search(options);
            ASSERT_EQ(result.m_stop, SearchStop::StateLimit);
            std::vector<uint64_t> least(2, UINT64_MAX);
            std::vector<uint64_t> most(2, 0);
            for (uint32_t n = 0; n < result.m_states; ++n) {
                size_t length = 0;
                const uint8_t* bytes = explorer.Table()->Get(n, length);
                UnpackedState state;
                explorer.Unpack(std::vector<uint8_t>(bytes, bytes + length), state);
                for (size_t p = 0; p < 2; ++p) {
                    least[p] = std::min<uint64_t>(least[p], state.m_tokens[p]);
                    most[p] = std::max<uint64_t>(most[p], state.m_tokens[p]);
                }
            }
            const std::string where = (general ? "general path, " : "one-word path, ") + std::to_string(threads);
            EXPECT_EQ(result.m_least, least) << where;
            EXPECT_EQ(result.m_most, most) << where;
        }
    }
}

// A deep chain, then a tree whose levels double: one state of each level
// with one parent, so that every path and the report are the same however
// the workers take the levels. Worker 0 alone (small levels), all of them
// on every level, and the two mixed within one search.
TEST_F(ExploreTest, ADeepChainGivesTheSameReportOnEveryThreadCount) {
    ASSERT_TRUE(Load("var\nint c, n, x, y;\nplace\nC int 0\nW int\ntransition\n"
                     "Step : C ; C ;\nc\nc < 3000\nn; n = c + 1;\n~~\n"
                     "Open : C ; W ;\nc\nc == 3000\n0\n~~\n"
                     "Left : W ; W ;\nx\nx < 1000\ny; y = 2 * x + 1;\n~~\n"
                     "Right : W ; W ;\nx\nx < 1000\ny; y = 2 * x + 2;\n~~\n"));
    static std::vector<std::string> s_lines;
    auto report = [](Explorer& explorer, size_t threads, uint64_t sharedFrom) {
        SearchOptions search;
        search.m_threads = threads;
        search.m_sharedFrom = sharedFrom;
        search.m_show = 3;
        const SearchResult result = explorer.Search(search);
        ReportOptions options;
        options.m_time = false;
        s_lines.clear();
        g_lineSink = [](std::string_view line) { s_lines.emplace_back(line); };
        WriteReport(explorer, result, options);
        g_lineSink = nullptr;
        return s_lines;
    };
    Explorer explorer;
    const std::vector<std::string> one = report(explorer, 1, kSharedLevelStates);
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(one.front(), "States: 5002");
    EXPECT_NE(std::find(one.begin(), one.end(), "Depth: 3011"), one.end());
    EXPECT_NE(std::find(one.begin(), one.end(), "Terminal states: 1001"), one.end());
    for (const auto& [threads, sharedFrom] : {std::pair<size_t, uint64_t>{8, kSharedLevelStates}, {8, 1}, {8, 16}, {2, 16}})
        EXPECT_EQ(report(explorer, threads, sharedFrom), one) << threads << " threads sharing levels from " << sharedFrom;
}

// For a net of one alternative per transition, a simulation that stops ends
// in a marking the search finds as terminal.
TEST_F(ExploreTest, TheSimulationEndsInAReachableTerminalState) {
    RandomNetOptions options;
    options.m_finite = true;
    options.m_hostile = 0;
    options.m_maxAlternatives = 1;
    int checked = 0;
    for (uint64_t seed = 0; seed < 60; ++seed) {
        if (!Load(RandomNet(seed, options))) continue;
        Explorer explorer;
        SearchOptions search;
        search.m_threads = 2;
        search.m_maxStates = 20000;
        search.m_show = 1000000;
        const SearchResult result = explorer.Search(search);
        if (result.m_stop != SearchStop::None) continue;
        std::set<std::vector<std::string>> terminal;
        for (const ShownState& state : result.m_shown) {
            UnpackedState unpacked;
            explorer.Unpack(state.m_bytes, unpacked);
            terminal.insert(MarkingLines(explorer.Shapes(), unpacked));
        }
        Simulate();
        UnpackedState final;
        StateOfPlaces(explorer.Shapes(), final);
        EXPECT_EQ(terminal.count(MarkingLines(explorer.Shapes(), final)), 1u) << "seed " << seed;
        ++checked;
    }
    EXPECT_GE(checked, 40);
}

using Bytes = std::vector<uint8_t>;

Bytes Stored(const Explorer& explorer, uint32_t number) {
    size_t length = 0;
    const uint8_t* bytes = explorer.Table()->Get(number, length);
    return Bytes(bytes, bytes + length);
}

// The first firing from the state's parent that reaches it: the path step
// as a search of that one state's path finds it.
std::vector<std::string> OnePath(Explorer& explorer, uint32_t number) {
    std::vector<uint32_t> chain;
    for (uint32_t n = number; n != 0; n = explorer.Table()->Parent(n)) chain.push_back(n);
    std::vector<std::string> lines;
    for (size_t i = chain.size(); i-- > 0;) {
        const Bytes child = Stored(explorer, chain[i]);
        std::string line;
        explorer.EachMode(explorer.Table()->Parent(chain[i]), [&](const FiredMode& mode) {
            if (Bytes(mode.m_bytes, mode.m_bytes + mode.m_length) != child) return true;
            line = mode.Line();
            return false;
        });
        lines.push_back(line);
    }
    return lines;
}

// The modes of stored states fired again after the search, as the DOT
// picture and the paths to terminal states use them: they must give the
// search's arcs, and the paths made together must be those found one path at
// a time.
class ExploreReplayTest : public FileNetTest {
protected:
    // Each kind of random net, seed by seed; `check` gets the net's name.
    template <typename Check>
    void ForRandomNets(Check check) {
        for (const auto& [name, options] : ExploredNetKinds()) {
            for (uint64_t seed = 0; seed < 60; ++seed) {
                if (!LoadText(RandomNet(seed, options))) continue;
                check(std::string(name) + " seed " + std::to_string(seed));
                if (HasFailure()) return;
            }
        }
    }
};

TEST_F(ExploreReplayTest, TheModesFiredAgainAreTheSearchsArcs) {
    int compared = 0;
    ForRandomNets([&](const std::string& where) {
        Explorer explorer;
        SearchOptions options;
        options.m_keepArcs = true;
        options.m_maxStates = 3000;
        const SearchResult result = explorer.Search(options);
        if (result.m_stop != SearchStop::None) return;
        // As text, hashed: GCC 12's release build warns, falsely, of the
        // memcmp in a map of byte vectors.
        auto text = [](const uint8_t* bytes, size_t length) {
            return std::string(reinterpret_cast<const char*>(bytes), length);
        };
        std::unordered_set<std::string> stored;
        for (uint32_t n = 0; n < result.m_states; ++n) {
            const Bytes bytes = Stored(explorer, n);
            stored.insert(text(bytes.data(), bytes.size()));
        }
        uint64_t arcs = 0, terminal = 0, lost = 0;
        for (uint32_t n = 0; n < result.m_states; ++n) {
            const size_t modes = explorer.EachMode(n, [&](const FiredMode& mode) {
                lost += stored.count(text(mode.m_bytes, mode.m_length)) == 0;
                ++arcs;
                return true;
            });
            terminal += modes == 0;
            // Stopping at the first mode visits one.
            EXPECT_EQ(explorer.EachMode(n, [](const FiredMode&) { return false; }), modes > 0 ? 1u : 0u) << where;
        }
        EXPECT_EQ(arcs, result.m_arcs) << where;
        EXPECT_EQ(terminal, result.m_terminal) << where;
        EXPECT_EQ(lost, 0u) << where << ": successors the search did not store";
        ++compared;
    });
    EXPECT_GE(compared, 100);
}

TEST_F(ExploreReplayTest, ThePathsMadeTogetherAreThoseMadeOneByOne) {
    int compared = 0;
    ForRandomNets([&](const std::string& where) {
        Explorer explorer;
        SearchOptions options;
        options.m_threads = 1;
        options.m_maxStates = 3000;
        options.m_show = 1000000;
        const SearchResult result = explorer.Search(options);
        std::vector<uint32_t> numbers;
        for (const ShownState& state : result.m_shown) numbers.push_back(state.m_number);
        // The initial state as a target too, and one asked for twice.
        numbers.push_back(0);
        if (!numbers.empty()) numbers.push_back(numbers.front());
        const PathLines paths = explorer.Paths(numbers);
        for (size_t i = 0; i < result.m_shown.size(); ++i) {
            std::vector<std::string> lines;
            paths.Write(result.m_shown[i].m_number, [&](const std::string& line) { lines.push_back(line); });
            EXPECT_EQ(lines.size(), result.m_shown[i].m_depth) << where << ", terminal state " << i;
            EXPECT_EQ(lines, OnePath(explorer, result.m_shown[i].m_number)) << where << ", terminal state " << i;
        }
        std::vector<std::string> none;
        paths.Write(0, [&](const std::string& line) { none.push_back(line); });
        EXPECT_TRUE(none.empty()) << where;
        compared += result.m_shown.size() > 1;
    });
    EXPECT_GE(compared, 30);
}

}  // namespace
