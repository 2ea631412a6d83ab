// The round loop with a transition that can fire without taking a token: it
// fires once a round, and the rounds go on. Such a net never stops, so the
// test stops it from the round observer.
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "net/output.h"
#include "reader/net_file.h"
#include "tests/unit/fixture.h"

namespace {

std::vector<std::string> g_written;
std::vector<std::string> g_markings;  // the marking lines after each round
int64_t g_lastRound = -1;

struct StopRounds {};

void Collect(std::string_view line) { g_written.emplace_back(line); }

void AfterRound(int64_t round) {
    g_lastRound = round;
    std::string marking;
    for (const Place* place : g_places) {
        std::ostringstream line;
        place->Print(line);
        marking += place->GetName() + ": " + line.str() + "\n";
    }
    g_markings.push_back(marking);
    if (round == 2) throw StopRounds{};
}

class RoundsTest : public NetTest {
protected:
    void TearDown() override {
        g_lineSink = nullptr;
        NetTest::TearDown();
    }

    // Reads the transition section from a file, as the driver hands it over.
    static void ReadTransitions(const std::string& text) {
        // Named for the test and the process: CTest runs the tests side by side.
        const std::string path = testing::TempDir() + "rounds_test_" +
                                 testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                                 std::to_string(getpid()) + ".txt";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        ASSERT_EQ(g_netFile.Open(path.c_str()), OpenResult::Read);
        ASSERT_TRUE(ParseTransitionDecls());
        g_netFile.Close();
        std::remove(path.c_str());
    }
};

TEST_F(RoundsTest, AFiringThatTakesNoTokenEndsTheTransitionsTurnForTheRound) {
    ASSERT_TRUE(Declare(ParseVarDecl, "int x;"));
    for (const char* line : {"P int", "A int 1, 2", "B int"}) ASSERT_TRUE(Declare(ParsePlaceDecl, line));
    // Gen takes nothing at all; Mix takes a token while it can and then
    // fires its second alternative, which takes none.
    ReadTransitions(
        "Gen : ; P ;\n"
        "\n"
        "7\n"
        "~~\n"
        "Mix : A ; B ;\n"
        "x\n"
        "\n"
        "x\n"
        "~\n"
        "\n"
        "\n"
        "0\n"
        "~~\n");
    ASSERT_TRUE(AssembleNet());

    g_written.clear();
    g_markings.clear();
    g_lastRound = -1;
    g_lineSink = Collect;
    EXPECT_THROW(Simulate(AfterRound), StopRounds);
    g_lineSink = nullptr;

    // Round 1 fires only the firings that take no token, and still counts.
    EXPECT_EQ(g_lastRound, 2);
    EXPECT_EQ(g_written, (std::vector<std::string>{"Round 0", "Round 1", "Round 2"}));
    EXPECT_EQ(g_markings, (std::vector<std::string>{
                              "P: 7\nA: \nB: 1, 2, 0\n",
                              "P: 7, 7\nA: \nB: 1, 2, 0, 0\n",
                              "P: 7, 7, 7\nA: \nB: 1, 2, 0, 0, 0\n",
                          }));
}

// Fire itself does not refuse a transition that took no token: the limit is
// the round's.
TEST_F(RoundsTest, FireRepeatsAnAlternativeThatTakesNoToken) {
    ASSERT_TRUE(Declare(ParsePlaceDecl, "P int"));
    ReadTransitions("Gen : ; P ;\n1 == 1\n7\n~~\n");
    ASSERT_TRUE(AssembleNet());
    EXPECT_TRUE(g_transitions[0]->Fire());
    EXPECT_TRUE(g_transitions[0]->Fire());
    g_places[0]->CommitAdded();
    std::ostringstream held;
    g_places[0]->Print(held);
    EXPECT_EQ(held.str(), "7, 7");
}

}  // namespace
