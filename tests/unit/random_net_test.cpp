// The random net generator: one net per seed, and nets that the program takes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fixture.h"
#include "net/output.h"
#include "tests/random/net_generator.h"

namespace {

// Each pair of calls with the same seed must agree, with default options and with finite ones.
// Neighbouring seeds may happen to give equal nets, so up to 5 of the 50 pairs may coincide before
// the test fails.
TEST(RandomNetTest, SameSeedSameNet) {
    RandomNetOptions finite;
    finite.m_finite = true;
    int differing = 0;
    for (uint64_t seed = 0; seed < 50; ++seed) {
        EXPECT_EQ(RandomNet(seed), RandomNet(seed));
        EXPECT_EQ(RandomNet(seed, finite), RandomNet(seed, finite));
        if (RandomNet(seed) != RandomNet(seed + 1)) ++differing;
    }
    EXPECT_GE(differing, 45);
}

// The fields are checked before the two calls that must be refused, a number option without its
// number and an unknown option, so nothing here depends on what a refused parse leaves in the
// options.
TEST(RandomNetTest, OptionsFromTheCommandLine) {
    RandomNetOptions options;
    std::string error;
    ASSERT_TRUE(ParseRandomNetOptions({"--finite", "--places", "3", "--no-records"}, options, error));
    EXPECT_TRUE(options.m_finite);
    EXPECT_FALSE(options.m_records);
    EXPECT_EQ(options.m_maxPlaces, 3);
    EXPECT_FALSE(ParseRandomNetOptions({"--places"}, options, error));
    EXPECT_FALSE(ParseRandomNetOptions({"--bogus"}, options, error));
}

// Loads and assembles each net as the simulator would, and counts the nets taken.
class RandomNetLoadTest : public FileNetTest {
protected:
    int Assembled(const RandomNetOptions& options, int count) {
        int taken = 0;
        for (int seed = 0; seed < count; ++seed) {
            // Cleared for each seed, so that the last line shown with a failure belongs to that
            // seed's net.
            m_lines.clear();
            if (Take(seed, options)) ++taken;
            else ADD_FAILURE() << "seed " << seed << ": " << (m_lines.empty() ? "" : m_lines.back());
        }
        return taken;
    }

    // Writes the net of the seed and loads and assembles it.
    bool Take(uint64_t seed, const RandomNetOptions& options) { return LoadText(RandomNet(seed, options)); }
};

// With m_hostile at 0 in all three kinds, not one net may be refused: the counts must equal the
// number of seeds.
TEST_F(RandomNetLoadTest, NearlyEveryNetLoadsAndAssembles) {
    RandomNetOptions plain, finite, scalar;
    plain.m_hostile = 0;
    finite.m_finite = true;
    finite.m_hostile = 0;
    scalar.m_scalar = true;
    scalar.m_hostile = 0;
    EXPECT_EQ(Assembled(plain, 150), 150);
    EXPECT_EQ(Assembled(finite, 100), 100);
    EXPECT_EQ(Assembled(scalar, 100), 100);
}

// Calls Take directly because up to 30 of the 100 nets may be refused here, and Assembled would
// record a failure for each.
TEST_F(RandomNetLoadTest, MostHostileNetsLoadToo) {
    RandomNetOptions hostile;
    hostile.m_hostile = 100;
    int taken = 0;
    for (int seed = 0; seed < 100; ++seed) {
        if (Take(seed, hostile)) ++taken;
    }
    EXPECT_GE(taken, 70);
}

}  // namespace
