// The visited-state table on its own: exact counts when many workers add
// the same states through many growths, the size of a compact table, and a
// table that may not grow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "explore/state.h"
#include "explore/report.h"
#include "explore/state_table.h"
#include "types/memory_budget.h"

namespace {

// A state made of its number: 4 to 16 bytes, so that lengths differ too.
std::vector<uint8_t> StateBytes(uint32_t key) {
    std::vector<uint8_t> bytes(4 + key % 13);
    for (size_t i = 4; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((key >> (8 * (i % 4))) + 31 * i);
    std::memcpy(bytes.data(), &key, 4);
    return bytes;
}

StateTable::Outcome Insert(StateTable& table, size_t worker, uint32_t key) {
    const std::vector<uint8_t> bytes = StateBytes(key);
    return table.Insert(worker, bytes.data(), bytes.size(), HashState(bytes.data(), bytes.size()), key % 1000);
}

class StateTableTest : public ::testing::TestWithParam<bool> {};

// Every worker adds every state, each in its own order, between Begin and
// End a few at a time: the table starts small and grows many times while
// the others insert.
TEST_P(StateTableTest, ManyWorkersAddEachStateOnceThroughManyGrowths) {
    constexpr size_t kWorkers = 6;
    constexpr uint32_t kStates = 40000;
    StateTable table(kWorkers, 1'000'000, GetParam());
    std::vector<std::vector<uint32_t>> added(kWorkers);
    std::vector<std::thread> threads;
    for (size_t w = 0; w < kWorkers; ++w) {
        threads.emplace_back([&, w] {
            const uint32_t stride = 7919 * static_cast<uint32_t>(w + 1);  // primes with kStates
            for (uint32_t i = 0; i < kStates;) {
                table.Begin(w);
                for (uint32_t j = 0; j < 16 && i < kStates; ++j, ++i) {
                    const uint32_t key = static_cast<uint32_t>((uint64_t{i} * stride + w) % kStates);
                    const StateTable::Outcome outcome = Insert(table, w, key);
                    ASSERT_NE(outcome, StateTable::Outcome::Full);
                    ASSERT_NE(outcome, StateTable::Outcome::NoMemory);
                    if (outcome == StateTable::Outcome::Added) added[w].push_back(table.Added(w));
                }
                table.End(w);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::vector<uint32_t> numbers;
    for (const auto& list : added) numbers.insert(numbers.end(), list.begin(), list.end());
    std::sort(numbers.begin(), numbers.end());
    ASSERT_EQ(numbers.size(), kStates);
    for (uint32_t n = 0; n < kStates; ++n) ASSERT_EQ(numbers[n], n);
    EXPECT_EQ(table.Size(), kStates);
    // Kept as strings: GCC 12's Release build warns, wrongly, on a set of byte vectors.
    std::set<std::string> seen;
    for (uint32_t n = 0; n < kStates; ++n) {
        size_t length = 0;
        const uint8_t* bytes = table.Get(n, length);
        seen.emplace(reinterpret_cast<const char*>(bytes), length);
    }
    EXPECT_EQ(seen.size(), kStates);
    const std::vector<uint8_t> probe = StateBytes(12345);
    EXPECT_EQ(seen.count(std::string(probe.begin(), probe.end())), 1u);
    if (!GetParam()) {
        for (uint32_t n = 0; n < kStates; n += 997) {
            size_t length = 0;
            const uint8_t* bytes = table.Get(n, length);
            uint32_t key = 0;
            for (uint32_t k = 0; k < kStates; ++k)
                if (StateBytes(k) == std::vector<uint8_t>(bytes, bytes + length)) key = k;
            EXPECT_EQ(table.Parent(n), key % 1000);
        }
    }
}

// Filled with growth refused, the table takes states up to nearly full,
// probing long runs, then refuses the rest; what it took it still knows.
TEST_P(StateTableTest, ATableThatMayNotGrowFillsUpAndThenRefuses) {
    const size_t budget = MemoryBudget();
    // Room for the number map, a block of records and some slots.
    SetMemoryBudget(MemoryCharged() + (size_t{1} << 20) + (size_t{64} << 10));
    {
        StateTable table(1, 1'000'000, GetParam());
        uint32_t key = 0;
        table.Begin(0);
        for (; key < 1'000'000; ++key) {
            const StateTable::Outcome outcome = Insert(table, 0, key);
            if (outcome == StateTable::Outcome::NoMemory) break;
            ASSERT_EQ(outcome, StateTable::Outcome::Added);
        }
        ASSERT_LT(key, 1'000'000u);
        EXPECT_EQ(table.Size(), key);
        EXPECT_GT(table.Size(), 0.96 * static_cast<double>(table.SlotBytes() / sizeof(uint64_t)));
        for (uint32_t k = 0; k < key; ++k) ASSERT_EQ(Insert(table, 0, k), StateTable::Outcome::Known) << k;
        EXPECT_EQ(Insert(table, 0, key), StateTable::Outcome::NoMemory);
        EXPECT_EQ(Insert(table, 0, key + 1), StateTable::Outcome::NoMemory);
        table.End(0);
        EXPECT_EQ(table.Size(), key);
    }
    SetMemoryBudget(budget);
}

INSTANTIATE_TEST_SUITE_P(Modes, StateTableTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Compact" : "Full"; });

// Hashes alone: at most 10 bytes a state at every size past the first
// slots, that is right after each growth too.
TEST(StateTableSize, ACompactTableKeepsUnderTenBytesAState) {
    StateTable table(1, 1'000'000, true);
    table.Begin(0);
    for (uint32_t key = 0; key < 300'000; ++key) {
        ASSERT_EQ(Insert(table, 0, key), StateTable::Outcome::Added);
        if (key >= 1000) {
            ASSERT_LE(table.SlotBytes(), 10 * table.Size()) << table.Size();
        }
    }
    for (uint32_t key = 0; key < 300'000; key += 7) ASSERT_EQ(Insert(table, 0, key), StateTable::Outcome::Known);
    table.End(0);
    table.Finish();
    EXPECT_EQ(table.Bytes(), table.SlotBytes());
}

}  // namespace

namespace {

// A numbered table tells the number of a known state as of a new one,
// while many workers insert the same states through many growths, and its
// records read as those of a table without numbers.
TEST(StateTableNumbers, EveryInsertTellsTheStatesNumber) {
    constexpr size_t kWorkers = 4;
    constexpr uint32_t kStates = 30000;
    StateTable table(kWorkers, 1'000'000, false, true);
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> told(kWorkers);  // key, number
    std::vector<std::thread> threads;
    for (size_t w = 0; w < kWorkers; ++w) {
        threads.emplace_back([&, w] {
            const uint32_t stride = 7919 * static_cast<uint32_t>(w + 1);
            for (uint32_t i = 0; i < kStates;) {
                table.Begin(w);
                for (uint32_t j = 0; j < 16 && i < kStates; ++j, ++i) {
                    const uint32_t key = static_cast<uint32_t>((uint64_t{i} * stride + w) % kStates);
                    const std::vector<uint8_t> bytes = StateBytes(key);
                    const StateTable::Outcome outcome =
                        table.InsertNumbered(w, bytes.data(), bytes.size(), HashState(bytes.data(), bytes.size()), key % 1000);
                    ASSERT_TRUE(outcome == StateTable::Outcome::Added || outcome == StateTable::Outcome::Known);
                    told[w].emplace_back(key, table.Added(w));
                }
                table.End(w);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    ASSERT_EQ(table.Size(), kStates);
    for (size_t w = 0; w < kWorkers; ++w) {
        ASSERT_EQ(told[w].size(), kStates);
        for (const auto& [key, number] : told[w]) {
            ASSERT_LT(number, kStates);
            size_t length = 0;
            const uint8_t* bytes = table.Get(number, length);
            ASSERT_EQ(std::vector<uint8_t>(bytes, bytes + length), StateBytes(key)) << "worker " << w << ", key " << key;
            ASSERT_EQ(table.Parent(number), key % 1000);
        }
    }
}

// State numbers are 32 bits, UINT32_MAX meaning none: whatever limit is
// asked for, no table takes more states than the numbers can tell apart,
// and a search stopped there says which limit it was.
TEST(StateTableNumbers, NoTableTakesMoreStatesThanItsNumbersHold) {
    constexpr uint64_t most = StateTable::kMostStates;
    static_assert(most < UINT32_MAX);
    const struct {
        uint64_t m_asked;
        uint64_t m_taken;
    } cases[] = {{1, 1},
                 {10'000'000, 10'000'000},
                 {most - 1, most - 1},
                 {most, most},
                 {most + 1, most},
                 {UINT32_MAX, most},
                 {4'300'000'000, most},
                 {uint64_t{1} << 40, most},
                 {UINT64_MAX, most}};
    for (const auto& c : cases) {
        EXPECT_EQ(StateTable::LimitOf(c.m_asked), c.m_taken) << c.m_asked;
        const std::string line = StateLimitLine(c.m_asked);
        if (c.m_asked <= most)
            EXPECT_EQ(line, "Search: stopped at the state limit of " + std::to_string(c.m_asked) + " (--max-states)");
        else
            EXPECT_EQ(line, "Search: stopped at the state table's limit of 4294967294 states (its state numbers are 32 bits)");
    }
    // A table asked for more still takes states as any other.
    StateTable table(1, UINT64_MAX, false);
    const uint8_t state[] = {1, 2, 3};
    table.Begin(0);
    EXPECT_EQ(table.Insert(0, state, sizeof state, HashState(state, sizeof state), 0), StateTable::Outcome::Added);
    EXPECT_EQ(table.Insert(0, state, sizeof state, HashState(state, sizeof state), 0), StateTable::Outcome::Known);
    table.End(0);
    EXPECT_EQ(table.Size(), 1u);
}

}  // namespace
