// The product search, on both paths, against plain fixpoints over the
// explicit graph of random nets, for the formulas that mean the same there: G p, F p, G F p
// and G (p -> F q), a terminal marking its own successor in both. Every
// counterexample is replayed firing by firing on the net, and the formula
// must fail on the lasso it makes. The same four formulas, written in both
// logics, get the same verdicts from the product search and from the
// branching-time check on the kept graph.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "explore/ctl_check.h"
#include "explore/marking_product.h"
#include "explore/product_search.h"
#include "fixture.h"
#include "marking_view.h"
#include "net/place.h"
#include "net/transition.h"
#include "property/buchi.h"
#include "property/ltl.h"
#include "property/properties.h"
#include "random_ltl.h"
#include "tests/random/net_generator.h"

namespace {

using AtomTest = std::function<bool(const StateView&)>;

class AtomAsker : public QuestionAsker {
public:
    explicit AtomAsker(std::vector<AtomTest> atoms) : m_atoms(std::move(atoms)) {}
    bool Holds(size_t, const StateView&) override { return false; }
    int64_t Value(size_t, const StateView&) override { return 0; }
    bool Accepted(const StateView&) override { return false; }
    bool Atom(size_t, uint32_t atom, const StateView& state) override { return m_atoms[atom](state); }
    bool AtomHolds(uint32_t, const StateView&) override { return false; }
    std::vector<AtomTest> m_atoms;
};

// The explicit graph: per stored state its successors' numbers (itself for
// a terminal one) and the atoms' truths, read through the test's own view.
struct Graph {
    std::vector<std::vector<uint32_t>> m_next;
    std::vector<std::vector<bool>> m_atoms;
};

Graph GraphOf(Explorer& explorer, uint64_t states, const std::vector<AtomTest>& atoms) {
    Graph graph;
    for (uint32_t s = 0; s < states; ++s) {
        std::vector<bool> enabled(g_transitions.size(), false);
        std::vector<uint32_t> next;
        explorer.EachMode(s, [&](const FiredMode& mode) {
            enabled[mode.m_transition] = true;
            next.push_back(explorer.Table()->NumberOf(mode.m_bytes, mode.m_length));
            return true;
        });
        if (next.empty()) next.push_back(s);
        size_t length = 0;
        const uint8_t* bytes = explorer.Table()->Get(s, length);
        UnpackedState marking;
        explorer.Unpack(std::vector<uint8_t>(bytes, bytes + length), marking);
        const MarkingView view(marking, &enabled);
        std::vector<bool> truths;
        for (const AtomTest& atom : atoms) truths.push_back(atom(view));
        graph.m_next.push_back(std::move(next));
        graph.m_atoms.push_back(std::move(truths));
    }
    return graph;
}

// The states with an infinite path on which `stay` holds throughout: the
// greatest fixpoint of "stay, and some successor in the set".
std::vector<bool> StayForEver(const Graph& graph, const std::function<bool(uint32_t)>& stay) {
    const size_t n = graph.m_next.size();
    std::vector<bool> in(n);
    for (uint32_t s = 0; s < n; ++s) in[s] = stay(s);
    for (bool changed = true; changed;) {
        changed = false;
        for (uint32_t s = 0; s < n; ++s) {
            if (!in[s]) continue;
            bool some = false;
            for (uint32_t t : graph.m_next[s]) some = some || in[t];
            if (!some) in[s] = false, changed = true;
        }
    }
    return in;
}

struct Case {
    const char* m_name;
    // The formula over atoms 0 (p) and 1 (q).
    std::function<uint32_t(LtlFormula&)> m_build;
    // Whether it holds, by the fixpoints: every state of a complete search is reachable.
    std::function<bool(const Graph&)> m_holds;
};

uint32_t AtomNode(LtlFormula& f, uint32_t atom) { return f.Add(LtlOp::Atom, {}, atom); }

const Case kCases[] = {
    {"G p", [](LtlFormula& f) { return f.Add(LtlOp::Always, {AtomNode(f, 0)}); },
     [](const Graph& g) {
         for (const auto& truths : g.m_atoms)
             if (!truths[0]) return false;
         return true;
     }},
    {"F p", [](LtlFormula& f) { return f.Add(LtlOp::Eventually, {AtomNode(f, 0)}); },
     [](const Graph& g) { return !StayForEver(g, [&](uint32_t s) { return !g.m_atoms[s][0]; })[0]; }},
    {"G F p",
     [](LtlFormula& f) { return f.Add(LtlOp::Always, {f.Add(LtlOp::Eventually, {AtomNode(f, 0)})}); },
     [](const Graph& g) {
         const std::vector<bool> avoid = StayForEver(g, [&](uint32_t s) { return !g.m_atoms[s][0]; });
         for (bool a : avoid)
             if (a) return false;
         return true;
     }},
    {"G (p -> F q)",
     [](LtlFormula& f) {
         const uint32_t eventually = f.Add(LtlOp::Eventually, {AtomNode(f, 1)});
         return f.Add(LtlOp::Always, {f.Add(LtlOp::Implies, {AtomNode(f, 0), eventually})});
     },
     [](const Graph& g) {
         const std::vector<bool> avoid = StayForEver(g, [&](uint32_t s) { return !g.m_atoms[s][1]; });
         for (uint32_t s = 0; s < avoid.size(); ++s)
             if (avoid[s] && g.m_atoms[s][0]) return false;
         return true;
     }},
};

class ProductSearchTest : public FileNetTest {};

// The random nets the temporal checks are held to: finite ones with cycles,
// of any tokens and of one-word tokens (the fast path's).
std::vector<RandomNetOptions> CyclingNetKinds() {
    RandomNetOptions finite;
    finite.m_finite = true;
    finite.m_cycles = true;
    finite.m_hostile = 0;
    RandomNetOptions scalar = finite;
    scalar.m_scalar = true;
    return {finite, scalar};
}

// The lasso is a path of the net from the initial marking, each step a
// firing (or a terminal marking staying), and the formula fails on it.
void CheckLasso(Explorer& explorer, const ProductResult& result, const LtlFormula& formula,
                const std::vector<AtomTest>& atoms, const std::string& where) {
    const auto& markings = result.m_markings;
    ASSERT_FALSE(markings.empty()) << where;
    ASSERT_LT(result.m_loop, markings.size()) << where;
    ASSERT_EQ(result.m_lines.size(), markings.size()) << where;
    EXPECT_EQ(markings[0], explorer.Initial()) << where;
    std::vector<std::vector<bool>> letters;
    for (size_t i = 0; i < markings.size(); ++i) {
        const std::vector<uint8_t>& to = markings[i + 1 < markings.size() ? i + 1 : result.m_loop];
        bool step = false;
        std::vector<bool> letter;
        const size_t modes = explorer.Expand(
            markings[i].data(), markings[i].size(),
            [&](const FiredMode& mode) {
                step = step || (mode.m_length == to.size() && std::memcmp(mode.m_bytes, to.data(), to.size()) == 0);
                return true;
            },
            [&](const StateView& view) {
                for (const AtomTest& atom : atoms) letter.push_back(atom(view));
            });
        if (modes == 0) step = markings[i] == to;
        EXPECT_TRUE(step) << where << ": step " << i << " is not a firing of the net";
        EXPECT_EQ(result.m_lines[i].empty(), false) << where;
        letters.push_back(std::move(letter));
    }
    EXPECT_FALSE(HoldsOnLasso(formula, letters, result.m_loop)) << where << ": the formula holds on its counterexample";
}

// The states of the breadth-first search of the loaded net, which keeps
// them; 0 when it has more than `most`.
uint64_t CompleteSearch(Explorer& explorer, uint64_t most) {
    SearchOptions options;
    options.m_maxStates = most;
    options.m_threads = 1;
    const SearchResult all = explorer.Search(options);
    return all.m_stop == SearchStop::None ? all.m_states : 0;
}

// Two searches that went state for state alike.
void ExpectSameSearch(const ProductResult& other, const ProductResult& result, const std::string& where) {
    EXPECT_EQ(other.m_stop, result.m_stop) << where;
    EXPECT_EQ(other.m_violated, result.m_violated) << where;
    EXPECT_EQ(other.m_states, result.m_states) << where;
    EXPECT_EQ(other.m_loop, result.m_loop) << where;
    EXPECT_EQ(other.m_markings, result.m_markings) << where;
    EXPECT_EQ(other.m_lines, result.m_lines) << where;
}

TEST_F(ProductSearchTest, VerdictsAreThoseOfFixpointsOnTheGraphAndLassosArePathsThatViolate) {
    int compared = 0, violated = 0, held = 0;
    for (const RandomNetOptions& kind : CyclingNetKinds()) {
        for (uint64_t seed = 0; seed < 150; ++seed) {
            if (!LoadText(RandomNet(seed, kind))) continue;
            Explorer explorer;
            const uint64_t states = CompleteSearch(explorer, 2000);
            if (states == 0) continue;
            const size_t places = g_places.size();
            const size_t a = seed % places, b = (seed / 3) % places;
            const std::vector<AtomTest> atoms = {
                [a](const StateView& s) { return s.Tokens(a) % 2 == 1; },
                [b](const StateView& s) { return s.Tokens(b) > 0 || s.Dead(); },
            };
            const Graph graph = GraphOf(explorer, states, atoms);
            AtomAsker asker(atoms);
            for (const Case& c : kCases) {
                LtlFormula formula;
                formula.m_atomTexts = {"p", "q"};
                formula.m_root = c.m_build(formula);
                BuchiAutomaton automaton;
                std::string error;
                ASSERT_TRUE(TranslateLtl(formula, true, automaton, error));
                const bool holds = c.m_holds(graph);
                for (const bool compact : {false, true}) {
                    const std::string where = std::string(c.m_name) + ", seed " + std::to_string(seed) +
                                              (kind.m_scalar ? " scalar" : "") + (compact ? ", compact" : "");
                    ProductOptions options;
                    options.m_compact = compact;
                    // Outside compact mode the search over numbered markings is taken.
                    ASSERT_EQ(MarkingProductTakes(automaton, options), !compact) << where;
                    const ProductResult result = SearchProduct(explorer, automaton, asker, 0, options);
                    ASSERT_EQ(result.m_stop, ProductStop::None) << where;
                    ASSERT_EQ(result.m_violated, !holds) << where;
                    EXPECT_GT(result.m_states, 0u) << where;
                    if (result.m_violated) CheckLasso(explorer, result, formula, atoms, where);
                    // The general path and the plain search are the definition:
                    // the same search, state for state, on either path.
                    for (const bool plain : {false, true}) {
                        for (const bool generalPath : {false, true}) {
                            // Compact mode has the plain search alone.
                            if ((!plain && !generalPath) || (plain && compact)) continue;
                            options.m_plain = plain;
                            options.m_generalPath = generalPath;
                            const std::string how = where + (plain ? ", plain" : "") + (generalPath ? ", general" : "");
                            ExpectSameSearch(SearchProduct(explorer, automaton, asker, 0, options), result, how);
                        }
                    }
                    // A state limit stops both searches at the same product state.
                    for (const uint64_t limit : {uint64_t{1}, uint64_t{7}, result.m_states / 2 + 1}) {
                        if (compact) break;
                        options.m_maxStates = limit;
                        options.m_generalPath = false;
                        const std::string how = where + ", at most " + std::to_string(limit);
                        options.m_plain = true;
                        const ProductResult plain = SearchProduct(explorer, automaton, asker, 0, options);
                        options.m_plain = false;
                        ExpectSameSearch(SearchProduct(explorer, automaton, asker, 0, options), plain, how);
                    }
                }
                ++compared;
                (holds ? held : violated) += 1;
            }
        }
    }
    // Both verdicts, often: otherwise the comparison proves little.
    EXPECT_GT(held, 50);
    EXPECT_GT(violated, 50);
    EXPECT_GT(compared, 300);
}

// Whether the product of the explicit graph and the automaton has an
// accepting cycle reachable from the initial pair: the accepting pairs from
// which one comes back to that set in one step or more, as a greatest
// fixpoint, then reachability forward.
bool ProductViolated(const Graph& graph, const BuchiAutomaton& automaton) {
    const size_t n = automaton.m_states.size();
    const size_t pairs = graph.m_next.size() * n;
    std::vector<std::vector<size_t>> next(pairs), previous(pairs);
    for (size_t p = 0; p < pairs; ++p) {
        const size_t s = p / n;
        for (const AutomatonEdge& edge : automaton.m_states[p % n].m_edges) {
            bool holds = true;
            for (const AutomatonLiteral& literal : edge.m_label)
                holds = holds && graph.m_atoms[s][literal.m_atom] == literal.m_positive;
            if (!holds) continue;
            for (uint32_t t : graph.m_next[s]) {
                next[p].push_back(t * n + edge.m_target);
                previous[t * n + edge.m_target].push_back(p);
            }
        }
    }
    // Those that reach `to` in one step or more, along `arcs`.
    const auto reach = [&](const std::vector<bool>& to, const std::vector<std::vector<size_t>>& arcs) {
        std::vector<bool> seen(pairs, false);
        std::vector<size_t> todo;
        for (size_t p = 0; p < pairs; ++p)
            if (to[p]) todo.push_back(p);
        while (!todo.empty()) {
            const size_t p = todo.back();
            todo.pop_back();
            for (size_t q : arcs[p])
                if (!seen[q]) seen[q] = true, todo.push_back(q);
        }
        return seen;
    };
    std::vector<bool> keep(pairs);
    for (size_t p = 0; p < pairs; ++p) keep[p] = automaton.m_states[p % n].m_accepting;
    for (bool changed = true; changed;) {
        changed = false;
        const std::vector<bool> back = reach(keep, previous);
        for (size_t p = 0; p < pairs; ++p)
            if (keep[p] && !back[p]) keep[p] = false, changed = true;
    }
    std::vector<bool> start(pairs, false);
    start[0] = true;
    const std::vector<bool> reached = reach(start, next);
    for (size_t p = 0; p < pairs; ++p)
        if (keep[p] && (p == 0 || reached[p])) return true;
    return false;
}

// Random formulas of every operator over two atoms, on random nets: the
// verdict is that of the product of the explicit graph and the automaton,
// both searches go state for state alike, and each lasso is a path of the
// net on which the formula fails.
TEST_F(ProductSearchTest, RandomFormulasGetTheVerdictOfTheExplicitProductFromBothSearches) {
    std::mt19937 random(271828);
    int held = 0, violated = 0;
    for (const RandomNetOptions& kind : CyclingNetKinds()) {
        for (uint64_t seed = 0; seed < 60; ++seed) {
            if (!LoadText(RandomNet(seed, kind))) continue;
            Explorer explorer;
            const uint64_t states = CompleteSearch(explorer, 300);
            if (states == 0) continue;
            const size_t places = g_places.size();
            const size_t a = seed % places, b = (seed / 2 + 1) % places;
            const std::vector<AtomTest> atoms = {
                [a](const StateView& s) { return s.Tokens(a) % 2 == 1; },
                [b](const StateView& s) { return s.Tokens(b) > 1 || s.Dead(); },
            };
            const Graph graph = GraphOf(explorer, states, atoms);
            AtomAsker asker(atoms);
            for (int f = 0; f < 4; ++f) {
                LtlFormula formula;
                formula.m_atomTexts = {"p", "q"};
                formula.m_root = RandomFormula(random, formula, 2, 3);
                BuchiAutomaton automaton;
                std::string error;
                ASSERT_TRUE(TranslateLtl(formula, true, automaton, error)) << error;
                const std::string where = "seed " + std::to_string(seed) + (kind.m_scalar ? " scalar" : "") +
                                          ", formula " + std::to_string(f);
                ProductOptions options;
                const ProductResult result = SearchProduct(explorer, automaton, asker, 0, options);
                ASSERT_EQ(result.m_stop, ProductStop::None) << where;
                EXPECT_EQ(result.m_violated, ProductViolated(graph, automaton)) << where;
                if (result.m_violated) CheckLasso(explorer, result, formula, atoms, where);
                options.m_plain = true;
                ExpectSameSearch(SearchProduct(explorer, automaton, asker, 0, options), result, where + ", plain");
                options.m_plain = false;
                options.m_generalPath = true;
                ExpectSameSearch(SearchProduct(explorer, automaton, asker, 0, options), result, where + ", general");
                (result.m_violated ? violated : held) += 1;
                if (HasFailure()) return;
            }
        }
    }
    EXPECT_GT(held, 60);
    EXPECT_GT(violated, 60);
}

// The branching-time check on the kept graph and the product search are two
// ways to one verdict where a formula means the same in both logics: AG p is
// G p, AF p is F p, AG AF p is G F p and AG (p -> AF q) is G (p -> F q),
// a terminal marking repeating itself for ever in both. On random nets with
// random comparisons of counts, read from one file of ctl and ltl lines.
TEST_F(ProductSearchTest, BranchingTimeAndTemporalChecksAgreeWhereTheFormulasMeanTheSame) {
    const char* const kComparisons[] = {"==", "!=", "<", "<=", ">", ">="};
    const std::pair<const char*, const char*> kPairs[] = {
        {"AG (p)", "G (p)"},
        {"AF (p)", "F (p)"},
        {"AG AF (p)", "G F (p)"},
        {"AG ((p) -> AF (q))", "G ((p) -> F (q))"},
    };
    constexpr size_t kFormulas = std::size(kPairs);
    int compared = 0, ended = 0;
    int held[kFormulas] = {}, violated[kFormulas] = {};
    uint64_t random = 12345;
    auto next = [&random]() {
        random = random * 6364136223846793005ull + 1442695040888963407ull;
        return random >> 33;
    };
    for (const RandomNetOptions& kind : CyclingNetKinds()) {
        for (uint64_t seed = 0; seed < 120; ++seed) {
            if (!LoadText(RandomNet(seed, kind))) continue;
            const std::string net = "seed " + std::to_string(seed) + (kind.m_scalar ? " scalar" : "");
            for (int round = 0; round < 3; ++round) {
                auto comparison = [&]() {
                    return "count(" + g_places[next() % g_places.size()]->GetName() + ") " +
                           kComparisons[next() % std::size(kComparisons)] + " " + std::to_string(next() % 4);
                };
                const std::string p = comparison(), q = comparison();
                auto fill = [&](std::string text) {
                    for (size_t at; (at = text.find("(p)")) != std::string::npos;) text.replace(at, 3, "(" + p + ")");
                    for (size_t at; (at = text.find("(q)")) != std::string::npos;) text.replace(at, 3, "(" + q + ")");
                    return text;
                };
                std::string file;
                for (size_t f = 0; f < kFormulas; ++f)
                    file += "c" + std::to_string(f) + ": ctl " + fill(kPairs[f].first) + "\n";
                for (size_t f = 0; f < kFormulas; ++f)
                    file += "l" + std::to_string(f) + ": ltl " + fill(kPairs[f].second) + "\n";
                const std::string where = net + ", p = " + p + ", q = " + q;
                PropertyRequest request;
                request.m_file = (m_scratch / "formulas").string();
                std::ofstream(request.m_file, std::ios::binary | std::ios::trunc) << file;
                m_lines.clear();
                const std::unique_ptr<StateQuestions> questions = ReadQuestions(request);
                ASSERT_NE(questions, nullptr) << where << "\n" << file << (m_lines.empty() ? "" : m_lines.back());
                ASSERT_EQ(questions->Size(), 2 * kFormulas) << where;

                Explorer graph;
                SearchOptions search;
                search.m_maxStates = 2000;
                search.m_threads = 1;
                search.m_keepGraph = true;
                search.m_complete = true;
                search.m_questions = questions.get();
                SearchResult result = graph.Search(search);
                if (result.m_stop != SearchStop::None) break;  // too large a net
                CheckCtlQuestions(graph, result, *questions);
                ended += result.m_terminal > 0 ? 1 : 0;

                Explorer product;
                const std::unique_ptr<QuestionAsker> asker = questions->MakeAsker();
                for (size_t f = 0; f < kFormulas; ++f) {
                    const std::string which =
                        where + ": " + fill(kPairs[f].first) + " against " + fill(kPairs[f].second);
                    const QuestionAnswer& branching = result.m_answers[f];
                    ASSERT_EQ(questions->Kind(f), QuestionKind::Ctl) << which;
                    ASSERT_EQ(questions->Kind(kFormulas + f), QuestionKind::Ltl) << which;
                    ASSERT_TRUE(branching.m_answered) << which;
                    const size_t l = kFormulas + f;
                    const ProductResult linear =
                        SearchProduct(product, *questions->Automaton(l), *asker, l, ProductOptions{});
                    ASSERT_EQ(linear.m_stop, ProductStop::None) << which;
                    EXPECT_EQ(branching.m_holds, !linear.m_violated) << which;
                    (branching.m_holds ? held : violated)[f] += 1;
                    ++compared;
                }
                if (HasFailure()) return;
            }
        }
    }
    // Each formula both held and failed, often enough for the comparison to
    // mean something, and markings that end stood in many of the graphs.
    for (size_t f = 0; f < kFormulas; ++f) {
        EXPECT_GT(held[f], 100) << kPairs[f].first;
        EXPECT_GT(violated[f], 100) << kPairs[f].first;
    }
    EXPECT_GT(compared, 2000);
    EXPECT_GT(ended, 200);
}

// A net of one token counting up to `end`, where it stays.
std::string CountTo(int end) {
    return "var\nint n, m;\nplace\nCount int 0\ntransition\nStep : Count ; Count ;\nn\nn < " + std::to_string(end) +
           "\nm; m = n + 1;\n~~\n";
}

// A state limit and the budget stop the search with no verdict.
TEST_F(ProductSearchTest, LimitsStopWithoutAVerdict) {
    ASSERT_TRUE(LoadText(CountTo(100000)));
    Explorer explorer;
    AtomAsker asker({[](const StateView& s) { return s.Dead(); }});
    LtlFormula formula;
    formula.m_atomTexts = {"dead"};
    formula.m_root = formula.Add(LtlOp::Always, {formula.Add(LtlOp::Not, {AtomNode(formula, 0)})});
    BuchiAutomaton automaton;
    std::string error;
    ASSERT_TRUE(TranslateLtl(formula, true, automaton, error));
    for (const bool plain : {false, true}) {
        ProductOptions options;
        options.m_plain = plain;
        options.m_maxStates = 500;
        const ProductResult limited = SearchProduct(explorer, automaton, asker, 0, options);
        EXPECT_EQ(limited.m_stop, ProductStop::StateLimit) << plain;
        EXPECT_FALSE(limited.m_violated) << plain;
        // 100000 states deep: the stacks are the program's, not the call stack's.
        options.m_maxStates = 10'000'000;
        const ProductResult deep = SearchProduct(explorer, automaton, asker, 0, options);
        EXPECT_EQ(deep.m_stop, ProductStop::None) << plain;
        ASSERT_TRUE(deep.m_violated) << plain;
        // The cycle is the last marking staying as it is, after every firing.
        EXPECT_GE(deep.m_loop, 100000u) << plain;
        EXPECT_EQ(deep.m_markings.size(), deep.m_loop + 1) << plain;
    }
}

// The search over numbered markings takes what a few words a marking hold:
// at most 64 atoms in its letter and 128 automaton states in its colours,
// outside compact mode; past either the plain search answers. Both sides
// of each line, on a count that ends: the same verdicts and lassos.
TEST_F(ProductSearchTest, SmallAutomataTakeTheSearchOverNumberedMarkingsAndLargeOnesThePlainOne) {
    ASSERT_TRUE(LoadText(CountTo(3)));
    Explorer explorer;
    const auto count = [](const StateView& s) {
        uint32_t length = 0;
        return s.Runs(0) == 0 ? -1 : static_cast<int>(*s.Value(0, 0, length));
    };
    struct Shape {
        const char* m_name;
        size_t m_size;
        bool m_holds;
    };
    // Atoms: G (a0 || ... || ak-1), ai "the count is i mod 4", or mod 3 when
    // it fails (at 3, the end). Next: X^n p, p "the count is 3", or 2.
    const Shape kShapes[] = {{"atoms", 64, true},    {"atoms", 65, true},   {"atoms", 64, false},
                             {"atoms", 65, false},   {"nexts", 100, true},  {"nexts", 140, true},
                             {"nexts", 100, false},  {"nexts", 140, false}};
    bool small = false, large = false;
    for (const Shape& shape : kShapes) {
        const std::string where = std::string(shape.m_name) + " " + std::to_string(shape.m_size) +
                                  (shape.m_holds ? " holds" : " fails");
        LtlFormula formula;
        std::vector<AtomTest> atoms;
        if (std::string(shape.m_name) == "atoms") {
            std::vector<uint32_t> some;
            for (size_t i = 0; i < shape.m_size; ++i) {
                const int want = static_cast<int>(i % (shape.m_holds ? 4 : 3));
                atoms.push_back([count, want](const StateView& s) { return count(s) == want; });
                formula.m_atomTexts.push_back("a" + std::to_string(i));
                some.push_back(AtomNode(formula, static_cast<uint32_t>(i)));
            }
            formula.m_root = formula.Add(LtlOp::Always, {formula.Add(LtlOp::Or, some)});
        } else {
            const int want = shape.m_holds ? 3 : 2;
            atoms.push_back([count, want](const StateView& s) { return count(s) == want; });
            formula.m_atomTexts.push_back("p");
            uint32_t node = AtomNode(formula, 0);
            for (size_t i = 0; i < shape.m_size; ++i) node = formula.Add(LtlOp::Next, {node});
            formula.m_root = node;
        }
        BuchiAutomaton automaton;
        std::string error;
        ASSERT_TRUE(TranslateLtl(formula, true, automaton, error)) << where << ": " << error;
        const bool fits = atoms.size() <= 64 && automaton.m_states.size() <= 128;
        ProductOptions options;
        EXPECT_EQ(MarkingProductTakes(automaton, options), fits) << where << ", " << automaton.m_states.size();
        (fits ? small : large) = true;
        AtomAsker asker(atoms);
        const ProductResult result = SearchProduct(explorer, automaton, asker, 0, options);
        ASSERT_EQ(result.m_stop, ProductStop::None) << where;
        EXPECT_EQ(result.m_violated, !shape.m_holds) << where;
        if (result.m_violated) CheckLasso(explorer, result, formula, atoms, where);
        options.m_plain = true;
        ExpectSameSearch(SearchProduct(explorer, automaton, asker, 0, options), result, where);
    }
    EXPECT_TRUE(small);
    EXPECT_TRUE(large);
}

}  // namespace
