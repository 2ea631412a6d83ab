// Token storage counts against the memory budget: past it, making a token
// throws OutOfMemory, and storage of big records is counted and given back.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/place.h"
#include "tests/unit/budget_scope.h"
#include "types/memory_budget.h"
#include "types/token.h"

TEST(TokenStorage, TokensPastTheBudgetThrow) {
    constexpr size_t kRoom = size_t{1} << 20;
    std::vector<std::unique_ptr<Token>> made;
    {
        BudgetScope scope(kRoom);
        bool thrown = false;
        try {
            // Far more scalar tokens than the room holds.
            for (size_t i = 0; i < 4 * kRoom / sizeof(ScalarToken); ++i) made.emplace_back(new ScalarToken());
        } catch (const OutOfMemory&) {
            thrown = true;
        }
        EXPECT_TRUE(thrown);
        EXPECT_LE(MemoryCharged(), MemoryBudget());
        // The room was used, not refused at once.
        EXPECT_GT(made.size() * sizeof(ScalarToken), kRoom / 4);
        EXPECT_THROW(ObjectToken(100000), OutOfMemory);
    }
    made.clear();
}

TEST(TokenStorage, BigRecordsAreCountedAndGivenBack) {
    delete new ObjectToken(1);  // the block of record slots is taken once, and kept
    const size_t before = MemoryCharged();
    auto big = std::make_unique<ObjectToken>(10000);
    EXPECT_GE(MemoryCharged(), before + 10000 * sizeof(uint32_t));
    std::unique_ptr<Token> copy(big->Clone());
    EXPECT_GE(MemoryCharged(), before + 2 * 10000 * sizeof(uint32_t));
    big.reset();
    copy.reset();
    EXPECT_EQ(MemoryCharged(), before);
}

// A store refused for want of memory leaves the array as it was: every
// earlier store is still there, in order, and storing goes on once there is room.
TEST(TokenStorage, RefusedStoreKeepsTheArray) {
    ArrayToken array(uint64_t{1} << 32);
    std::map<uint32_t, uint32_t> expected;
    std::mt19937 random(3);
    bool thrown = false;
    {
        BudgetScope scope(size_t{256} << 10);
        for (uint32_t i = 0; i < 1000000 && !thrown; ++i) {
            const uint32_t index = random();
            try {
                array.SetValue(index, i);
                expected[index] = i;
            } catch (const OutOfMemory&) {
                thrown = true;
            }
        }
    }
    EXPECT_TRUE(thrown);
    for (uint32_t i = 0; i < 5000; ++i) {
        const uint32_t index = random();
        array.SetValue(index, i);
        expected[index] = i;
    }
    std::string printed = "[";
    for (const auto& [index, word] : expected) printed += std::to_string(index) + "=" + std::to_string(word) + ",";
    std::ostringstream out;
    array.Print(out);
    EXPECT_EQ(out.str(), printed + "]");
}

// Threads make and delete tokens at once, and a token made on one thread may
// be deleted on another: every token keeps its own value.
TEST(TokenStorage, ThreadsMakeAndDeleteTokens) {
    constexpr int kThreads = 4;
    constexpr uint32_t kTokens = 20000;
    std::vector<std::vector<Token*>> handed(kThreads);
    std::vector<std::thread> threads;
    std::vector<int> wrong(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &handed, &wrong] {
            std::vector<Token*> kept;
            for (uint32_t i = 0; i < kTokens; ++i) {
                Token* token = i % 3 == 0 ? static_cast<Token*>(new ScalarToken())
                               : i % 3 == 1 ? static_cast<Token*>(new ObjectToken(1 + i % 9))
                                            : static_cast<Token*>(new ArrayToken(1 + i % 100));
                token->SetValue(0, i * kThreads + t);
                (i % 2 == 0 ? kept : handed[t]).push_back(token);
                if (kept.size() > 100) {
                    uint32_t word = 0;
                    kept.front()->GetValue(0, word);
                    if (word % kThreads != static_cast<uint32_t>(t)) ++wrong[t];
                    delete kept.front();
                    kept.erase(kept.begin());
                }
            }
            for (Token* token : kept) delete token;
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(wrong[t], 0);
        for (Token* token : handed[t]) {
            uint32_t word = 0;
            token->GetValue(0, word);
            EXPECT_EQ(word % kThreads, static_cast<uint32_t>(t));
            delete token;
        }
    }
}

// Tokens made on one thread and deleted on another: the slots come back to
// the maker through the depot, so the footprint stays that of the live tokens.
TEST(TokenStorage, MadeHereDeletedThereStaysFlat) {
    constexpr size_t kBatch = 1000;
    constexpr size_t kBatches = 2000;  // two million tokens, a thousand live at a time
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Token*> queue;
    bool done = false;
    std::thread deleter([&] {
        for (;;) {
            std::vector<Token*> batch;
            {
                std::unique_lock<std::mutex> hold(lock);
                changed.wait(hold, [&] { return !queue.empty() || done; });
                if (queue.empty()) return;
                batch.swap(queue);
            }
            changed.notify_all();
            for (Token* token : batch) delete token;
        }
    });
    const size_t before = MemoryCharged();
    for (size_t b = 0; b < kBatches; ++b) {
        std::vector<Token*> made;
        for (size_t i = 0; i < kBatch; ++i) made.push_back(new ScalarToken());
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return queue.empty(); });
        queue.swap(made);
        changed.notify_all();
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        done = true;
    }
    changed.notify_all();
    deleter.join();
    EXPECT_LT(MemoryCharged() - before, size_t{8} << 20) << "two million tokens made would be 32 MB";
}

// A place's lists of token pointers count too: a place of many tokens holds
// as many pointers, and they are given back with the list.
TEST(TokenStorage, PlaceListsAreCounted) {
    const size_t before = MemoryCharged();
    {
        TokenList list;
        list.reserve(100000);
        EXPECT_GE(MemoryCharged(), before + 100000 * sizeof(Token*));
        BudgetScope scope(1000);
        EXPECT_THROW(list.reserve(1000000), OutOfMemory);
        EXPECT_EQ(list.capacity(), 100000u);
    }
    EXPECT_EQ(MemoryCharged(), before);
}

TEST(MemoryBudget, DefaultIsEightyPercentOfTheTighterMemoryAndAtMostTheAddressSpace) {
    constexpr uint64_t kGiB = 1000 * 1000 * 1000;  // decimal, so that 80% is exact
    struct Case {
        uint64_t physical, group, address;
        size_t budget;
    };
    const Case cases[] = {
        {10 * kGiB, 0, 0, 8 * kGiB},                // physical memory alone
        {10 * kGiB, 5 * kGiB, 0, 4 * kGiB},         // a control group holds less
        {10 * kGiB, 50 * kGiB, 0, 8 * kGiB},        // or more, which changes nothing
        {10 * kGiB, 0, 2 * kGiB, 2 * kGiB},         // the address space is tighter
        {10 * kGiB, 5 * kGiB, 6 * kGiB, 4 * kGiB},  // or looser
        {0, 0, 0, SIZE_MAX},                        // nothing known: no budget
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefaultMemoryBudget(c.physical, c.group, c.address), c.budget)
            << c.physical << " " << c.group << " " << c.address;
}

// The group's limit is the least on the way from the process's own group up
// to the mount, in either version; "max" and v1's huge number are none.
TEST(MemoryBudget, TheGroupLimitIsTheLeastFromTheProcesssGroupUp) {
    const std::map<std::string, std::string> files = {
        {"/sys/fs/cgroup/memory.max", "max\n"},
        {"/sys/fs/cgroup/user/memory.max", "8000\n"},
        {"/sys/fs/cgroup/user/job/memory.max", "max\n"},
        {"/sys/fs/cgroup/user/job/step/memory.max", "9000\n"},
        {"/sys/fs/cgroup/tight/memory.max", "3000\n"},
        {"/sys/fs/cgroup/tight/loose/memory.max", "7000\n"},
        {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
        {"/sys/fs/cgroup/memory/box/memory.limit_in_bytes", "9223372036854771712\n"},
        {"/sys/fs/cgroup/memory/box/task/memory.limit_in_bytes", "5000\n"},
        {"/sys/fs/cgroup/memory/open/memory.limit_in_bytes", "9223372036854771712\n"},
    };
    auto read = [&](const std::string& path, std::string& text) {
        const auto found = files.find(path);
        if (found == files.end()) return false;
        text = found->second;
        return true;
    };
    struct Case {
        const char* groups;
        uint64_t limit;
    };
    const Case cases[] = {
        {"0::/user/job/step\n", 8000},         // v2: a group above is tighter
        {"0::/tight/loose\n", 3000},           // the parent's, not the process's
        {"0::/user/job/\n", 8000},             // a trailing slash
        {"0::/\n", 0},                         // the root alone: "max"
        {"0::/gone/away\n", 0},                // a path outside the mount: its root
        {"4:memory:/box/task\n0::/\n", 5000},  // v1, not the root of the mount
        {"5:cpu,memory:/box/task\n", 5000},    // with other controllers
        {"4:memory:/open\n", 0},               // v1's huge number is no limit
        {"3:cpuset:/box/task\n", 0},           // no memory controller
        {"4:memory:/box/task\n0::/tight\n", 3000},  // both: the least
        {"", 0},
        {"garbage", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(GroupMemoryLimit(c.groups, read), c.limit) << c.groups;
}
