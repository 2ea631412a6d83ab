// Array tokens against an ordered map of the same stores: short arrays keep
// one block, long ones a B+ tree, and both must read, print, copy and compare
// as the map does, whatever the order of the stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "types/token.h"

namespace {

using Stores = std::vector<std::pair<uint32_t, uint32_t>>;

std::string Printed(const Token& token) {
    std::ostringstream out;
    token.Print(out);
    return out.str();
}

std::string PrintedMap(const std::map<uint32_t, uint32_t>& elements) {
    std::string text = "[";
    for (const auto& [index, word] : elements) text += std::to_string(index) + "=" + std::to_string(word) + ",";
    return text + "]";
}

std::unique_ptr<Token> Filled(uint64_t length, const Stores& stores) {
    auto token = std::make_unique<ArrayToken>(length);
    for (const auto& [index, word] : stores) token->SetValue(index, word);
    return token;
}

// Checks every stored index, the gaps around them, and the printed form.
void ExpectSame(const Token& token, const std::map<uint32_t, uint32_t>& elements, uint64_t length,
                const std::string& what) {
    ASSERT_EQ(Printed(token), PrintedMap(elements)) << what;
    for (const auto& [index, word] : elements) {
        uint32_t read = 1;
        ASSERT_TRUE(token.GetValue(index, read)) << what << " index " << index;
        ASSERT_EQ(read, word) << what << " index " << index;
        for (uint32_t near : {index - 1, index + 1}) {
            if (near >= length || elements.count(near) != 0) continue;
            ASSERT_TRUE(token.GetValue(near, read)) << what << " index " << near;
            ASSERT_EQ(read, 0u) << what << " index " << near;
        }
    }
}

// Store orders that stress the splits at the tree's edges and in its middle.
std::vector<std::pair<std::string, std::vector<uint32_t>>> Orders(uint32_t count, uint32_t spread) {
    std::vector<uint32_t> ascending(count);
    for (uint32_t i = 0; i < count; ++i) ascending[i] = i * spread;
    std::vector<uint32_t> descending(ascending.rbegin(), ascending.rend());
    std::vector<uint32_t> shuffled = ascending;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(count));
    std::vector<uint32_t> zigzag;  // from both ends toward the middle
    for (uint32_t lo = 0, hi = count; lo < hi;) {
        zigzag.push_back(ascending[lo++]);
        if (lo < hi) zigzag.push_back(ascending[--hi]);
    }
    std::vector<uint32_t> outward;  // from the middle toward both ends
    for (uint32_t i = 0; i < count; ++i) outward.push_back(zigzag[count - 1 - i]);
    return {{"ascending", ascending}, {"descending", descending}, {"shuffled", shuffled},
            {"zigzag", zigzag}, {"outward", outward}};
}

}  // namespace

TEST(ArrayStorage, LongArraysMatchAnOrderedMap) {
    constexpr uint64_t kLength = uint64_t{1} << 32;
    for (uint32_t count : {1u, 63u, 64u, 65u, 200u, 5000u, 70000u}) {
        std::vector<Stores> built;
        std::map<uint32_t, uint32_t> expected;
        for (const auto& [name, indices] : Orders(count, 3)) {
            const std::string what = name + " " + std::to_string(count);
            Stores stores;
            expected.clear();
            for (uint32_t index : indices) {
                stores.emplace_back(index, index ^ 0x5a5a5a5au);
                expected[index] = index ^ 0x5a5a5a5au;
            }
            // Replacing a word in place, an element stored as 0, and the top index.
            stores.emplace_back(0, 7);
            expected[0] = 7;
            stores.emplace_back(4294967295u, 0);
            expected[4294967295u] = 0;
            auto token = Filled(kLength, stores);
            ExpectSame(*token, expected, kLength, what);

            std::unique_ptr<Token> copy(token->Clone());
            ExpectSame(*copy, expected, kLength, what + " copy");
            copy->SetValue(1, 1);  // 1 is never one of the stored indices
            EXPECT_FALSE(copy->Equals(*token)) << what;
            ExpectSame(*token, expected, kLength, what + " after the copy changed");
            built.push_back(stores);
        }
        // The same elements stored in different orders make equal arrays.
        auto first = Filled(kLength, built[0]);
        for (size_t i = 1; i < built.size(); ++i) {
            auto other = Filled(kLength, built[i]);
            EXPECT_TRUE(first->Equals(*other)) << count << " order " << i;
            EXPECT_TRUE(other->Equals(*first)) << count << " order " << i;
        }
        if (count == 1) continue;
        Stores fewer;  // all but the highest index of the orders
        for (const auto& store : built[1])
            if (store.first != 3 * (count - 1)) fewer.push_back(store);
        EXPECT_FALSE(first->Equals(*Filled(kLength, fewer))) << count;
        EXPECT_FALSE(Filled(kLength, fewer)->Equals(*first)) << count;
    }
}

TEST(ArrayStorage, ShortArraysMatchAnOrderedMap) {
    std::mt19937 random(7);
    for (uint64_t length : {1u, 2u, 16u, 31u, 32u, 33u}) {
        for (int round = 0; round < 50; ++round) {
            std::map<uint32_t, uint32_t> expected;
            auto token = std::make_unique<ArrayToken>(length);
            const int stores = static_cast<int>(random() % (2 * length + 2));
            for (int i = 0; i < stores; ++i) {
                const uint32_t index = random() % (length + 2);  // some beyond the end
                const uint32_t word = random() % 3 == 0 ? 0 : random();
                token->SetValue(index, word);
                if (index < length) expected[index] = word;
            }
            const std::string what = "length " + std::to_string(length) + " round " + std::to_string(round);
            ExpectSame(*token, expected, length, what);
            std::unique_ptr<Token> copy(token->Clone());
            ExpectSame(*copy, expected, length, what + " copy");
            EXPECT_TRUE(copy->Equals(*token)) << what;
        }
    }
}

// Callers compare tokens of one type only, but the stored elements decide
// equality, not the length, so a short and a long array can be equal.
TEST(ArrayStorage, ShortAndLongArraysCompareByElements) {
    struct Case {
        Stores shortStores;
        Stores longStores;
        bool equal;
    };
    const std::vector<Case> cases = {
        {{}, {}, true},
        {{{3, 5}, {0, 0}}, {{0, 0}, {3, 5}}, true},
        {{{3, 5}}, {{3, 5}, {40, 1}}, false},
        {{{3, 5}, {4, 0}}, {{3, 5}}, false},
        {{{3, 5}}, {{3, 6}}, false},
        {{{3, 5}}, {{2, 5}}, false},
        {{{0, 0}}, {}, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        auto shortOne = Filled(8, cases[i].shortStores);
        auto longOne = Filled(1000, cases[i].longStores);
        EXPECT_EQ(shortOne->Equals(*longOne), cases[i].equal) << "case " << i;
        EXPECT_EQ(longOne->Equals(*shortOne), cases[i].equal) << "case " << i;
    }
}
