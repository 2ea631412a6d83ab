// The MPI explorer's memory of the states a worker sent: a state it reports
// as sent before must really have been (a wrong hit would lose a state), it
// forgets the least recent of a set first, and it holds what it was given.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "distributed/sent_filter.h"
#include "tests/unit/budget_scope.h"
#include "types/memory_budget.h"

namespace {

using State = std::vector<uint8_t>;

State Bytes(const std::string& text) { return State(text.begin(), text.end()); }

bool Sent(SentFilter& filter, const State& state, uint64_t hash) {
    return filter.Sent(state.data(), state.size(), hash);
}

}  // namespace

// States of one hash and of one set, that differ only somewhere in their
// bytes or their length: each is a miss at first and a hit after, and none
// is taken for another. The lengths span the narrowest slots' two words and
// the wider slots' general compare.
TEST(SentFilter, StatesOfEqualHashesAreToldApartByTheirBytes) {
    const std::vector<std::vector<std::string>> groups = {
        {"", "a", "ab", "b"},                                          // the empty state and one-byte ones
        {"abcdefg", "abcdefgh", "abcdefgi", std::string("abcdefg\0", 8)},  // the first word full, the second begun
        {"0123456789abcde", "0123456789abcdf", "1123456789abcde"},     // the longest a 16-byte slot holds
        {"0123456789abcdefghij", "0123456789abcdefghik", "0123456789abcdefghi"},  // 32-byte slots
    };
    for (const auto& group : groups) {
        SentFilter filter(SentFilter::kBytes);
        std::vector<State> states;
        for (const std::string& text : group) states.push_back(Bytes(text));
        // The widest first, so that no later state lays the slots out again.
        std::sort(states.begin(), states.end(), [](const State& a, const State& b) { return a.size() > b.size(); });
        for (const State& state : states)
            EXPECT_FALSE(Sent(filter, state, 42)) << "a first offer of '" << std::string(state.begin(), state.end())
                                                  << "' taken for one sent";
        for (const State& state : states)
            EXPECT_TRUE(Sent(filter, state, 42)) << "'" << std::string(state.begin(), state.end()) << "' forgotten";
    }
}

// Five states of one set: the fifth forgets the least recent, and a hit
// makes a state the most recent again.
TEST(SentFilter, ASetForgetsItsLeastRecentState) {
    ASSERT_EQ(SentFilter::kWays, 4u);
    SentFilter filter(SentFilter::kBytes);
    const std::vector<State> states = {Bytes("s0"), Bytes("s1"), Bytes("s2"), Bytes("s3"), Bytes("s4"), Bytes("s5")};
    for (size_t i = 0; i < 4; ++i) EXPECT_FALSE(Sent(filter, states[i], 7));
    EXPECT_TRUE(Sent(filter, states[0], 7));   // now the most recent: s1 is the least
    EXPECT_FALSE(Sent(filter, states[4], 7));  // forgets s1
    EXPECT_FALSE(Sent(filter, states[1], 7));  // sent again, forgets s2
    EXPECT_TRUE(Sent(filter, states[0], 7));
    EXPECT_TRUE(Sent(filter, states[3], 7));
    EXPECT_TRUE(Sent(filter, states[4], 7));
    EXPECT_TRUE(Sent(filter, states[1], 7));
    EXPECT_FALSE(Sent(filter, states[2], 7));
    // Another set keeps its own.
    EXPECT_FALSE(Sent(filter, states[5], uint64_t{1} << 40));
    EXPECT_TRUE(Sent(filter, states[5], uint64_t{1} << 40));
}

// What it does not keep it sends again: a state longer than the widest
// slot, every state without room, and those it held before a longer state
// widened the slots.
TEST(SentFilter, WhatItCannotHoldIsNeverTakenForSent) {
    const State longest(SentFilter::kMostSlot - 1, 9);
    const State tooLong(SentFilter::kMostSlot, 9);
    SentFilter filter(SentFilter::kBytes);
    EXPECT_FALSE(Sent(filter, tooLong, 1));
    EXPECT_FALSE(Sent(filter, tooLong, 1));
    const State shortOne = Bytes("short");
    EXPECT_FALSE(Sent(filter, shortOne, 1));
    EXPECT_TRUE(Sent(filter, shortOne, 1));
    EXPECT_FALSE(Sent(filter, longest, 1));  // widens the slots, forgetting the short one
    EXPECT_TRUE(Sent(filter, longest, 1));
    EXPECT_FALSE(Sent(filter, shortOne, 1));
    EXPECT_TRUE(Sent(filter, shortOne, 1));

    SentFilter none(0);
    EXPECT_FALSE(Sent(none, shortOne, 1));
    EXPECT_FALSE(Sent(none, shortOne, 1));
    // Less than a set of the widest slots: nothing once they are that wide.
    SentFilter tiny(SentFilter::kMostSlot * SentFilter::kWays - 1);
    EXPECT_FALSE(Sent(tiny, shortOne, 1));
    EXPECT_TRUE(Sent(tiny, shortOne, 1));
    EXPECT_FALSE(Sent(tiny, longest, 1));
    EXPECT_FALSE(Sent(tiny, longest, 1));
}

// Its room is charged to the budget and given back; past the budget it
// holds nothing and the search goes on sending every state.
TEST(SentFilter, ItsRoomIsChargedToTheBudget) {
    const State state = Bytes("state");
    const size_t before = MemoryCharged();
    {
        SentFilter filter(SentFilter::kBytes);
        EXPECT_FALSE(Sent(filter, state, 3));
        EXPECT_EQ(filter.HeldBytes(), SentFilter::kBytes);
        EXPECT_EQ(MemoryCharged(), before + SentFilter::kBytes);
    }
    EXPECT_EQ(MemoryCharged(), before);
    BudgetScope scope(SentFilter::kBytes / 2);
    SentFilter filter(SentFilter::kBytes);
    EXPECT_FALSE(Sent(filter, state, 3));
    EXPECT_FALSE(Sent(filter, state, 3));
    EXPECT_EQ(filter.HeldBytes(), 0u);
}

// Random states of few hashes, so that sets are shared and often full, in
// a small room that each widening lays out again: a hit is always a state
// offered before, and a state offered twice in a row is always a hit.
TEST(SentFilter, RandomOffersNeverHitAStateNotSent) {
    std::mt19937 random(2026);
    std::vector<State> states;
    for (size_t i = 0; i < 300; ++i) {
        // Mostly short ones, now and then a longer one that widens the slots.
        const size_t length = i % 50 == 49 ? 20 + random() % 100 : random() % 16;
        State state(length);
        for (uint8_t& byte : state) byte = static_cast<uint8_t>(random() % 3);
        states.push_back(state);
    }
    // Equal states drawn twice share one entry. Compared byte by byte: a
    // set of vectors trips g++ 12's bogus overread warning in Release.
    std::vector<size_t> canonical(states.size());
    for (size_t i = 0; i < states.size(); ++i) {
        canonical[i] = i;
        for (size_t j = 0; j < i; ++j) {
            bool same = states[j].size() == states[i].size();
            for (size_t b = 0; same && b < states[i].size(); ++b) same = states[j][b] == states[i][b];
            if (same) {
                canonical[i] = canonical[j];
                break;
            }
        }
    }
    for (const size_t room : {size_t{4096}, size_t{64} << 10}) {
        SentFilter filter(room);
        std::vector<bool> offered(states.size(), false);
        size_t hits = 0;
        for (size_t k = 0; k < 20000; ++k) {
            const size_t index = canonical[random() % states.size()];
            const State& state = states[index];
            // A state's hash is its own: the sum of its bytes, in few sets.
            uint64_t sum = 0;
            for (const uint8_t byte : state) sum += byte;
            const uint64_t hash = (sum % 4) << 40;
            const bool sent = Sent(filter, state, hash);
            ASSERT_TRUE(!sent || offered[index]) << "a state never offered taken for one sent";
            offered[index] = true;
            ASSERT_TRUE(Sent(filter, state, hash)) << "the most recent state forgotten";
            hits += sent;
        }
        EXPECT_GT(hits, 0u);
    }
}

// Offered states wait behind later ones before they are looked up: each is
// sent once, in the order offered, with its rank and parent, those still
// waiting at the level's end too, and one too long for the slots at once.
TEST(SentFilter, OfferedStatesAreSentOnceEachInTheirOrder) {
    using Record = std::tuple<uint32_t, uint32_t, State>;
    std::vector<Record> sent;
    auto send = [&](uint32_t to, uint32_t from, const uint8_t* bytes, size_t length) {
        sent.emplace_back(to, from, State(bytes, bytes + length));
    };
    SentFilter filter(SentFilter::kBytes);
    std::vector<Record> expected;
    for (uint32_t round = 0; round < 3; ++round) {
        for (uint32_t i = 0; i < 3 * SentFilter::kAhead; ++i) {
            const State state = Bytes("state " + std::to_string(i));
            // Every state twice, the second time from another parent, which
            // is not sent: the first is its owner's.
            for (uint32_t again = 0; again < 2; ++again)
                filter.Offer(state.data(), state.size(), uint64_t{1000 + i} << 40, i % 3, 10 * i + again + round, send);
            if (round == 0) expected.emplace_back(i % 3, 10 * i, state);
        }
        filter.Drain(send);
        EXPECT_EQ(sent, expected) << "round " << round;
    }
    const State tooLong(SentFilter::kMostSlot, 1);
    filter.Offer(tooLong.data(), tooLong.size(), 5, 2, 77, send);
    expected.emplace_back(2, 77, tooLong);
    EXPECT_EQ(sent, expected);
    filter.Offer(tooLong.data(), tooLong.size(), 5, 2, 78, send);
    expected.emplace_back(2, 78, tooLong);
    filter.Drain(send);
    EXPECT_EQ(sent, expected);
}
