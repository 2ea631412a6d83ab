// The inspector's pieces that its whole-program cases cannot show directly.
#include <sstream>
#include <string>
#include <vector>

#include "companion/modes.h"
#include "net/output.h"
#include "tests/unit/fixture.h"

namespace {

// Shows the tokens a place holds together with a note if added tokens are still waiting, so one
// comparison with "1, 2" proves both the content and that nothing is pending.
std::string Held(const Place& place) {
    std::ostringstream out;
    place.Print(out);
    return out.str() + (place.Added().empty() ? "" : " (tokens pending)");
}

// Shared by the tests that install Sink, so each of them clears it first. Sink stores a copy of
// every line, because the view it receives need not outlive the call.
std::vector<std::string> g_sunk;
void Sink(std::string_view text) { g_sunk.emplace_back(text); }

}  // namespace

// Quotes and backslashes gain a backslash, a line break becomes the two characters \n, and tabs
// and carriage returns become blanks. A byte that is not part of well-formed UTF-8 is spelled out
// with a doubled backslash: the single byte e9 becomes the five characters \\xe9, which Graphviz
// shows as \xe9.
TEST(DotEscape, EscapesWhatEndsOrBreaksADotString) {
    struct Case {
        const char* text;
        const char* escaped;
    };
    const Case cases[] = {
        {"", ""},
        {"x; x = x + 1;", "x; x = x + 1;"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"a\\b", "a\\\\b"},
        {"\\", "\\\\"},
        {"\\n", "\\\\n"},  // a backslash and an n, not a line break
        {"one\ntwo", "one\\ntwo"},
        {"tab\there\r", "tab here "},
        // Graphviz reads UTF-8: well-formed characters stay, other bytes become visible.
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"\xe9t\xe9", "\\\\xe9t\\\\xe9"},
        {"\x80\xff\xc0\xaf", "\\\\x80\\\\xff\\\\xc0\\\\xaf"},  // lone, invalid, overlong
        {"\xed\xa0\x80", "\\\\xed\\\\xa0\\\\x80"},                 // a surrogate
        {"\xc3", "\\\\xc3"},                                         // cut short at the end
        {"\xe2\x82x", "\\\\xe2\\\\x82x"},                             // cut short by ASCII
        {"\xf4\x90\x80\x80", "\\\\xf4\\\\x90\\\\x80\\\\x80"},       // past U+10FFFF
    };
    for (const Case& c : cases) EXPECT_EQ(DotEscape(c.text), c.escaped) << c.text;
}

TEST_F(NetTest, ListingCompilesInitialTokensWithoutAddingAny) {
    // The numbers in the expected listing follow the order of declaration: x is variable 0, P
    // place 0 and Q place 1.
    ASSERT_TRUE(Declare(ParseVarDecl, "int x;"));
    ASSERT_TRUE(Declare(ParsePlaceDecl, "P int 1, 2"));
    ASSERT_TRUE(Declare(ParsePlaceDecl, "Q int x; x = 7;"));
    ASSERT_TRUE(AssembleNet());
    ASSERT_EQ(Held(*g_places[0]), "1, 2");
    ASSERT_EQ(Held(*g_places[1]), "7");

    // The second pass would show anything the first left behind, such as tokens added twice or a
    // variable still bound.
    for (int pass = 0; pass < 2; ++pass) {
        g_sunk.clear();
        g_lineSink = Sink;
        WriteListing();
        // The sink is global, so it is taken out before the checks and cannot catch lines written
        // by later code.
        g_lineSink = nullptr;
        const std::vector<std::string> lines = g_sunk;
        // Each literal of P becomes one TADS with the place number and the value. Q's statement
        // loads 7, stores it in x, and then TADE adds to place 1 from variable 0.
        const std::vector<std::string> expected = {
            "Variable 0 x : int", "Place 0 P : int", "init code:",  " 0: TADS 0 1",
            " 1: TADS 0 2",       "Place 1 Q : int", "init code:",  " 0: LODC 0 7",
            " 1: STO  0 0",       " 2: TADE 1 0",
        };
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(Held(*g_places[0]), "1, 2");
        EXPECT_EQ(Held(*g_places[1]), "7");
        // Q's init code assigns x when it runs. An unbound x after the listing shows that the code
        // was compiled for printing without leaving that binding.
        for (const Token* token : g_tokens) EXPECT_EQ(token, nullptr);
    }
}

// Capture starts before the sink is set, so a held line that also reached standard output would
// appear in the captured text. The sink gets lines without their line break, and an empty line
// still counts as one.
TEST(LineSink, TakesTheLinesInsteadOfStandardOutput) {
    g_sunk.clear();
    testing::internal::CaptureStdout();
    g_lineSink = Sink;
    WriteLine("held");
    WriteLine("");
    g_lineSink = nullptr;
    WriteLine("written");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "written\n");
    EXPECT_EQ(g_sunk, (std::vector<std::string>{"held", ""}));
}

namespace {

std::string g_fired;
// The line is composed inside the callback, while the firing is under way, and kept for the test
// to compare afterwards.
void NoteFiring(const Transition& transition, size_t alternative) {
    g_fired = FiringLine(transition, alternative, VariableNames());
}

// The arc leads to transition 0, so it suits only the first entry of g_transitions. Arcs are
// appended, so the order of the calls is the order of the transition's input arcs.
Arc* InputArc(Transition& transition, int32_t place, const char* tag) {
    Arc* arc = new Arc();
    arc->m_fromKind = NodePlace;
    arc->m_from = place;
    arc->m_toKind = NodeTransition;
    arc->m_to = 0;
    arc->AddTag(tag);
    transition.m_inputArcs.push_back(arc);
    return arc;
}

}  // namespace

// Only the variables are named, in the order they were bound: a literal or a
// repeated variable claims a token but binds none.
TEST_F(NetTest, FiringLineNamesTheBoundVariables) {
    ASSERT_TRUE(Declare(ParseTypeDecl, "object Pair { int a, b; };"));
    ASSERT_TRUE(Declare(ParseVarDecl, "int n;"));
    ASSERT_TRUE(Declare(ParseVarDecl, "Pair p;"));
    ASSERT_TRUE(Declare(ParsePlaceDecl, "N int 3, 4, 4"));
    ASSERT_TRUE(Declare(ParsePlaceDecl, "Q Pair p; p.a = 1; p.b = 2;"));
    auto* transition = new Transition();
    g_transitions.push_back(transition);
    transition->SetName("T");
    // The arc from place 1 comes first on purpose: p must be printed before n, although n is
    // declared earlier and its place has the lower number. That tells the order of binding from
    // the order of declaration.
    InputArc(*transition, 1, "p");
    // N holds 3, 4 and 4. The literal takes the 3, and the two uses of n need two equal tokens, so
    // n = 4 is the only binding.
    InputArc(*transition, 0, "3, n, n");
    transition->AddCondition("");
    ASSERT_TRUE(AssembleNet());

    g_fired.clear();
    g_onFire = NoteFiring;
    for (Place* place : g_places) place->ClearMarks();
    // The result is kept rather than asserted at once, because a failing ASSERT returns from the
    // test and would leave g_onFire set.
    const bool fired = transition->Fire();
    g_onFire = nullptr;
    ASSERT_TRUE(fired);
    EXPECT_EQ(g_fired, "Fire T alternative 0: p = {1, 2}, n = 4");
}
