// What a firing leaves in the variable table: nothing. The firing releases
// only the variables its alternative can have touched, so every way the
// machine gives a variable a token must be among them.
#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/unit/fixture.h"

namespace {

class ReleaseTest : public NetTest {
protected:
    // A transition from the given input places to the given output places,
    // one alternative with these tags and condition, compiled and kept in
    // g_transitions (which frees it).
    static Transition* MakeTransition(const std::vector<std::pair<std::string, std::string>>& inputs,
                                      const std::string& condition,
                                      const std::vector<std::pair<std::string, std::string>>& outputs) {
        Transition* transition = new Transition();
        transition->SetName("T");
        g_transitions.push_back(transition);
        transition->AddCondition(condition);
        for (const auto& [place, tag] : inputs) {
            Arc* arc = new Arc();
            arc->m_fromKind = NodePlace;
            arc->m_from = g_netNames.at(place).m_id;
            arc->m_toKind = NodeTransition;
            arc->AddTag(tag);
            transition->m_inputArcs.push_back(arc);
        }
        for (const auto& [place, tag] : outputs) {
            Arc* arc = new Arc();
            arc->m_fromKind = NodeTransition;
            arc->m_toKind = NodePlace;
            arc->m_to = g_netNames.at(place).m_id;
            arc->AddTag(tag);
            transition->m_outputArcs.push_back(arc);
        }
        EXPECT_TRUE(transition->Check());
        EXPECT_TRUE(transition->Parse());
        return transition;
    }

    static std::string Held(const std::string& name) {
        std::ostringstream out;
        g_places[g_netNames.at(name).m_id]->Print(out);
        return out.str();
    }
};

TEST_F(ReleaseTest, FiringLeavesNoVariableHoldingAToken) {
    ASSERT_TRUE(Declare(ParseTypeDecl, "object Pair { int a, b; };"));
    ASSERT_TRUE(Declare(ParseTypeDecl, "array Row int[4];"));
    ASSERT_TRUE(Declare(ParseVarDecl, "int x, y, z, unused;"));
    ASSERT_TRUE(Declare(ParseVarDecl, "Pair o, q;"));
    ASSERT_TRUE(Declare(ParseVarDecl, "Row r, s;"));
    for (const char* line : {"In int 1, 2", "Ints int", "Pairs Pair", "Rows Row"})
        ASSERT_TRUE(Declare(ParsePlaceDecl, line));
    ASSERT_TRUE(AssembleNet());

    // y and q get tokens by stores, r by an element store, s by a copy, z
    // only by being handed to a place (a default token), o by a store that
    // no item uses; x is bound and handed on as a copy and as itself.
    MakeTransition({{"In", "x"}}, "",
                   {{"Ints", "x, y, z, x; y = x + 10;"},
                    {"Pairs", "q; q.a = x; o.b = 1;"},
                    {"Rows", "s; r[1] = x; s = r;"}});
    // Worked out once, each variable once: all but the one the alternative never touches.
    std::vector<int32_t> expected;
    for (const char* name : {"x", "y", "z", "o", "q", "r", "s"}) expected.push_back(g_varIds.at(name));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(g_transitions[0]->m_alternatives[0]->Releases(), expected);

    for (Place* place : g_places) place->ClearMarks();
    for (int firing = 0; firing < 2; ++firing) {
        ASSERT_TRUE(g_transitions[0]->Fire());
        for (size_t v = 0; v < g_tokens.size(); ++v) EXPECT_EQ(g_tokens[v], nullptr) << "variable " << v;
    }
    EXPECT_FALSE(g_transitions[0]->Fire());
    for (Place* place : g_places) place->CommitAdded();
    // Fresh tokens for the stores in each firing: nothing carried over.
    EXPECT_EQ(Held("Ints"), "1, 11, 0, 1, 2, 12, 0, 2");
    EXPECT_EQ(Held("Pairs"), "{1, 0}, {2, 0}");
    EXPECT_EQ(Held("Rows"), "[1=1,], [1=2,]");
}

}  // namespace
