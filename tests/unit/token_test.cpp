/*
 * Pins down what the plain, scalar, record and array tokens do when printed, read, written,
 * compared, marked and cloned. Small helpers build a filled token through the base class interface
 * and turn a token into its printed text, which then stands for its whole content in the checks.
 * The tests are mostly tables of cases that hold makers, run inside the loop, so that each case
 * works on fresh tokens. Out-of-range indexes, empty records and elements stored as 0 get their
 * own cases because the classes treat them differently.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "types/token.h"

namespace {

using TokenPtr = std::unique_ptr<Token>;
using Maker = std::function<TokenPtr()>;

// A scalar ignores the index, so the 0 passed to SetValue is as good as any other.
TokenPtr Scalar(uint32_t word) {
    TokenPtr token = std::make_unique<ScalarToken>();
    token->SetValue(0, word);
    return token;
}

// The constructor fixes the number of fields, so the record is sized from the list first: a store
// past the last field would be dropped. An empty list gives a record without fields.
TokenPtr Object(const std::vector<uint32_t>& words) {
    TokenPtr token = std::make_unique<ObjectToken>(words.size());
    for (uint32_t i = 0; i < words.size(); ++i) token->SetValue(i, words[i]);
    return token;
}

// An array of the given length with the given (index, word) pairs stored in
// this order.
TokenPtr Array(uint64_t length, const std::vector<std::pair<uint32_t, uint32_t>>& stores = {}) {
    // A later pair with the same index overwrites the earlier one, and a pair at or past the
    // length leaves no element, so a case can pass either kind on purpose.
    TokenPtr token = std::make_unique<ArrayToken>(length);
    for (const auto& [index, word] : stores) token->SetValue(index, word);
    return token;
}

std::string Printed(const Token& token) {
    std::ostringstream out;
    token.Print(out);
    return out.str();
}

}  // namespace

// Scalars and record fields print as signed words, array elements as unsigned ones: 4294967295
// prints as -1 in the first two and as 4294967295 in an array.
TEST(TokenValues, Print) {
    struct Case {
        // A maker is kept instead of a token because the vector is filled from an initializer
        // list, which copies its elements, and a unique_ptr cannot be copied.
        Maker make;
        std::string printed;
    };
    const std::vector<Case> cases = {
        {[] { return std::make_unique<Token>(); }, "*"},
        {[] { return std::make_unique<ScalarToken>(); }, "0"},
        {[] { return Scalar(5); }, "5"},
        {[] { return Scalar(4294967295u); }, "-1"},
        {[] { return Scalar(2147483648u); }, "-2147483648"},
        {[] { return Object({}); }, "{}"},
        {[] { return std::make_unique<ObjectToken>(3); }, "{0, 0, 0}"},
        {[] { return Object({1, 4294967295u, 0}); }, "{1, -1, 0}"},
        {[] { return Object({7}); }, "{7}"},
        {[] { return Array(4); }, "[]"},
        // Stored out of order, printed by ascending index, a comma after each.
        {[] { return Array(4, {{3, 7}, {0, 5}}); }, "[0=5,3=7,]"},
        {[] { return Array(4, {{1, 4294967295u}}); }, "[1=4294967295,]"},
        {[] { return Array(4, {{2, 0}}); }, "[2=0,]"},
        {[] { return Array(4, {{2, 1}, {2, 9}}); }, "[2=9,]"},
        {[] { return Array(4, {{4, 1}}); }, "[]"},
        {[] { return Array(0, {{0, 1}}); }, "[]"},
        {[] { return Array(uint64_t{1} << 32, {{4294967295u, 9}}); }, "[4294967295=9,]"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        TokenPtr token = cases[i].make();
        EXPECT_EQ(Printed(*token), cases[i].printed) << "case " << i;
    }
}

TEST(TokenValues, GetValue) {
    // Nonzero and not stored by any case, so an output left alone can be told from one that was
    // set to 0.
    constexpr uint32_t kUntouched = 777;
    struct Case {
        Maker make;
        uint32_t index;
        bool ok;
        uint32_t word;  // the output after the call
    };
    // A scalar answers index 7 like index 0. A record refuses an index past its fields and leaves
    // the output alone, while an array reads an element in range but never stored as 0 and still
    // returns true.
    const std::vector<Case> cases = {
        {[] { return std::make_unique<Token>(); }, 0, false, kUntouched},
        {[] { return Scalar(5); }, 0, true, 5},
        {[] { return Scalar(5); }, 7, true, 5},
        {[] { return Object({1, 2, 3}); }, 2, true, 3},
        {[] { return Object({1, 2, 3}); }, 3, false, kUntouched},
        {[] { return Object({}); }, 0, false, kUntouched},
        {[] { return Array(4); }, 2, true, 0},
        {[] { return Array(4, {{1, 9}}); }, 1, true, 9},
        // Out of range: false, and the output has been set to 0 all the same.
        {[] { return Array(4, {{1, 9}}); }, 4, false, 0},
        {[] { return Array(0); }, 0, false, 0},
        {[] { return Array(uint64_t{1} << 32, {{4294967295u, 9}}); }, 4294967295u, true, 9},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        TokenPtr token = cases[i].make();
        uint32_t word = kUntouched;
        EXPECT_EQ(token->GetValue(cases[i].index, word), cases[i].ok) << "case " << i;
        EXPECT_EQ(word, cases[i].word) << "case " << i;
    }
}

TEST(TokenValues, SetValue) {
    TokenPtr scalar = Scalar(5);
    scalar->SetValue(7, 8);  // a scalar ignores the index
    EXPECT_EQ(Printed(*scalar), "8");

    TokenPtr object = Object({1, 2, 3});
    // With three fields, 3 is the first index outside and 4294967295 the largest there is. Both
    // stores are dropped and the record does not grow.
    object->SetValue(3, 9);
    object->SetValue(4294967295u, 9);
    EXPECT_EQ(Printed(*object), "{1, 2, 3}");
    object->SetValue(1, 0);
    EXPECT_EQ(Printed(*object), "{1, 0, 3}");

    TokenPtr array = Array(4);
    // Length 4 allows indexes 0 to 3, so the store at 4 leaves no element behind and the one at 3
    // does.
    array->SetValue(4, 1);
    EXPECT_EQ(Printed(*array), "[]");
    array->SetValue(3, 1);
    EXPECT_EQ(Printed(*array), "[3=1,]");

    Token plain;
    // A plain token has no word to hold: the store is lost and the read that follows reports
    // false.
    plain.SetValue(0, 5);
    uint32_t word = 1;
    EXPECT_FALSE(plain.GetValue(0, word));
    EXPECT_EQ(Printed(plain), "*");
}

TEST(TokenValues, Equals) {
    struct Case {
        Maker left;
        Maker right;
        bool equal;
    };
    const std::vector<Case> cases = {
        {[] { return std::make_unique<Token>(); }, [] { return std::make_unique<Token>(); }, true},
        {[] { return Scalar(3); }, [] { return Scalar(3); }, true},
        {[] { return Scalar(3); }, [] { return Scalar(4); }, false},
        {[] { return Object({1, 2}); }, [] { return Object({1, 2}); }, true},
        {[] { return Object({1, 2}); }, [] { return Object({1, 3}); }, false},
        {[] { return Object({1, 2}); }, [] { return Object({2, 1}); }, false},
        {[] { return Object({1, 0}); }, [] { return Object({1}); }, false},
        {[] { return Object({}); }, [] { return Object({}); }, true},
        {[] { return Array(4); }, [] { return Array(9); }, true},
        // The length is not compared, only the stored elements.
        {[] { return Array(4, {{1, 5}}); }, [] { return Array(9, {{1, 5}}); }, true},
        {[] { return Array(4, {{1, 5}}); }, [] { return Array(4, {{1, 6}}); }, false},
        {[] { return Array(4, {{1, 5}}); }, [] { return Array(4, {{2, 5}}); }, false},
        {[] { return Array(4, {{1, 5}}); }, [] { return Array(4, {{1, 5}, {2, 5}}); }, false},
        // An element stored as 0 is not an element never stored.
        {[] { return Array(4, {{2, 0}}); }, [] { return Array(4); }, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        TokenPtr left = cases[i].left();
        TokenPtr right = cases[i].right();
        EXPECT_EQ(left->Equals(*right), cases[i].equal) << "case " << i;
        // The swapped call catches a comparison that walks one side alone: each element of {1=5}
        // is also in {1=5, 2=5}, yet the two are unequal.
        EXPECT_EQ(right->Equals(*left), cases[i].equal) << "case " << i << " swapped";
    }
}

TEST(TokenValues, NewTokensAreFree) {
    EXPECT_EQ(Token().GetMark(), MARK_FREE);
    EXPECT_EQ(ScalarToken().GetMark(), MARK_FREE);
    EXPECT_EQ(ObjectToken(2).GetMark(), MARK_FREE);
    EXPECT_EQ(ArrayToken(2).GetMark(), MARK_FREE);
}

TEST(TokenValues, CloneCopiesClassWordsAndMark) {
    // The loop below skips the empty record by its position, 2, so a maker added before it must
    // change that number too.
    const std::vector<Maker> makers = {
        [] { return Scalar(4294967295u); },
        [] { return Object({1, 2, 3}); },
        [] { return Object({}); },
        [] { return Array(4, {{3, 7}, {0, 5}}); },
        [] { return Array(4); },
    };
    for (size_t i = 0; i < makers.size(); ++i) {
        // Trying each mark shows that it is copied: a clone that started out free would pass for
        // MARK_FREE alone.
        for (int32_t mark : {MARK_FREE, MARK_CLAIMED, MARK_BOUND}) {
            TokenPtr original = makers[i]();
            original->SetMark(mark);
            // Clone returns a raw pointer that the caller owns, so it goes straight into a
            // unique_ptr.
            TokenPtr clone(original->Clone());
            ASSERT_NE(clone.get(), original.get());
            EXPECT_EQ(typeid(*clone), typeid(*original)) << "case " << i;
            EXPECT_EQ(clone->GetMark(), mark) << "case " << i;
            EXPECT_EQ(Printed(*clone), Printed(*original)) << "case " << i;
            EXPECT_TRUE(clone->Equals(*original)) << "case " << i;

            // The clone has its own words (a record without fields has none).
            if (i == 2) continue;
            // 42 differs from what each original holds at index 0, such as 4294967295, 1 or 5. In
            // the empty array the store adds an element, which makes it unequal as well.
            clone->SetValue(0, 42);
            EXPECT_FALSE(clone->Equals(*original)) << "case " << i;
            EXPECT_NE(Printed(*clone), Printed(*original)) << "case " << i;
        }
    }
}

// Equals ignores the length of an array, so the length of a clone has to be probed through its
// bounds: with length 3, index 2 reads as 0 with true and index 3 is refused.
TEST(TokenValues, CloneOfArrayKeepsLength) {
    TokenPtr original = Array(3, {{1, 4}});
    TokenPtr clone(original->Clone());
    uint32_t word = 0;
    EXPECT_TRUE(clone->GetValue(2, word));
    EXPECT_FALSE(clone->GetValue(3, word));
    clone->SetValue(3, 1);
    clone->SetValue(2, 1);
    EXPECT_EQ(Printed(*clone), "[1=4,2=1,]");
    EXPECT_EQ(Printed(*original), "[1=4,]");
}

// Unlike the scalar, record and array clones, a plain token's clone does not take over the mark:
// claimed becomes free.
TEST(TokenValues, PlainCloneIsFree) {
    Token plain;
    plain.SetMark(MARK_CLAIMED);
    TokenPtr clone(plain.Clone());
    EXPECT_EQ(typeid(*clone), typeid(Token));
    EXPECT_EQ(clone->GetMark(), MARK_FREE);
}
