// What compiling takes grows with the text compiled, and is charged to the
// memory budget: a long condition, statement list or tag charges at least
// what its code holds, past the budget compiling throws OutOfMemory, and the
// charge is given back with the code.
#include <functional>
#include <string>

#include "code/alternative.h"
#include "reader/net_file.h"
#include "tests/unit/budget_scope.h"
#include "tests/unit/fixture.h"
#include "types/memory_budget.h"

namespace {

std::string Repeat(const std::string& first, const std::string& then, size_t count) {
    std::string text = first;
    text.reserve(first.size() + then.size() * count);
    for (size_t i = 0; i < count; ++i) text += then;
    return text;
}

class CompileMemoryTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        ASSERT_TRUE(Declare(ParseVarDecl, "int x, y;"));
        ASSERT_TRUE(Declare(ParsePlaceDecl, "P int"));
        ASSERT_TRUE(g_places[0]->ParseType());
        SizeVariableTables();
        // The token pool keeps the slab that a literal's token is read into:
        // it is taken here, before anything is measured.
        delete g_types[g_places[0]->GetTypeId()]->NewToken();
    }
};

// One kind of long text and how it is compiled into an alternative.
struct LongText {
    const char* name;
    std::string text;
    std::function<bool(Alternative&, const std::string&)> compile;
};

std::vector<LongText> LongTexts(size_t count) {
    const auto guard = [](Alternative& alternative, const std::string& text) {
        SetInput(text);
        return alternative.m_guard.ParseGuard();
    };
    const auto output = [](Alternative& alternative, const std::string& text) {
        return alternative.m_output.ParseOutputTag(0, text);
    };
    const auto input = [](Alternative& alternative, const std::string& text) {
        g_varBound.assign(g_varIds.size(), false);
        return alternative.ParseInputTag(0, text);
    };
    return {
        {"sum", Repeat("x", "+x", count), guard},
        {"or chain", Repeat("x==1", "||x==1", count), guard},
        {"statements", Repeat("x;", "y=x*2+1;", count), output},
        {"output items", Repeat("1", ",x", count), output},
        {"input items", Repeat("x", ",1", count), input},
    };
}

}  // namespace

TEST_F(CompileMemoryTest, CodeIsChargedWhileItLivesAndGivenBack) {
    for (const LongText& c : LongTexts(20000)) {
        const size_t before = MemoryCharged();
        {
            Alternative alternative;
            ASSERT_TRUE(c.compile(alternative, c.text)) << c.name;
            SetInput({});
            alternative.Prepare();
            const size_t held = alternative.m_guard.Size() * sizeof(Instruction) +
                                alternative.m_output.Size() * sizeof(Instruction) +
                                alternative.m_guard.FusedSize() * sizeof(FusedInstruction) +
                                alternative.m_output.FusedSize() * sizeof(FusedInstruction) +
                                alternative.m_bindSteps.size() * sizeof(BindStep);
            EXPECT_GE(held, 20000u) << c.name;  // it did compile to something long
            EXPECT_GE(MemoryCharged() - before, held) << c.name;
            // A copy is charged as well.
            const Alternative copy = alternative;
            EXPECT_GE(MemoryCharged() - before, 2 * held) << c.name;
        }
        EXPECT_EQ(MemoryCharged(), before) << c.name;
    }
}

TEST_F(CompileMemoryTest, CompilingPastTheBudgetThrows) {
    // Each text compiles to far more than the room left.
    constexpr size_t kRoom = size_t{1} << 20;
    for (const LongText& c : LongTexts(200000)) {
        const size_t before = MemoryCharged();
        {
            Alternative alternative;
            BudgetScope scope(kRoom);
            EXPECT_THROW(
                {
                    c.compile(alternative, c.text);
                    SetInput({});
                    alternative.Prepare();
                },
                OutOfMemory)
                << c.name;
        }
        SetInput({});
        EXPECT_EQ(MemoryCharged(), before) << c.name;
    }
}

TEST_F(CompileMemoryTest, TheNetFileIsChargedWhileItIsOpen) {
    const std::string path = ::testing::TempDir() + "compile_memory_net.txt";
    const std::string text = Repeat("place\nP int 1", ", 1", 100000) + "\n";
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    const size_t before = MemoryCharged();
    NetFile file;
    ASSERT_EQ(file.Open(path.c_str()), OpenResult::Read);
    EXPECT_GE(MemoryCharged() - before, text.size());
    file.Close();
    EXPECT_EQ(MemoryCharged(), before);
    {
        BudgetScope scope(text.size() / 2);
        EXPECT_THROW(file.Open(path.c_str()), OutOfMemory);
    }
    file.Close();
    EXPECT_EQ(MemoryCharged(), before);
    std::remove(path.c_str());
}

class NetTextMemoryTest : public FileNetTest {};

// The texts a loaded net keeps (conditions, tags, initial tokens) and its
// compiled code stay charged until the net goes.
TEST_F(NetTextMemoryTest, ALoadedNetIsChargedUntilItIsReset) {
    const std::string condition = Repeat("x", "+x", 100000);
    const std::string tokens = Repeat("1", ", 1", 100000);
    const std::string net =
        "var\nint x;\nplace\nP int " + tokens + "\nQ int\ntransition\nT : P ; Q ;\nx\n" + condition + " < 0\nx\n~~\n";
    // Once before: the token pool keeps the blocks its tokens took, for the
    // next ones.
    ASSERT_TRUE(LoadText(net));
    ResetNet();
    const size_t before = MemoryCharged();
    ASSERT_TRUE(LoadNet(m_net.c_str()));
    // Loaded, the net holds its texts; the file is closed.
    const size_t loaded = MemoryCharged() - before;
    EXPECT_GE(loaded, condition.size() + tokens.size());
    EXPECT_LT(loaded, net.size() + (size_t{64} << 10));
    ASSERT_TRUE(AssembleNet());
    // Assembled, the code of the condition too: an instruction a byte, fused.
    EXPECT_GE(MemoryCharged() - before - loaded, condition.size() * (sizeof(Instruction) + sizeof(FusedInstruction)));
    ResetNet();
    EXPECT_EQ(MemoryCharged(), before);
}
