// The property language: well-formed properties with their verdicts on
// hand-made states, bad ones with their exact complaints, and the files of
// named properties.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "explore/state.h"
#include "fixture.h"
#include "marking_view.h"
#include "property_net.h"
#include "property/properties.h"
#include "types/memory_budget.h"

namespace {


using Words = std::vector<uint32_t>;

// A state written by hand: per place its tokens' encodings, in any order,
// and the transitions that have a mode.
class HandState : public StateView {
public:
    // Names are looked up in the loaded net's symbol table and the result is used at once, so the
    // net must be loaded first and each name must be one of its places or transitions. A place
    // left out of the map stays empty, and a transition left out of the list has no mode.
    HandState(const std::map<std::string, std::vector<Words>>& tokens, std::vector<std::string> enabled) {
        m_runs.resize(g_places.size());
        m_tokens.assign(g_places.size(), 0);
        for (const auto& [name, values] : tokens) {
            const size_t p = static_cast<size_t>(FindSymbol(g_netNames, name)->m_id);
            std::vector<Words> sorted = values;
            // Equal values must stand side by side for the merge below, which compares a value
            // only with the last run. The order is that of CompareValues, so a test may list
            // tokens as it likes: Numbers given as 5, 0, 2, 2 still yields one run for 2.
            std::sort(sorted.begin(), sorted.end(), [](const Words& x, const Words& y) {
                return CompareValues(x.data(), static_cast<uint32_t>(x.size()), y.data(),
                                     static_cast<uint32_t>(y.size())) < 0;
            });
            for (const Words& value : sorted) {
                // A new run starts at count 0 and the next line raises it, so first and repeated
                // tokens take the same path. Left's {1, 0}, {2, 1}, {2, 1} become two runs with
                // counts 1 and 2.
                if (m_runs[p].empty() || m_runs[p].back().first != value) m_runs[p].emplace_back(value, 0);
                ++m_runs[p].back().second;
            }
            // Duplicates count here: Left has 3 tokens but 2 runs. The counts of a place's runs
            // add up to this number.
            m_tokens[p] = static_cast<uint32_t>(values.size());
        }
        m_enabled.assign(g_transitions.size(), false);
        for (const std::string& name : enabled) m_enabled[static_cast<size_t>(FindSymbol(g_netNames, name)->m_id)] = true;
    }
    uint32_t Tokens(size_t place) const override { return m_tokens[place]; }
    uint32_t Runs(size_t place) const override { return static_cast<uint32_t>(m_runs[place].size()); }
    // The pointer leads into m_runs, so it holds only as long as this state lives. The run must be
    // below Runs(place), as nothing is checked here.
    const uint32_t* Value(size_t place, uint32_t run, uint32_t& length) const override {
        length = static_cast<uint32_t>(m_runs[place][run].first.size());
        return m_runs[place][run].first.data();
    }
    uint32_t Count(size_t place, uint32_t run) const override { return m_runs[place][run].second; }
    bool Enabled(size_t transition) const override { return m_enabled[transition]; }
    // Deadness follows from the list of enabled names alone and never from the tokens. A state can
    // therefore hold tokens and still be dead, which the deadlock test relies on.
    bool Dead() const override { return std::find(m_enabled.begin(), m_enabled.end(), true) == m_enabled.end(); }

private:
    // Per place, its distinct values in ascending order, each with the number of tokens that have
    // it, which is at least 1.
    std::vector<std::vector<std::pair<Words, uint32_t>>> m_runs;
    std::vector<uint32_t> m_tokens;
    std::vector<bool> m_enabled;
};

// Loads one net for each test and offers two opposite states to ask about. Read takes the path of
// a request that should be accepted, Complaint that of one that should be refused; both end in
// ReadQuestions, and what it writes arrives in m_lines.
class PropertyTest : public FileNetTest {
protected:
    // The lines are cleared after loading so that a test sees only what reading its property
    // wrote.
    void SetUp() override {
        FileNetTest::SetUp();
        ASSERT_TRUE(LoadText(kNet));
        m_lines.clear();
    }

    // State A: tokens everywhere, Paint enabled. Colours: red 0, green 1, blue 2.
    HandState Busy() const {
        // Each inner list is a token's encoding in words. A Job is its id and then its colour, so
        // {2, 1} is id 2, green. A Row lists only the elements that are set: a count, then index
        // and value pairs, so {2, 0, 7, 3, 9} has r[0] = 7 and r[3] = 9, and its other elements
        // read as 0.
        return HandState({{"Left", {{1, 0}, {2, 1}, {2, 1}}},
                          {"Right", {{2, 2}}},
                          {"Rows", {{2, 0, 7, 3, 9}, {1, 1, 5}}},
                          {"Numbers", {{5}, {0}, {2}, {2}}},
                          {"Big", {{4294967295u}}},
                          {"Colours", {{0}, {2}}},
                          {"Flags", {{1}}},
                          {"Critical", {{3}, {3}}}},
                         {"Paint"});
    }
    // State B: every place empty, nothing enabled.
    HandState Empty() const { return HandState({}, {}); }

    // Returns null when the request is refused, with the reason in m_lines; callers assert on the
    // pointer before they use it. Without accept, no dead state counts as a proper end.
    std::unique_ptr<StateQuestions> Read(QuestionKind kind, const std::string& text,
                                         std::optional<std::string> accept = std::nullopt) {
        PropertyRequest request;
        request.m_kind = kind;
        request.m_text = text;
        request.m_accept = std::move(accept);
        return ReadQuestions(request);
    }

    // The one line a refused request wrote.
    std::string Complaint(const PropertyRequest& request) {
        // Lines of an earlier request would spoil the count of exactly one. If nothing was
        // written, the expectations have failed already and the empty result only avoids calling
        // front() on an empty list.
        m_lines.clear();
        EXPECT_EQ(ReadQuestions(request), nullptr);
        EXPECT_EQ(m_lines.size(), 1u);
        return m_lines.empty() ? "" : m_lines.front();
    }

    // Binary mode keeps "\r\n" and a missing final newline exactly as the test wrote them. The
    // stream is a temporary, so it is closed, and the text is in the file, before the path is
    // returned.
    std::string WriteFile(const std::string& name, const std::string& text) {
        const std::string path = (m_scratch / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

// Each text is asked both as Always and as Find. Holds gives the truth in a single state, so the
// kind must not change the verdict.
TEST_F(PropertyTest, VerdictsOnTwoStates) {
    struct Case {
        const char* m_text;
        bool m_busy;   // in state A
        bool m_empty;  // in state B
    };
    // Many rows are chosen so that a wrong grouping flips the verdict. "false -> false -> false"
    // is true only when grouped from the right, since (false -> false) -> false is false.
    // "!count(Left) == 3" negates the comparison: false with 3 tokens, true with none. On an empty
    // place a forall is true and an exists false, whatever the body.
    const Case cases[] = {
        {"true", true, true},
        {"false", false, false},
        {"count(Critical) >= 2", true, false},
        {"count(Left) + count(Right) != 4", false, true},
        {"count(Numbers) * count(Numbers) - 16 == 0", true, false},
        {"-count(Left) < -2", true, false},
        {"count(Left) - count(Right) - 1 == 1", true, false},  // left-associative
        {"2 + 3 * count(Right) == 5", true, false},
        // Held at the ends of 64 bits, not wrapped into a small or negative number.
        {"count(Numbers) * 2147483647 * 2147483647 * 2147483647 > 0", true, false},
        {"has(Numbers, 2)", true, false},
        {"has(Numbers, 3) || has(Numbers, -2)", false, false},
        {"has(Big, -1)", true, false},
        {"has(Colours, blue) && !has(Colours, green)", true, false},
        {"has(Flags, true)", true, false},
        {"enabled(Paint)", true, false},
        {"enabled(Move) || dead", false, true},
        {"dead", false, true},
        {"deadlock", false, true},
        // Precedence and grouping.
        {"true || false && false", true, true},
        {"!false && false", false, false},
        {"false -> false -> false", true, true},
        {"false <-> false <-> false", false, false},
        {"false <-> false -> true", false, false},
        {"!count(Left) == 3", false, true},
        {"(count(Left) + 1) * 2 == 8", true, false},
        // Quantifiers, over the distinct values of a place.
        {"exists a in Left : a.id == 2 && a.colour == green", true, false},
        {"forall a in Left : a.id >= 1", true, true},
        {"forall a in Left : a.colour == red", false, true},
        {"exists a in Left : exists b in Right : a.id == b.id", true, false},
        {"exists a in Left : exists b in Right : a.id == b.id && a.colour == b.colour", false, false},
        {"exists r in Rows : r[3] == 9 && r[1] == 0 && r[1 + 2] - r[0] == 2", true, false},
        // Each value alone: no element of the one before is left over.
        {"exists r in Rows : r[1] == 5 && r[0] == 0", true, false},
        {"exists r in Rows : r[1] == 5 && r[3] == 9", false, false},
        {"forall r in Rows : r[1] == 5 || r[0] == 7", true, true},
        {"exists n in Numbers : n * 2 == 10", true, false},
        {"exists n in Numbers : n == 0 || n == 99", true, false},  // the body reaches the end
        {"count(Left) == 0 || exists n in Numbers : n == 5", true, true},
        {"exists c in Colours : c == blue", true, false},
        {"exists f in Flags : f == true", true, false},
        // A value of the net read as a property's integer is signed 32-bit;
        // the net's own arithmetic and comparisons keep its unsigned words.
        {"exists n in Numbers : count(Numbers) == n - 1", true, false},
        {"exists u in Big : u > 0 && u + 1 == 0", true, false},
        {"exists u in Big : count(Big) + u == 0", true, false},
        {"exists u in Big : u < 0", false, false},
        {"exists u in Big : u == 0xFFFFFFFF && count(Numbers) == 0x4", true, false},
        {"exists n in Numbers : n / 0 == 4294967295 && n % 0 == n", true, false},
        // A value of the net as a property holds as a condition does: not 0.
        {"exists n in Numbers : n", true, false},
        {"forall n in Numbers : n", false, true},
        {"exists n in Numbers : !n", true, false},
        // An inner quantifier of the same variable gives the outer its value back.
        {"exists n in Numbers : (exists n in Critical : n == 3) && n == 5", true, false},
        {"forall n in Numbers : (forall n in Critical : n == 3) && n < 6", true, true},
    };
    // In the mixed rows a count makes the property's signed integers: count(Numbers) == n - 1 is 4
    // == 5 - 1, and count(Big) + u is 1 + -1. Where both sides come from the net, the words stay
    // unsigned: u + 1 wraps to 0 and u < 0 is false for 4294967295.
    const HandState busy = Busy();
    const HandState empty = Empty();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_text);
        for (QuestionKind kind : {QuestionKind::Always, QuestionKind::Find}) {
            const auto questions = Read(kind, c.m_text);
            ASSERT_NE(questions, nullptr) << (m_lines.empty() ? "" : m_lines.back());
            ASSERT_EQ(questions->Size(), 1u);
            EXPECT_EQ(questions->Kind(0), kind);
            EXPECT_EQ(questions->Name(0), "");
            EXPECT_FALSE(questions->HasAccept());
            // One asker answers for both states in turn, so a verdict must not depend on what the
            // state before left in it.
            const auto asker = questions->MakeAsker();
            EXPECT_EQ(asker->Holds(0, busy), c.m_busy);
            EXPECT_EQ(asker->Holds(0, empty), c.m_empty);
            EXPECT_FALSE(asker->Accepted(empty));
        }
    }
}

// One set of questions is shared by several threads, and each thread makes its own asker. The
// property holds through the id 2 in Left and the 5 in Numbers, as 2 + 3 == 5.
TEST_F(PropertyTest, QuantifiersOnEveryThread) {
    const auto questions = Read(QuestionKind::Find, "exists a in Left : exists n in Numbers : a.id + 3 == n");
    ASSERT_NE(questions, nullptr);
    const HandState busy = Busy();
    // A new thread's variable table is empty until someone runs code on it.
    std::vector<int> verdicts(4, -1);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it while the threads run;
    // the rest is captured by reference and outlives them, as they are joined below.
    for (size_t t = 0; t < verdicts.size(); ++t)
        threads.emplace_back([&, t] {
            const auto asker = questions->MakeAsker();
            // Each thread writes only its own int, so no lock is needed. A vector<bool> would pack
            // neighbours into one word and make these writes a data race. A verdict that stays -1
            // tells a thread that never answered from one that answered false.
            verdicts[t] = asker->Holds(0, busy) ? 1 : 0;
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(verdicts, std::vector<int>(4, 1));

    // The entries the quantifiers took over are given back as they were.
    SizeVariableTables();
    // The ids index this thread's tables, and at() throws if the net has no such variable.
    const int32_t n = g_varIds.at("n");
    const int32_t a = g_varIds.at("a");
    const auto asker = questions->MakeAsker();
    EXPECT_TRUE(asker->Holds(0, busy));
    // Both the inner and the outer quantifier must have put back the null they found; an entry
    // still set would show up here.
    EXPECT_EQ(g_tokens[static_cast<size_t>(n)], nullptr);
    EXPECT_EQ(g_tokens[static_cast<size_t>(a)], nullptr);
}

// Random properties, written with no more parentheses than the precedence
// table asks for, against their own trees evaluated here.
class RandomProperty {
public:
    // The text depends on the seed alone: the state affects values but never which numbers are
    // drawn. The same seed thus gives the same text for each state, with its own expected truth.
    explicit RandomProperty(uint32_t seed) : m_random(seed) {}

    // The level decides where parentheses are needed. Integers use 0 to 3, a comparison is 4, '!'
    // is 5 and the connectives are 6 to 9; a looser operator has a higher level.
    struct Text {
        std::string m_text;
        int m_level;  // of its outermost operator: 0 an atom, higher looser
    };

    // A property and its truth in `state`, as the tree says.
    Text Truth(int depth, const HandState& state, bool& value) {
        // Depth 0 forces an atom, which ends the recursion. Above that, 0 is an atom, 1 a negation
        // and the other five of the seven choices a connective, so the trees tend to grow to the
        // full depth.
        const int choice = depth <= 0 ? 0 : Pick(7);
        if (choice == 0) return Atom(state, value);
        if (choice == 1) {
            bool operand = false;
            Text t = Truth(depth - 1, state, operand);
            value = !operand;
            // Level 5 lets another '!' or a comparison follow bare, so "!count(Left) == 3" is
            // written without parentheses and means !(count(Left) == 3). A connective below is
            // wrapped, as in "!(a && b)".
            return {"!" + Wrap(t, 5), 5};
        }
        // && 6, || 7, -> 8 (right), <-> 9 (left)
        static const char* const kOps[] = {"&&", "||", "->", "<->"};
        // The order of kOps is also the order of the levels, so level is 6 + op; a new operator
        // has to keep the two in step.
        const int op = Pick(4);
        const int level = 6 + op;
        bool a = false;
        bool b = false;
        // Both sides are built before the operator is applied. Skipping one side when the other
        // settles the result would let the values steer the draws, and the text would then differ
        // between states.
        Text l = Truth(depth - 1, state, a);
        Text r = Truth(depth - 1, state, b);
        value = op == 0 ? a && b : op == 1 ? a || b : op == 2 ? !a || b : a == b;
        const bool right = op == 2;
        // An operand of the operator's own level may stand bare only on the side it groups to. For
        // && that is the left, so a && (b && c) keeps its parentheses; for -> it is the right, so
        // (a -> b) -> c keeps them and a -> b -> c needs none.
        return {Wrap(l, right ? level - 1 : level) + " " + kOps[op] + " " + Wrap(r, right ? level : level - 1), level};
    }

private:
    // The remainder is taken by hand because std::uniform_int_distribution may give different
    // numbers on different standard libraries, while mt19937 itself gives the same ones
    // everywhere.
    int Pick(int n) { return static_cast<int>(m_random() % static_cast<uint32_t>(n)); }
    // The argument most is the loosest level that may stand without parentheses at this spot;
    // anything looser is wrapped.
    static std::string Wrap(const Text& t, int most) { return t.m_level > most ? "(" + t.m_text + ")" : t.m_text; }

    Text Atom(const HandState& state, bool& value) {
        switch (Pick(4)) {
        case 0: {
            int64_t a = 0;
            int64_t b = 0;
            // Integer levels end at 3, so neither side of a comparison is ever wrapped, and the
            // sides can be sums or differences as they are.
            Text l = Integer(2, state, a);
            Text r = Integer(2, state, b);
            static const char* const kRelations[] = {"==", "!=", "<", "<=", ">", ">="};
            const int op = Pick(6);
            const bool results[] = {a == b, a != b, a < b, a <= b, a > b, a >= b};
            value = results[op];
            return {Wrap(l, 3) + " " + kRelations[op] + " " + Wrap(r, 3), 4};
        }
        case 1: {
            // The constants run from -1 to 4, so a negative one is drawn too.
            const int v = Pick(6) - 1;
            value = v == 2 || v == 5 || v == 0;  // Numbers of the busy state, none of the empty one
            value = value && state.Tokens(static_cast<size_t>(FindSymbol(g_netNames, "Numbers")->m_id)) > 0;
            return {"has(Numbers, " + std::to_string(v) + ")", 0};
        }
        case 2: value = state.Dead(); return {"dead", 0};
        default: value = Pick(2) == 0; return {value ? "true" : "false", 0};
        }
    }

    // + - 3 (left), * 2 (left), leading - 1.
    Text Integer(int depth, const HandState& state, int64_t& value) {
        // At depth 0 only the two leaves, a count or a literal, can be drawn. Otherwise 2 is a
        // negation and 3, 4 and 5 are +, - and *. Leaves are at most 6, so two levels of products
        // reach at most 36 * 36 = 1296, far from any overflow.
        const int choice = depth <= 0 ? Pick(2) : Pick(6);
        if (choice == 0) {
            static const char* const kPlaces[] = {"Left", "Numbers", "Critical"};
            const char* place = kPlaces[Pick(3)];
            value = state.Tokens(static_cast<size_t>(FindSymbol(g_netNames, place)->m_id));
            return {std::string("count(") + place + ")", 0};
        }
        if (choice == 1) {
            value = Pick(7);
            return {std::to_string(value), 0};
        }
        if (choice == 2) {
            int64_t operand = 0;
            Text t = Integer(depth - 1, state, operand);
            value = -operand;
            // Level 1 lets a second minus follow bare, so "--count(Left)" occurs and must be read
            // as two negations. Drawn literals are never negative; a minus sign always comes from
            // here.
            return {"-" + Wrap(t, 1), 1};
        }
        int64_t a = 0;
        int64_t b = 0;
        Text l = Integer(depth - 1, state, a);
        Text r = Integer(depth - 1, state, b);
        static const char* const kOps[] = {"+", "-", "*"};
        // Choices 0 to 2 have returned above, so 3, 4 and 5 map to the indices 0, 1 and 2 of kOps.
        const int op = choice - 2 - 1;
        value = op == 0 ? a + b : op == 1 ? a - b : a * b;
        const int level = op == 2 ? 2 : 3;
        // All three operators group to the left, so the right operand must bind tighter: a - (b -
        // c) keeps its parentheses and (a - b) - c is written a - b - c.
        return {Wrap(l, level) + " " + kOps[op] + " " + Wrap(r, level - 1), level};
    }

    std::mt19937 m_random;
};

TEST_F(PropertyTest, PrecedenceOfRandomProperties) {
    const HandState states[] = {Busy(), Empty()};
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        for (const HandState& state : states) {
            // The generator is made anew for each state so that both start from the same draws.
            // The seeds are fixed, so a failing text comes back on the next run.
            RandomProperty generator(seed);
            bool expected = false;
            const std::string text = generator.Truth(4, state, expected).m_text;
            SCOPED_TRACE(text);
            const auto questions = Read(QuestionKind::Always, text);
            ASSERT_NE(questions, nullptr) << (m_lines.empty() ? "" : m_lines.back());
            EXPECT_EQ(questions->MakeAsker()->Holds(0, state), expected);
        }
    }
}

// Chains of one operator are read and asked in a loop, whatever their
// length; nesting is bounded, as deep as the net's expressions may go.
TEST_F(PropertyTest, LongChainsAndDeepNesting) {
    constexpr size_t kTerms = 100000;
    const auto repeat = [](const std::string& first, const std::string& next, size_t times) {
        // The result has first once and next times - 1 times: 300 copies of "false" joined by " ->
        // false" contain 299 arrows.
        std::string text = first;
        for (size_t i = 1; i < times; ++i) text += next;
        return text;
    };
    // The expected values also check the grouping. 100000 counts of 3 subtracted from the left
    // give 3 - 99999 * 3 = -299994, below zero; grouped from the right they would cancel to 0. The
    // 300 minus signs cancel as well, leaving 3, so the comparison with -3 is false.
    const struct {
        std::string m_text;
        bool m_busy;
    } holding[] = {
        {repeat("true", " && true", kTerms), true},
        {repeat("false", " || false", kTerms) + " || count(Left) == 3", true},
        {repeat("count(Left)", " + count(Left)", kTerms) + " == " + std::to_string(3 * kTerms), true},
        {repeat("count(Left)", " - count(Left)", kTerms) + " < 0", true},
        {"exists n in Numbers : " + repeat("n", " + n", kTerms) + " == " + std::to_string(5 * kTerms), true},
        {repeat("true", " <-> true", kTerms), true},
        {std::string(300, '!') + "true", true},
        {std::string(299, '(') + "count(Left) == 3" + std::string(299, ')'), true},
        {repeat("false", " -> false", 300), true},
        {repeat("-", "-", 300) + "count(Left) == -3", false},
        {repeat("exists n in Numbers : ", "exists n in Numbers : ", 300) + "n == 5", true},
    };
    for (const auto& [text, busy] : holding) {
        // Some of these texts are over a megabyte long, so only their start goes into a failure
        // message.
        SCOPED_TRACE(text.substr(0, 60));
        const auto questions = Read(QuestionKind::Always, text);
        ASSERT_NE(questions, nullptr) << (m_lines.empty() ? "" : m_lines.back());
        EXPECT_EQ(questions->MakeAsker()->Holds(0, Busy()), busy);
    }
    // Each text goes just past the limit in its own way: 301 negations, 301 arrows nested to the
    // right, 301 minus signs, 301 quantifiers and 302 indices inside one another. Each kind of
    // nesting has to be counted, as one left out would recurse without a bound.
    const std::string tooDeep[] = {
        std::string(301, '!') + "true",
        repeat("false", " -> false", 302),
        repeat("-", "-", 301) + "count(Left) == -3",
        repeat("exists n in Numbers : ", "exists n in Numbers : ", 301) + "n == 5",
        "exists r in Rows : r" + repeat("[r", "[r", 301) + "[0" + std::string(302, ']') + " == 0",
    };
    for (const std::string& text : tooDeep) {
        SCOPED_TRACE(text.substr(0, 60));
        PropertyRequest request;
        request.m_kind = QuestionKind::Always;
        request.m_text = text;
        // The column differs with the kind of nesting, so only the common part of the complaint is
        // compared.
        const std::string line = Complaint(request);
        EXPECT_NE(line.find("nesting too deep (at most 300 levels)"), std::string::npos) << line;
    }
}

// What a property's text makes (its words, its tree, its code) is charged
// to the memory budget: a huge one ends in "out of memory", not in the
// kernel's OOM killer, and gives back what it took.
TEST_F(PropertyTest, HugePropertiesAreCharged) {
    const size_t before = MemoryCharged();
    const size_t budget = MemoryBudget();
    // The budget is set relative to what is charged already, so only what reading takes is
    // measured. Some two million copies of " + n" fill 8 MiB of text, which leaves about 8 bytes
    // of budget for each, too few for its words, tree and code.
    SetMemoryBudget(before + (size_t{16} << 20));
    std::string text = "exists n in Numbers : n";
    while (text.size() < (size_t{8} << 20)) text += " + n";
    text += " == 0";
    EXPECT_THROW(Read(QuestionKind::Always, text), OutOfMemory);
    // The budget holds for the whole process, so it is restored for the tests that follow.
    // EXPECT_THROW does not leave the test when it fails, so this line is reached either way.
    SetMemoryBudget(budget);
    EXPECT_EQ(MemoryCharged(), before);
}

TEST_F(PropertyTest, BoundValues) {
    // The pairs give the value in the busy and in the empty state: -(2 * 3) + 1 is -5, and -(0 *
    // 3) + 1 is 1. The last row is the lowest signed 32-bit integer; its digits alone, 2147483648,
    // are past the range and pass only with the minus in front.
    const std::pair<const char*, std::pair<int64_t, int64_t>> cases[] = {
        {"count(Left) + count(Right)", {4, 0}},
        {"count(Numbers) - 10", {-6, -10}},
        {"-(count(Critical) * 3) + 1", {-5, 1}},
        {"7", {7, 7}},
        {"-2147483648", {-2147483648, -2147483648}},
    };
    for (const auto& [text, values] : cases) {
        SCOPED_TRACE(text);
        const auto questions = Read(QuestionKind::Bound, text);
        ASSERT_NE(questions, nullptr);
        EXPECT_EQ(questions->Kind(0), QuestionKind::Bound);
        const auto asker = questions->MakeAsker();
        EXPECT_EQ(asker->Value(0, Busy()), values.first);
        EXPECT_EQ(asker->Value(0, Empty()), values.second);
    }
}

TEST_F(PropertyTest, AcceptedEndsAndDeadlock) {
    // A dead state with Critical empty is a proper end; deadlock is dead and not that.
    const auto questions = Read(QuestionKind::Always, "!deadlock", std::string("count(Critical) == 0 && dead"));
    ASSERT_NE(questions, nullptr);
    EXPECT_TRUE(questions->HasAccept());
    const auto asker = questions->MakeAsker();
    const HandState end = Empty();
    // A token in Critical breaks the accept property, and with no transition named the state is
    // dead: the two together make a deadlock.
    const HandState stuck({{"Critical", {{1}}}}, {});
    EXPECT_TRUE(asker->Accepted(end));
    EXPECT_TRUE(asker->Holds(0, end));
    EXPECT_FALSE(asker->Accepted(stuck));
    EXPECT_FALSE(asker->Holds(0, stuck));
    // The busy state fails the accept property, yet !deadlock holds there because Paint is
    // enabled. A state that is not accepted is a deadlock only if it is also dead.
    EXPECT_FALSE(asker->Accepted(Busy()));
    EXPECT_TRUE(asker->Holds(0, Busy()));

    // --accept alone: no questions, but the ends.
    PropertyRequest request;
    request.m_accept = "true";
    const auto alone = ReadQuestions(request);
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(alone->Size(), 0u);
    EXPECT_TRUE(alone->HasAccept());
}

TEST_F(PropertyTest, Complaints) {
    struct Case {
        QuestionKind m_kind;
        const char* m_text;
        const char* m_line;
    };
    // This string must live as long as the table below, which keeps only a pointer to its
    // characters. The complaint is expected at column 301, the first parenthesis past the limit.
    const std::string deep = std::string(301, '(') + "true" + std::string(301, ')');
    // Columns count from 1 and point at the word at fault: "count(" takes six, so Critcal is at 7.
    // At the end of the text the column is one past the last character, as in the three blanks
    // with column 4. Numbers fail in two ways: 3000000000 fits 32 bits but not signed ones, while
    // 4294967296 is no number of the language at all.
    const Case cases[] = {
        {QuestionKind::Always, "count(Critcal) >= 2", "--always, column 7: unknown place \"Critcal\""},
        {QuestionKind::Find, "enabled(Paintt)", "--find, column 9: unknown transition \"Paintt\""},
        {QuestionKind::Find, "exists z in Left : true", "--find, column 8: unknown variable \"z\""},
        {QuestionKind::Always, "exists n in Left : true",
         "--always, column 8: variable n is of type int, but place Left holds Job"},
        {QuestionKind::Always, "exists a in Left a.id == 1",
         "--always, column 18: ':' expected after \"exists a in Left\", found \"a\""},
        {QuestionKind::Always, "exists a Left : true",
         "--always, column 10: 'in' expected after \"exists a\", found \"Left\""},
        {QuestionKind::Always, "exists a in Lft : true", "--always, column 13: unknown place \"Lft\""},
        {QuestionKind::Always, "count(Left >= 2", "--always, column 12: ')' expected after \"count(Left\", found \">=\""},
        {QuestionKind::Always, "(count(Left) >= 2", "--always, column 18: ')' expected, found the end"},
        {QuestionKind::Always, "exists a in Left : count(Right) == a",
         "--always, column 33: cannot compare an integer with a record (a of type Job)"},
        {QuestionKind::Always, "exists r in Rows : r == 1",
         "--always, column 22: cannot compare an array (r of type Row) with an integer"},
        {QuestionKind::Always, "dead == true", "--always, column 6: cannot compare a property with a property"},
        {QuestionKind::Always, "has(Colours, apple)",
         "--always, column 14: a constant of Colour expected (the type of place Colours), found \"apple\""},
        {QuestionKind::Always, "has(Colours, true)",
         "--always, column 14: a constant of Colour expected (the type of place Colours), found \"true\""},
        {QuestionKind::Always, "has(Numbers, red)",
         "--always, column 14: an integer expected (place Numbers holds int), found \"red\""},
        {QuestionKind::Always, "has(Left, 1)",
         "--always, column 5: has needs a place of integer or enumeration tokens; Left holds Job"},
        {QuestionKind::Always, "has(Numbers, 2147483648)",
         "--always, column 14: 2147483648 is past the signed 32-bit integers of properties (-2147483648 to "
         "2147483647)"},
        {QuestionKind::Always, "has(Big, 4294967295)",
         "--always, column 10: 4294967295 is past the signed 32-bit integers of properties (-2147483648 to "
         "2147483647)"},
        {QuestionKind::Always, "count(Left) < 3000000000",
         "--always, column 15: 3000000000 is past the signed 32-bit integers of properties (-2147483648 to "
         "2147483647)"},
        {QuestionKind::Always, "count(Left) == 4294967296",
         "--always, column 16: \"4294967296\" is not a number from 0 to 4294967295"},
        {QuestionKind::Always, "count(Left) == 12ab", "--always, column 16: \"12ab\" is not a number from 0 to 4294967295"},
        {QuestionKind::Always, "count(Left) >= 2 )", "--always, column 18: end of the property expected, found \")\""},
        {QuestionKind::Always, "", "--always, column 1: empty property"},
        {QuestionKind::Find, "   ", "--find, column 4: empty property"},
        {QuestionKind::Always, "count(Left) >=", "--always, column 15: a property or a value expected at the end"},
        {QuestionKind::Always, "count(Left) && true", "--always, column 1: a property expected, not an integer"},
        {QuestionKind::Always, "count(Left)", "--always, column 1: a property expected, not an integer"},
        {QuestionKind::Always, "dead + 1", "--always, column 6: cannot apply '+' to a property"},
        {QuestionKind::Always, "n == 1",
         "--always, column 1: variable n is not bound here (exists n in P : ... binds it)"},
        {QuestionKind::Always, "(exists n in Numbers : n == 1) && n == 2",
         "--always, column 35: variable n is not bound here (exists n in P : ... binds it)"},
        {QuestionKind::Always, "count(Left) / 2 == 1",
         "--always, column 13: '/' applies to the net's values, not to counts"},
        {QuestionKind::Always, "exists a in Left : a.size == 1", "--always, column 22: size is not a field of Job"},
        {QuestionKind::Always, "Left == 1",
         "--always, column 1: place Left is not a value: count(Left) or has(Left, V) expected"},
        {QuestionKind::Always, "Paint", "--always, column 1: transition Paint is not a value: enabled(Paint) expected"},
        {QuestionKind::Always, "nothing", "--always, column 1: unknown name \"nothing\""},
        {QuestionKind::Always, "true && exists n in Numbers : n > 0 || count(Left) + exists n in Numbers : true",
         "--always, column 54: a quantifier here needs parentheses: (exists x in P : ...)"},
        {QuestionKind::Always, "count(Left) @ 2", "--always, column 13: unexpected character '@'"},
        {QuestionKind::Always, deep.c_str(), "--always, column 301: nesting too deep (at most 300 levels)"},
        {QuestionKind::Bound, "count(Left) > 1", "--bound, column 1: an integer expression expected, not a property"},
        {QuestionKind::Bound, "exists a in Left : a", "--bound, column 20: a property expected, not a record (a of type Job)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_text);
        PropertyRequest request;
        request.m_kind = c.m_kind;
        request.m_text = c.m_text;
        // The whole line is compared, so a change to the wording of a complaint has to be made
        // here too.
        EXPECT_EQ(Complaint(request), std::string("petrinet-inspect: ") + c.m_line);
    }
    PropertyRequest accept;
    // Deadlock is defined as dead and not accepted, so using it to say what is accepted would
    // define it by itself.
    accept.m_accept = "dead && !deadlock";
    EXPECT_EQ(Complaint(accept),
              "petrinet-inspect: --accept, column 10: deadlock cannot be used in the property of proper ends (dead can)");
    // A bad --accept refuses a good question with it.
    accept.m_kind = QuestionKind::Always;
    accept.m_text = "true";
    accept.m_accept = "count(Nowhere) == 0";
    EXPECT_EQ(Complaint(accept), "petrinet-inspect: --accept, column 7: unknown place \"Nowhere\"");
}

TEST_F(PropertyTest, FileOfNamedProperties) {
    // The lines vary what the reader has to put up with: comments and blanks with leading white
    // space, a blank before the colon and none after it, and a line that ends in "\r\n", where the
    // "\r" must not become part of the property.
    const std::string path = WriteFile("props.txt",
                                       "# mutual exclusion and more\n"
                                       "\n"
                                       "Exclusive: always count(Critical) <= 1\n"
                                       "   # an indented comment\n"
                                       "\t\n"
                                       "  Reached_2 :find exists n in Numbers : n == 2\r\n"
                                       "Total: bound count(Left) + count(Right)\n");
    PropertyRequest request;
    request.m_file = path;
    const auto questions = ReadQuestions(request);
    ASSERT_NE(questions, nullptr);
    ASSERT_EQ(questions->Size(), 3u);
    EXPECT_EQ(questions->Name(0), "Exclusive");
    EXPECT_EQ(questions->Kind(0), QuestionKind::Always);
    EXPECT_EQ(questions->Name(1), "Reached_2");
    EXPECT_EQ(questions->Kind(1), QuestionKind::Find);
    EXPECT_EQ(questions->Name(2), "Total");
    EXPECT_EQ(questions->Kind(2), QuestionKind::Bound);
    const auto asker = questions->MakeAsker();
    // The indices follow the order of the properties in the file, with comments and blank lines
    // not counted. Critical holds two tokens in the busy state, so Exclusive fails there.
    EXPECT_FALSE(asker->Holds(0, Busy()));
    EXPECT_TRUE(asker->Holds(0, Empty()));
    EXPECT_TRUE(asker->Holds(1, Busy()));
    EXPECT_EQ(asker->Value(2, Busy()), 4);
}

TEST_F(PropertyTest, FileComplaints) {
    // Line numbers include comments and blank lines, and columns count from the start of the
    // file's line, not of the property: in "P4: bound dead" the expression begins at 11. One bad
    // line refuses the whole file, even after a good one as in the first row.
    const std::pair<const char*, const char*> cases[] = {
        {"A: always true\nno colon here\n",
         "line 2, column 4: \"NAME: always PROPERTY\", \"NAME: find PROPERTY\", \"NAME: bound EXPRESSION\", "
         "\"NAME: ltl FORMULA\" or \"NAME: ctl FORMULA\" expected"},
        {": always true\n",
         "line 1, column 1: \"NAME: always PROPERTY\", \"NAME: find PROPERTY\", \"NAME: bound EXPRESSION\", "
         "\"NAME: ltl FORMULA\" or \"NAME: ctl FORMULA\" expected"},
        {"P1: sometimes true\n", "line 1, column 5: always, find, bound, ltl or ctl expected after \"P1:\""},
        {"P1: always true\n# again\nP1: find dead\n", "line 3, column 1: property P1 is named already, on line 1"},
        {"\n\n  P2: always count(Critcal) > 1\n", "line 3, column 20: unknown place \"Critcal\""},
        {"P3: always exists x in Left : true\n", "line 1, column 19: unknown variable \"x\""},
        {"P4: bound dead\n", "line 1, column 11: an integer expression expected, not a property"},
        {"P5: find\n", "line 1, column 9: empty property"},
        {"# one\n\nMixed: find exists a in Left a.id == 1\n",
         "line 3, column 30: ':' expected after \"exists a in Left\", found \"a\""},
    };
    for (const auto& [text, line] : cases) {
        SCOPED_TRACE(text);
        PropertyRequest request;
        // The same name serves every round, as opening the stream for writing empties the file
        // first.
        request.m_file = WriteFile("bad.txt", text);
        EXPECT_EQ(Complaint(request), "petrinet-inspect: " + request.m_file + ", " + line);
    }
    PropertyRequest request;
    // A file without a single property is refused, unlike a request with only an accept property,
    // which gives zero questions.
    request.m_file = WriteFile("none.txt", "# nothing here\n\n   \n");
    EXPECT_EQ(Complaint(request), "petrinet-inspect: no properties in " + request.m_file);
    request.m_file = WriteFile("empty.txt", "");
    EXPECT_EQ(Complaint(request), "petrinet-inspect: no properties in " + request.m_file);
    request.m_file = (m_scratch / "missing.txt").string();
    EXPECT_EQ(Complaint(request), "petrinet-inspect: " + request.m_file + ": cannot be read");
    // On Linux a directory can be opened for reading and fails only at the first read. A check of
    // the opening alone would take it for an empty file and report that it has no properties.
    request.m_file = m_scratch.string();  // a directory
    EXPECT_EQ(Complaint(request), "petrinet-inspect: " + request.m_file + ": cannot be read");
}


// Uses the plain net fixture because it loads a net of its own, and asks about tokens the loader
// made instead of encodings written by hand.
TEST_F(FileNetTest, PropertiesOfAnInitialMarking) {
    // The net of examples/records.
    ASSERT_TRUE(LoadText(R"(type
enum Colour { red, green, blue };
object Order { int id, count; Colour colour; };
array Row int[4];
var
Order o;
Row r;
int n;
Colour c;
place
Orders Order o; o.id = 1; o.count = 3; o.colour = green;
Counts int 5, 0, 2
Rows Row r; r[0] = 7; r[3] = 9;
Done Order
Empty int
Colours Colour red, blue
transition
Handle : Orders, Counts ; Done, Orders ;
o
n
n > 2

o; o.count = o.count + n; o.colour = blue;
~
o
n
n > 0
o; o.count = o.count + n;
~
~~
Paint : Colours ; Colours ;
c
c == red
green
~~
)"));
    // The tokens now in the places are copied into a state, and the view is made once that state
    // is filled. From there the questions are asked through the same Holds call as for the states
    // written by hand.
    UnpackedState marking;
    StateOfPlaces(PlaceShapes(), marking);
    const MarkingView view(marking);
    // Elements of r that the net does not set read as 0, hence r[1] == 0. The last row expects
    // dead to hold on this view although Colours has the red token that Paint asks for; with no
    // accept property, deadlock then holds as well.
    const char* const holding[] = {
        "exists o in Orders : o.id == 1 && o.count == 3 && o.colour == green",
        "exists r in Rows : r[0] == 7 && r[3] == 9 && r[1] == 0",
        "has(Counts, 5) && has(Counts, 0) && !has(Counts, 1) && count(Counts) == 3",
        "has(Colours, blue) && !has(Colours, green) && forall c in Colours : c != green",
        "count(Done) + count(Empty) == 0 && dead && deadlock",
    };
    for (const char* text : holding) {
        SCOPED_TRACE(text);
        PropertyRequest request;
        request.m_kind = QuestionKind::Always;
        request.m_text = text;
        const auto questions = ReadQuestions(request);
        ASSERT_NE(questions, nullptr);
        EXPECT_TRUE(questions->MakeAsker()->Holds(0, view));
    }
}

}  // namespace
