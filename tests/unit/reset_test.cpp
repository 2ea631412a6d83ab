// ResetNet after a run stopped in the middle of a firing: the variables are
// bound to tokens their places still hold, and each token is freed once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fixture.h"
#include "net/output.h"

namespace {

struct Stopped {};

void StopAtFiring(const Transition&, size_t) { throw Stopped{}; }
void Ignore(std::string_view) {}

class ResetTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        m_net = (std::filesystem::temp_directory_path() / ("reset_test." + std::to_string(getpid()))).string();
        // The first firing of each transition binds its variables to tokens
        // of P, then stops before taking them.
        std::ofstream(m_net) << "var\nint x, y;\nplace\nP int 1, 2, 1\nQ int\n"
                                "transition\nOne : P ; Q ;\nx\n\ny; y = x + 1;\n~~\n"
                                "Two : P, P ; Q ;\nx\nx\n\ny; y = x + 1;\n~~\n";
        g_lineSink = Ignore;
    }
    void TearDown() override {
        g_onFire = nullptr;
        g_lineSink = nullptr;
        std::filesystem::remove(m_net);
        NetTest::TearDown();
    }
    std::string m_net;
};

TEST_F(ResetTest, AfterAFiringStoppedHalfWay) {
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(LoadNet(m_net.c_str()));
        ASSERT_TRUE(AssembleNet());
        g_onFire = StopAtFiring;
        EXPECT_THROW(Simulate(), Stopped);
        g_onFire = nullptr;
        ASSERT_EQ(g_places.size(), 2u);
        EXPECT_EQ(g_places[0]->Tokens().size(), 3u);
        ResetNet();
    }
    // The tables are those of a fresh start-up, and the net runs to its end.
    EXPECT_TRUE(g_places.empty());
    ASSERT_TRUE(LoadNet(m_net.c_str()));
    ASSERT_TRUE(AssembleNet());
    Simulate();
    EXPECT_EQ(g_places[1]->Tokens().size(), 3u);
    EXPECT_TRUE(g_places[0]->Tokens().empty());
}

}  // namespace
