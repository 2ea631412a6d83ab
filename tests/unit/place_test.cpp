// The round operations of a place: removal order and ownership, commit order,
// printing, and the fast removal used by firings.
#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/unit/fixture.h"

namespace {

// A scalar token that knows whether it is still alive, so a test can tell a
// deleted token from one that was given up.
class TrackedToken : public ScalarToken {
public:
    explicit TrackedToken(uint32_t value) {
        SetValue(0, value);
        s_live.insert(this);
    }
    TrackedToken(const TrackedToken& other) : ScalarToken(other) { s_live.insert(this); }
    ~TrackedToken() override { s_live.erase(this); }
    Token* Clone() const override { return new TrackedToken(*this); }

    static bool Alive(const Token* token) { return s_live.count(token) != 0; }
    static size_t LiveCount() { return s_live.size(); }

private:
    static std::set<const Token*> s_live;
};

std::set<const Token*> TrackedToken::s_live;

uint32_t ValueOf(const Token* token) {
    uint32_t value = 0;
    token->GetValue(0, value);
    return value;
}

std::vector<uint32_t> HeldValues(const Place& place) {
    std::vector<uint32_t> values;
    for (const Token* token : place.Tokens()) values.push_back(ValueOf(token));
    return values;
}

std::string Printed(const Place& place) {
    std::ostringstream out;
    place.Print(out);
    return out.str();
}

// Fills the place with tokens 1, 2, ... carrying the given marks (held, as
// after a commit) and returns them in that order.
std::vector<Token*> Fill(Place& place, const std::vector<int32_t>& marks) {
    std::vector<Token*> tokens;
    for (size_t i = 0; i < marks.size(); ++i) {
        Token* token = new TrackedToken(static_cast<uint32_t>(i + 1));
        tokens.push_back(token);
        place.AddToken(token);
    }
    place.CommitAdded();
    for (size_t i = 0; i < marks.size(); ++i) tokens[i]->SetMark(marks[i]);
    return tokens;
}

constexpr int32_t F = MARK_FREE;
constexpr int32_t C = MARK_CLAIMED;
constexpr int32_t B = MARK_BOUND;

}  // namespace

TEST(PlaceRounds, RemoveMarkedOrderAndOwnership) {
    struct Case {
        std::vector<int32_t> marks;  // of tokens 1, 2, ...
        std::vector<uint32_t> held;  // the values left, in order
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{F, F, F}, {1, 2, 3}},
        {{C, B, C, B}, {}},
        {{B, B}, {}},
        {{F, C, F, B}, {1, 3}},
        {{F, F, C}, {1, 2}},
        {{C, F, F, B, F}, {5, 2, 3}},
        {{C, C, F, F}, {4, 3}},
        {{F, B, C, B, F, C}, {1, 5}},
        {{B, F, F, F, C, C}, {4, 2, 3}},
    };
    for (size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        Place place;
        std::vector<Token*> tokens = Fill(place, c.marks);
        place.RemoveMarked();
        EXPECT_EQ(HeldValues(place), c.held) << "case " << n;
        for (size_t i = 0; i < tokens.size(); ++i) {
            // Claimed tokens are deleted; bound ones are given up alive.
            EXPECT_EQ(TrackedToken::Alive(tokens[i]), c.marks[i] != C) << "case " << n << " token " << i + 1;
            if (c.marks[i] == B && TrackedToken::Alive(tokens[i])) delete tokens[i];
        }
    }
    EXPECT_EQ(TrackedToken::LiveCount(), 0u);
}

TEST(PlaceRounds, CommitAddedAppendsInOrder) {
    Place place;
    place.AddToken(new TrackedToken(1));
    place.AddToken(new TrackedToken(2));
    place.CommitAdded();
    place.AddToken(new TrackedToken(3));
    place.AddToken(new TrackedToken(4));
    // Added tokens are neither held nor shown until the commit.
    EXPECT_EQ(HeldValues(place), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(Printed(place), "1, 2");
    EXPECT_EQ(place.Added().size(), 2u);
    place.CommitAdded();
    EXPECT_EQ(HeldValues(place), (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_TRUE(place.Added().empty());
    place.CommitAdded();
    EXPECT_EQ(HeldValues(place), (std::vector<uint32_t>{1, 2, 3, 4}));
}

TEST(PlaceRounds, CommitAddedKeepsTheAddersMarks) {
    Place place;
    Token* moved = new TrackedToken(1);
    moved->SetMark(MARK_CLAIMED);
    place.AddToken(moved);
    place.CommitAdded();
    EXPECT_EQ(place.Tokens().at(0)->GetMark(), MARK_CLAIMED);
    Token* waiting = new TrackedToken(2);
    waiting->SetMark(MARK_CLAIMED);
    place.AddToken(waiting);
    // ClearMarks frees the held tokens only.
    place.ClearMarks();
    EXPECT_EQ(moved->GetMark(), MARK_FREE);
    EXPECT_EQ(waiting->GetMark(), MARK_CLAIMED);
}

TEST(PlaceRounds, Print) {
    Place place;
    EXPECT_EQ(Printed(place), "");
    place.AddToken(new TrackedToken(4294967295u));
    place.CommitAdded();
    EXPECT_EQ(Printed(place), "-1");
    auto* array = new ArrayToken(3);
    array->SetValue(1, 2);
    place.AddToken(array);
    place.AddToken(new ObjectToken(2));
    place.CommitAdded();
    EXPECT_EQ(Printed(place), "-1, [1=2,], {0, 0}");
}

// A place's destructor deletes what it holds and what waits to be committed.
TEST(PlaceRounds, DestructorDeletesTokens) {
    {
        Place place;
        Fill(place, {F, C, B});
        place.AddToken(new TrackedToken(9));
        EXPECT_EQ(TrackedToken::LiveCount(), 4u);
    }
    EXPECT_EQ(TrackedToken::LiveCount(), 0u);
}

// A firing notes the positions its search claimed (in the order of its
// binding steps, not sorted) and removes them with RemoveNoted, which must
// leave the same tokens in the same order as the plain scan.
TEST(PlaceRounds, RemoveNotedMatchesRemoveMarked) {
    std::mt19937 random(20240611);
    for (int trial = 0; trial < 3000; ++trial) {
        const size_t size = random() % 40;
        const unsigned freeShare = random() % 5;  // from all marked to mostly free
        std::vector<int32_t> marks(size);
        for (int32_t& mark : marks) mark = (random() % 4 < freeShare) ? F : (random() % 2 ? C : B);

        Place plain;
        Place fast;
        std::vector<Token*> plainTokens = Fill(plain, marks);
        std::vector<Token*> fastTokens = Fill(fast, marks);

        std::vector<uint32_t> noted;
        for (uint32_t i = 0; i < size; ++i)
            if (marks[i] != F) noted.push_back(i);
        std::shuffle(noted.begin(), noted.end(), random);
        for (uint32_t position : noted) fast.NoteClaimed(position);

        plain.RemoveMarked();
        fast.RemoveNoted();
        ASSERT_EQ(HeldValues(fast), HeldValues(plain)) << "trial " << trial;
        // A second input arc from the same place finds nothing left to remove.
        fast.RemoveNoted();
        ASSERT_EQ(HeldValues(fast), HeldValues(plain)) << "trial " << trial;

        for (size_t i = 0; i < size; ++i) {
            ASSERT_EQ(TrackedToken::Alive(fastTokens[i]), marks[i] != C) << "trial " << trial;
            if (marks[i] == B) {
                delete fastTokens[i];
                delete plainTokens[i];
            }
        }
    }
}

// Noting is per firing: after RemoveNoted the next firing starts afresh.
TEST(PlaceRounds, RemoveNotedForgetsEarlierFirings) {
    Place place;
    Fill(place, {F, C, F, F});
    place.NoteClaimed(1);
    place.RemoveNoted();
    EXPECT_EQ(HeldValues(place), (std::vector<uint32_t>{1, 4, 3}));
    place.Tokens()[0]->SetMark(MARK_CLAIMED);
    place.NoteClaimed(0);
    place.RemoveNoted();
    EXPECT_EQ(HeldValues(place), (std::vector<uint32_t>{3, 4}));
}

using PlaceTypes = NetTest;

// A place resolves its type name only to a type.
TEST_F(PlaceTypes, ParseType) {
    ASSERT_TRUE(Declare(ParseTypeDecl, "enum Colour { red };"));
    ASSERT_TRUE(Declare(ParseVarDecl, "int x;"));
    struct Case {
        std::string typeName;
        bool ok;
        int32_t id;
    };
    const std::vector<Case> cases = {
        {"int", true, 3}, {"void", true, 0}, {"Colour", true, 4}, {"red", false, 0}, {"true", false, 0},
        {"x", false, 0},  {"if", false, 0},  {"", false, 0},      {"Shade", false, 0},
    };
    for (const Case& c : cases) {
        Place place;
        place.SetTypeName(c.typeName);
        EXPECT_EQ(place.ParseType(), c.ok) << "\"" << c.typeName << "\"";
        if (c.ok) {
            EXPECT_EQ(place.GetTypeId(), c.id) << "\"" << c.typeName << "\"";
        }
    }
}
