// The plain reference for properties and the graph report, on nets small
// enough to count by hand: what the real search is later held to must
// itself be right.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "explore/search.h"
#include "fixture.h"
#include "reference_explorer.h"
#include "reference_properties.h"

namespace {

using namespace reference;

// Two processes share a lock; the first process's number is there twice.
const char* const kMutex =
    "var\nint p, l;\nplace\nIdle int 1, 1, 2\nCritical int\nLock int 0\ntransition\n"
    "Enter : Idle, Lock ; Critical ;\np\nl\n\np\n~~\n"
    "Leave : Critical ; Idle, Lock ;\np\n\np\n0\n~~\n";
// One token goes left or right and stays there.
const char* const kTwoEnds =
    "var\nint x;\nplace\nStart int 0\nLeft int\nRight int\ntransition\n"
    "GoLeft : Start ; Left ;\nx\n\nx\n~~\nGoRight : Start ; Right ;\nx\n\nx\n~~\n";
// A counter that cycles 0, 1, 2 and may leave the cycle at 2.
const char* const kCycleWithExit =
    "var\nint c, n;\nplace\nC int 0\nOut int\ntransition\n"
    "Step : C ; C ;\nc\nc < 2\nn; n = c + 1;\n~~\n"
    "Wrap : C ; C ;\nc\nc == 2\n0\n~~\n"
    "Exit : C ; Out ;\nc\nc == 2\nc\n~~\n";

// Marking lines but the first ("=====") joined.
std::string OneLine(const std::vector<std::string>& lines) {
    std::string out;
    for (size_t i = 1; i < lines.size(); ++i) out += (i > 1 ? " | " : "") + lines[i];
    return out;
}

Term Count(size_t place) {
    Term term;
    term.m_kind = Term::Count;
    term.m_place = place;
    return term;
}
Term Literal(int32_t value) {
    Term term;
    term.m_value = value;
    return term;
}
Prop Compare(Term left, Comparison comparison, Term right) {
    Prop prop;
    prop.m_kind = Prop::Compare;
    prop.m_left = std::move(left);
    prop.m_comparison = comparison;
    prop.m_right = std::move(right);
    return prop;
}
Prop Of(Prop::Kind kind, std::vector<Prop> operands = {}, size_t index = 0) {
    Prop prop;
    prop.m_kind = kind;
    prop.m_operands = std::move(operands);
    prop.m_index = index;
    return prop;
}

class PropertyReferenceTest : public FileNetTest {
protected:
    void Load(const char* text) {
        ASSERT_TRUE(LoadText(text));
        m_shapes = PlaceShapes();
        m_graph = ExploreGraph(m_shapes, 1000);
        m_net = ReadNetFacts(m_shapes);
        ASSERT_TRUE(m_graph.m_complete);
    }
    size_t Var(const std::string& name) const {
        for (size_t v = 0; v < m_net.m_vars.size(); ++v)
            if (m_net.m_vars[v].first == name) return v;
        return SIZE_MAX;
    }
    // The markings of the states picked, each as one line.
    std::set<std::string> Markings(const std::vector<bool>& which) const {
        std::set<std::string> out;
        for (uint32_t n = 0; n < which.size(); ++n)
            if (which[n]) out.insert(OneLine(Lines(m_shapes, m_graph.m_states[n])));
        return out;
    }

    std::vector<PlaceShape> m_shapes;
    Graph m_graph;
    NetFacts m_net;
};

// The graphs' facts, counted by hand. Markings as one line, places joined by " | ".
struct HandGraph {
    const char* m_net;
    size_t m_states, m_components, m_terminal, m_largest;
    std::set<std::string> m_home;
    std::vector<bool> m_live;
    std::vector<std::map<Value, uint32_t>> m_most;  // per place, per value
};

const HandGraph kHandGraphs[] = {
    // A mutex is one component: every state is home, every transition live.
    // Process 1 is twice in Idle at the start, once in Critical at most.
    {kMutex, 3, 1, 1, 3,
     {"Idle: 1, 1, 2 | Critical:  | Lock: 0", "Idle: 1, 2 | Critical: 1 | Lock: ", "Idle: 1, 1 | Critical: 2 | Lock: "},
     {true, true}, {{{{1}, 2}, {{2}, 1}}, {{{1}, 1}, {{2}, 1}}, {{{0}, 1}}}},
    // Two dead ends: two terminal components, no home, nothing live.
    {kTwoEnds, 3, 3, 2, 1, {}, {false, false}, {{{{0}, 1}}, {{{0}, 1}}, {{{0}, 1}}}},
    // The end of a cycle's exit is the one home state; nothing is live.
    {kCycleWithExit, 4, 2, 1, 3, {"C:  | Out: 2"}, {false, false, false}, {{{{0}, 1}, {{1}, 1}, {{2}, 1}}, {{{2}, 1}}}},
};

TEST_F(PropertyReferenceTest, HandCountedGraphs) {
    for (const HandGraph& hand : kHandGraphs) {
        Load(hand.m_net);
        ASSERT_EQ(m_graph.m_states.size(), hand.m_states) << hand.m_net;
        const GraphFacts facts = ReadGraph(m_graph, m_net.m_places.size(), m_net.m_transitions.size());
        EXPECT_EQ(facts.m_components, hand.m_components) << hand.m_net;
        EXPECT_EQ(facts.m_terminal, hand.m_terminal) << hand.m_net;
        EXPECT_EQ(facts.m_largest, hand.m_largest) << hand.m_net;
        EXPECT_EQ(Markings(facts.m_home), hand.m_home) << hand.m_net;
        EXPECT_EQ(facts.m_live, hand.m_live) << hand.m_net;
        EXPECT_EQ(facts.m_most, hand.m_most) << hand.m_net;
    }
}

TEST_F(PropertyReferenceTest, AMutexsProperties) {
    Load(kMutex);
    const std::vector<bool> none = AcceptedStates(m_graph, m_net, nullptr);
    const Prop one = Compare(Count(1), Comparison::LessEqual, Literal(1));
    Answer answer = AnswerOf(m_graph, m_net, none, QuestionKind::Always, &one, nullptr);
    EXPECT_TRUE(answer.m_satisfied);
    // Process 2 in the critical section: one firing away.
    Prop second;
    second.m_kind = Prop::Exists;
    second.m_index = 1;
    second.m_var = Var("p");
    Prop two;
    two.m_kind = Prop::NetCompare;
    two.m_a.m_kind = Operand::Whole;
    two.m_a.m_var = Var("p");
    two.m_a.m_text = "p";
    two.m_b.m_word = 2;
    two.m_b.m_text = "2";
    second.m_operands.push_back(two);
    EXPECT_EQ(Text(second, m_net), "(exists p in Critical : (p == 2))");
    answer = AnswerOf(m_graph, m_net, none, QuestionKind::Find, &second, nullptr);
    EXPECT_TRUE(answer.m_satisfied);
    EXPECT_EQ(answer.m_depth, 1u);
    // Every token of an empty place is 2; not so once process 1 is in.
    second.m_kind = Prop::Forall;
    answer = AnswerOf(m_graph, m_net, none, QuestionKind::Always, &second, nullptr);
    EXPECT_FALSE(answer.m_satisfied);
    EXPECT_EQ(answer.m_depth, 1u);
    const Term idle = Count(0);
    answer = AnswerOf(m_graph, m_net, none, QuestionKind::Bound, nullptr, &idle);
    EXPECT_EQ(std::make_pair(answer.m_least, answer.m_leastDepth), std::make_pair(int64_t{2}, 1u));
    EXPECT_EQ(std::make_pair(answer.m_most, answer.m_mostDepth), std::make_pair(int64_t{3}, 0u));
    // Never dead, and Enter has a mode exactly where the lock is free.
    const Prop enter = Of(Prop::Enabled, {}, 0);
    const Prop free = Compare(Count(2), Comparison::Equal, Literal(1));
    const Prop same = Of(Prop::Iff, {enter, free});
    EXPECT_EQ(Text(same, m_net), "(enabled(Enter) <-> (count(Lock) == 1))");
    EXPECT_TRUE(AnswerOf(m_graph, m_net, none, QuestionKind::Always, &same, nullptr).m_satisfied);
    const Prop dead = Of(Prop::Dead);
    EXPECT_FALSE(AnswerOf(m_graph, m_net, none, QuestionKind::Find, &dead, nullptr).m_satisfied);
}

TEST_F(PropertyReferenceTest, AnAcceptedEndIsNoDeadlock) {
    Load(kTwoEnds);
    // Ending on the left is a proper end: the deadlock is the right one alone.
    const Prop left = Compare(Count(1), Comparison::Equal, Literal(1));
    const std::vector<bool> accepted = AcceptedStates(m_graph, m_net, &left);
    EXPECT_EQ(TerminalSplit(m_graph, accepted), std::make_pair(uint64_t{2}, uint64_t{1}));
    const Prop deadlock = Of(Prop::Deadlock);
    const Prop noDeadlock = Of(Prop::Not, {deadlock});
    EXPECT_EQ(Text(noDeadlock, m_net), "!(deadlock)");
    const Answer answer = AnswerOf(m_graph, m_net, accepted, QuestionKind::Always, &noDeadlock, nullptr);
    EXPECT_FALSE(answer.m_satisfied);
    EXPECT_EQ(answer.m_depth, 1u);
    std::vector<bool> deadlocks(3, false);
    for (uint32_t n = 0; n < 3; ++n) deadlocks[n] = Holds(deadlock, m_net, FactsOf(m_graph, accepted, n));
    EXPECT_EQ(Markings(deadlocks), std::set<std::string>{"Start:  | Left:  | Right: 0"});
}

// A count minus more is negative, and compares below zero.
TEST_F(PropertyReferenceTest, TermsAreSigned) {
    Load(kCycleWithExit);
    Term below;
    below.m_kind = Term::Sub;
    below.m_operands = {Count(0), Literal(3)};
    EXPECT_EQ(Evaluate(below, m_graph.m_states[0]), -2);
    const Prop negative = Compare(below, Comparison::Less, Literal(0));
    EXPECT_EQ(Text(negative, m_net), "((count(C) - 3) < 0)");
    EXPECT_TRUE(Holds(negative, m_net, FactsOf(m_graph, std::vector<bool>(4, false), 0)));
}

}  // namespace
