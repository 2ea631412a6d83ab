// The binding search: what it leaves in the marks and in g_tokens, the order in
// which it offers candidates to the guard, and matching by value.
#include <string>
#include <utility>
#include <vector>

#include "tests/unit/fixture.h"

namespace {

struct Tag {
    const char* place;
    std::string text;
};

class BindTest : public NetTest {
protected:
    // A fresh net with the given place lines, assembled (which gives the places
    // their initial tokens) and with every token free, as at the start of a
    // round; every test variable is declared.
    static void Build(const std::vector<std::string>& places) {
        ResetNet();
        ASSERT_TRUE(Declare(ParseTypeDecl, "object Pair { int a, b; };"));
        ASSERT_TRUE(Declare(ParseTypeDecl, "array Row int[4];"));
        ASSERT_TRUE(Declare(ParseVarDecl, "int x, y;"));
        ASSERT_TRUE(Declare(ParseVarDecl, "Pair o, a, b, c;"));
        ASSERT_TRUE(Declare(ParseVarDecl, "Row r, s, t;"));
        for (const std::string& line : places) ASSERT_TRUE(Declare(ParsePlaceDecl, line)) << line;
        ASSERT_TRUE(AssembleNet());
        // Tokens moved in by the initial code are still claimed.
        for (Place* place : g_places) place->ClearMarks();
    }

    static int32_t PlaceIndex(const std::string& name) { return g_netNames.at(name).m_id; }
    static Place& At(const std::string& name) { return *g_places[PlaceIndex(name)]; }
    static int32_t Var(const std::string& name) { return g_varIds.at(name); }

    // Compiles the input tags and the condition into `alternative` as a
    // transition's Parse does.
    static void Compile(Alternative& alternative, const std::vector<Tag>& tags,
                        const std::string& guard) {
        g_varBound.assign(g_varIds.size(), false);
        for (const Tag& tag : tags)
            ASSERT_TRUE(alternative.ParseInputTag(PlaceIndex(tag.place), tag.text)) << tag.text;
        SetInput(guard);
        ASSERT_TRUE(alternative.m_guard.ParseGuard()) << guard;
    }

    static std::vector<int32_t> Marks(const std::string& place) {
        std::vector<int32_t> marks;
        for (const Token* token : At(place).Tokens()) marks.push_back(token->GetMark());
        return marks;
    }

    static bool NothingBound() {
        for (const Token* token : g_tokens)
            if (token != nullptr) return false;
        return true;
    }

    static std::vector<uint32_t> Words(const TokenList& tokens) {
        std::vector<uint32_t> words;
        for (const Token* token : tokens) {
            uint32_t word = 0;
            token->GetValue(0, word);
            words.push_back(word);
        }
        return words;
    }
};

constexpr int32_t F = MARK_FREE;
constexpr int32_t C = MARK_CLAIMED;

TEST_F(BindTest, SuccessLeavesTheChosenTokensClaimedAndTheVariablesBound) {
    Build({"P int 1, 2, 3", "Q int 3, 3, 4"});
    Alternative alternative;
    Compile(alternative, {{"P", "x"}, {"Q", "3, y"}}, "x > 1 && y > x");
    ASSERT_TRUE(alternative.Bind(0));

    // x = 1 fails the guard with every y; x = 2 takes the first 3 for the
    // literal and the second 3 for y.
    EXPECT_EQ(Marks("P"), (std::vector<int32_t>{F, C, F}));
    EXPECT_EQ(Marks("Q"), (std::vector<int32_t>{C, C, F}));
    EXPECT_EQ(g_tokens[Var("x")], At("P").Tokens()[1]);
    EXPECT_EQ(g_tokens[Var("y")], At("Q").Tokens()[1]);
    for (const char* other : {"o", "a", "b", "c", "r", "s", "t"})
        EXPECT_EQ(g_tokens[Var(other)], nullptr) << other;
    EXPECT_EQ(alternative.ClaimedPositions(), (std::vector<uint32_t>{1, 0, 1}));
}

TEST_F(BindTest, NoStepsLeavesTheGuardToDecide) {
    Build({"P int 1"});
    Alternative holds, fails, empty;
    Compile(holds, {{"P", ""}}, "2 > 1");
    Compile(fails, {}, "1 > 2");
    Compile(empty, {}, "");
    EXPECT_TRUE(holds.Bind(0));
    EXPECT_FALSE(fails.Bind(0));
    EXPECT_TRUE(empty.Bind(0));
    EXPECT_EQ(Marks("P"), (std::vector<int32_t>{F}));
    EXPECT_TRUE(NothingBound());
}

TEST_F(BindTest, FailureFreesEveryMarkAndUnbindsEveryVariable) {
    struct Case {
        std::vector<std::string> places;
        std::vector<Tag> tags;
        std::string guard;
    };
    const std::vector<Case> cases = {
        // x takes 5, y finds nothing free, the search backs out of x.
        {{"P int 5", "Q int"}, {{"P", "x, y"}}, ""},
        // Complete candidates exist, the guard refuses them all.
        {{"P int 1, 2, 1", "Q int 3"}, {{"P", "x, x"}, {"Q", "y"}}, "y == 4"},
        // The failure is found at the last step, after x and y were bound.
        {{"P int 1, 2", "Q int 7, 8"}, {{"P", "x"}, {"Q", "y, 9"}}, ""},
        // A repeated variable finds no equal token.
        {{"P int 1, 2, 3", "Q int 1"}, {{"P", "x, x"}}, ""},
    };
    for (const Case& c : cases) {
        Build(c.places);
        Alternative alternative;
        Compile(alternative, c.tags, c.guard);
        EXPECT_FALSE(alternative.Bind(0)) << c.tags[0].text;
        for (const Place* place : g_places)
            for (const Token* token : place->Tokens())
                EXPECT_EQ(token->GetMark(), MARK_FREE) << place->GetName() << " " << c.tags[0].text;
        EXPECT_TRUE(NothingBound()) << c.tags[0].text;
    }
}

TEST_F(BindTest, TokensNotFreeAreSkippedAndKeepTheirMarks) {
    Build({"P int 1, 2, 1"});
    At("P").Tokens()[0]->SetMark(MARK_CLAIMED);

    Alternative alternative;
    Compile(alternative, {{"P", "x, x"}}, "");
    EXPECT_FALSE(alternative.Bind(0));
    EXPECT_EQ(Marks("P"), (std::vector<int32_t>{C, F, F}));

    Alternative single;
    Compile(single, {{"P", "x"}}, "x == 1");
    ASSERT_TRUE(single.Bind(0));
    EXPECT_EQ(Marks("P"), (std::vector<int32_t>{C, F, C}));
    EXPECT_EQ(g_tokens[Var("x")], At("P").Tokens()[2]);
}

// The guard is prefixed with code that copies x and y into the place Log, so
// Log's added tokens list every candidate the guard was run for.
TEST_F(BindTest, GuardRunsOncePerCompleteCandidateInSearchOrder) {
    struct Case {
        std::vector<std::string> places;
        std::string condition;
        bool found;
        std::vector<uint32_t> candidates;  // x, y of each run of the guard
    };
    const std::vector<Case> cases = {
        {{"P int 2, 3, 1", "Q int 2, 3, 4", "Log int"}, "x + y == 5", true, {2, 2, 2, 3}},
        {{"P int 2, 3, 1", "Q int 2, 3, 4", "Log int"},
         "x + y == 100",
         false,
         {2, 2, 2, 3, 2, 4, 3, 2, 3, 3, 3, 4, 1, 2, 1, 3, 1, 4}},
        // No candidate is complete, so the guard never runs.
        {{"P int 2, 3, 1", "Q int", "Log int"}, "x + y == 5", false, {}},
    };
    for (const Case& c : cases) {
        Build(c.places);
        Alternative alternative;
        g_varBound.assign(g_varIds.size(), false);
        ASSERT_TRUE(alternative.ParseInputTag(PlaceIndex("P"), "x"));
        ASSERT_TRUE(alternative.ParseInputTag(PlaceIndex("Q"), "y"));
        alternative.m_guard.Append(Instruction(TADD, PlaceIndex("Log"), Var("x")));
        alternative.m_guard.Append(Instruction(TADD, PlaceIndex("Log"), Var("y")));
        SetInput(c.condition);
        ASSERT_TRUE(alternative.m_guard.ParseGuard());

        EXPECT_EQ(alternative.Bind(0), c.found) << c.condition;
        EXPECT_EQ(Words(At("Log").Added()), c.candidates) << c.condition;
    }
}

TEST_F(BindTest, LaterOccurrencesMatchRecordsAndArraysByValue) {
    Build({"Q Pair a, b, c; a.a = 1; a.b = 2; b.a = 1; b.b = 3; c.a = 1; c.b = 2;",
           "R Row r, s, t; s[0] = 0; t[0] = 0;"});

    // {1, 3} differs from {1, 2} in its second field only.
    Alternative records;
    Compile(records, {{"Q", "o, o"}}, "");
    ASSERT_TRUE(records.Bind(0));
    EXPECT_EQ(Marks("Q"), (std::vector<int32_t>{C, F, C}));
    EXPECT_EQ(g_tokens[Var("o")], At("Q").Tokens()[0]);
    ReleaseBindings();  // before the marks are cleared, or it would delete the token
    At("Q").ClearMarks();

    // [] has no equal: an element stored as 0 is not an element never stored.
    Alternative arrays;
    Compile(arrays, {{"R", "r, r"}}, "");
    ASSERT_TRUE(arrays.Bind(0));
    EXPECT_EQ(Marks("R"), (std::vector<int32_t>{F, C, C}));
    EXPECT_EQ(g_tokens[Var("r")], At("R").Tokens()[1]);
}

// Tags far longer than any call stack could recurse through.
TEST_F(BindTest, LongTagsSucceedAndFailLikeShortOnes) {
    std::string fits = "x";
    for (int i = 1; i < 2000; ++i) fits += ", x";
    std::string tooMany = fits;
    for (int i = 0; i < 200000; ++i) tooMany += ", x";

    Build({"P int 1, 1, 1"});
    Alternative failing;
    Compile(failing, {{"P", tooMany}}, "");
    EXPECT_FALSE(failing.Bind(0));
    EXPECT_EQ(Marks("P"), (std::vector<int32_t>{F, F, F}));
    EXPECT_TRUE(NothingBound());

    std::string ones = "P int 1";
    for (int i = 1; i < 2001; ++i) ones += ", 1";
    Build({ones});
    Alternative binding;
    Compile(binding, {{"P", fits}}, "");
    ASSERT_TRUE(binding.Bind(0));
    const std::vector<int32_t> marks = Marks("P");
    for (size_t i = 0; i < 2000; ++i) ASSERT_EQ(marks[i], MARK_CLAIMED) << i;
    EXPECT_EQ(marks[2000], MARK_FREE);
    EXPECT_EQ(g_tokens[Var("x")], At("P").Tokens()[0]);
}

}  // namespace
