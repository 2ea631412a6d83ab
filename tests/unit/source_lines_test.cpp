// The lines the readers remember for the inspector's diagnostics.
#include <cstdio>
#include <unistd.h>

#include <fstream>

#include "companion/modes.h"
#include "tests/unit/fixture.h"

namespace {

// Writes the text to a file of its own and loads it as the driver does. The
// name is the test's and the process's: CTest runs the tests side by side.
bool LoadText(const std::string& text) {
    const std::string path = ::testing::TempDir() + "source_lines_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                             std::to_string(getpid()) + ".txt";
    std::ofstream(path) << text;
    const bool loaded = LoadNet(path.c_str());
    std::remove(path.c_str());
    return loaded;
}

}  // namespace

TEST(SourceText, ContinuationLinesCountFromTheirFirstCharacter) {
    const SourceText source{7, {4, 9}};
    EXPECT_EQ(source.LineAt(0), 7);
    EXPECT_EQ(source.LineAt(3), 7);
    EXPECT_EQ(source.LineAt(4), 8);
    EXPECT_EQ(source.LineAt(8), 8);
    EXPECT_EQ(source.LineAt(9), 9);
    EXPECT_EQ(SourceText{}.LineAt(5), 0);
}

TEST_F(NetTest, ReadersRememberTheLinesOfDeclarationsAndSlots) {
    ASSERT_TRUE(LoadText("var\n"          // 1
                         "int x, y;\n"    // 2
                         "place\n"        // 3
                         "P int 1\n"      // 4
                         "\n"             // 5
                         "Q int\n"        // 6
                         "transition\n"   // 7
                         "T : P ; Q ;\n"  // 8
                         "x\n"            // 9
                         "x > 0 && \\\n"  // 10
                         "x < 5\n"        // 11
                         "x\n"            // 12
                         "~\n"            // 13
                         "y\n"            // 14
                         "~\n"            // 15
                         "~~\n"));
    EXPECT_EQ(g_varLines, (std::vector<int64_t>{2, 2}));
    ASSERT_EQ(g_places.size(), 2u);
    EXPECT_EQ(g_places[0]->GetLine(), 4);
    EXPECT_EQ(g_places[1]->GetLine(), 6);
    ASSERT_EQ(g_transitions.size(), 1u);
    const Transition& t = *g_transitions[0];
    EXPECT_EQ(t.m_line, 8);
    const Arc& in = *t.m_inputArcs[0];
    const Arc& out = *t.m_outputArcs[0];
    ASSERT_EQ(in.m_tagSources.size(), 2u);
    ASSERT_EQ(t.m_conditionSources.size(), 2u);
    ASSERT_EQ(out.m_tagSources.size(), 2u);
    EXPECT_EQ(in.m_tagSources[0].m_line, 9);
    // The continued condition: its second part is on the next line.
    const std::string& condition = t.m_conditions[0];
    EXPECT_EQ(t.m_conditionSources[0].LineAt(0), 10);
    EXPECT_EQ(t.m_conditionSources[0].LineAt(condition.find("x < 5")), 11);
    EXPECT_EQ(out.m_tagSources[0].m_line, 12);
    // The second group: the slots its "~" closes are on the "~" line.
    EXPECT_EQ(in.m_tagSources[1].m_line, 14);
    EXPECT_EQ(t.m_conditionSources[1].m_line, 15);
    EXPECT_EQ(out.m_tagSources[1].m_line, 15);
}

TEST_F(NetTest, TypedValuesNameEnumerationConstants) {
    ASSERT_TRUE(LoadText("type\n"
                         "enum Size { small, large };\n"
                         "object Cup { Size size; int fill; };\n"
                         "array Row Size[3];\n"));
    int32_t size = 0, cup = 0, row = 0;
    ASSERT_TRUE(LookupType("Size", size));
    ASSERT_TRUE(LookupType("Cup", cup));
    ASSERT_TRUE(LookupType("Row", row));
    Token* large = g_types[size]->ParseToken("large");
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(TypedValue(*large, size), "Size.large");
    Token* record = g_types[cup]->NewToken();
    record->SetValue(0, 1);
    record->SetValue(1, 4294967295u);
    EXPECT_EQ(TypedValue(*record, cup), "{Size.large, -1}");
    Token* array = g_types[row]->NewToken();
    array->SetValue(2, 1);
    EXPECT_EQ(TypedValue(*array, row), "[2=Size.large,]");
    // A word beyond the constants is no constant: it stays a number.
    large->SetValue(0, 7);
    EXPECT_EQ(TypedValue(*large, size), "7");
    delete large;
    delete record;
    delete array;
}
