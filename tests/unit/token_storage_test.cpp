// Token storage counts against the memory budget: past it, making a token
// throws OutOfMemory, and storage of big records is counted and given back.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "types/memory_budget.h"
#include "types/token.h"

namespace {

// Restores the budget however the test ends.
class BudgetScope {
public:
    explicit BudgetScope(size_t extra) : m_saved(MemoryBudget()) { SetMemoryBudget(MemoryCharged() + extra); }
    ~BudgetScope() { SetMemoryBudget(m_saved); }

private:
    size_t m_saved;
};

}  // namespace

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
