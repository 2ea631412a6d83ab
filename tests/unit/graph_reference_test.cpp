// The component pass against the plain reference on random nets, at one
// thread and at four: components, terminal ones, home states, live
// transitions, the terminal component a transition cannot fire in, and the
// most tokens of each value.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "explore/components.h"
#include "explore/search.h"
#include "reference_fixture.h"

namespace {

using namespace reference;

#ifdef __SANITIZE_ADDRESS__
constexpr uint64_t kSeeds = 40;  // per kind of net
#else
constexpr uint64_t kSeeds = 120;
#endif
// The reference finds what each state reaches, one search a state: bigger
// nets are left out.
constexpr size_t kMaxStates = 400;

// Per place, each value with its most tokens in one state.
std::vector<std::map<Value, uint32_t>> MostsOf(const GraphReport& report) {
    std::vector<std::map<Value, uint32_t>> mosts;
    for (const auto& place : report.m_mostOfValue) {
        mosts.emplace_back();
        for (const GraphReport::ValueMost& value : place)
            EXPECT_TRUE(mosts.back().emplace(value.m_words, value.m_count).second) << "a value listed twice";
    }
    return mosts;
}

class GraphReferenceTest : public ReferenceNetTest {
protected:
    void Compare(const std::string& where) {
        const GraphFacts facts = ReadGraph(m_graph, m_net.m_places.size(), m_net.m_transitions.size());
        // Of each transition not live: the terminal components it cannot
        // fire in, by the depth of their shallowest state and their size.
        std::vector<std::set<std::pair<uint32_t, uint64_t>>> deadIn(m_net.m_transitions.size());
        std::map<uint32_t, std::pair<uint32_t, uint64_t>> terminal;  // by first state: depth, size
        std::map<uint32_t, std::vector<bool>> firesIn;
        for (uint32_t n = 0; n < m_graph.m_states.size(); ++n) {
            if (!facts.m_inTerminal[n]) continue;
            auto [it, added] = terminal.emplace(facts.m_component[n], std::make_pair(m_graph.m_depth[n], uint64_t{0}));
            it->second.first = std::min(it->second.first, m_graph.m_depth[n]);
            ++it->second.second;
            std::vector<bool>& fires = firesIn[facts.m_component[n]];
            fires.resize(m_net.m_transitions.size(), false);
            for (size_t t = 0; t < fires.size(); ++t) fires[t] = fires[t] || m_graph.m_enabled[n][t];
        }
        for (const auto& [first, shape] : terminal)
            for (size_t t = 0; t < m_net.m_transitions.size(); ++t)
                if (!firesIn[first][t]) deadIn[t].insert(shape);
        size_t homes = 0;
        for (const bool home : facts.m_home) homes += home;

        for (const size_t threads : {1, 4}) {
            const std::string at = where + ", " + std::to_string(threads) + " threads";
            Explorer explorer;
            SearchOptions options;
            options.m_threads = threads;
            options.m_sharedFrom = 1;
            options.m_maxStates = kMaxStates + 1;
            options.m_keepGraph = true;
            options.m_complete = true;
            const SearchResult result = explorer.Search(options);
            ASSERT_EQ(result.m_stop, SearchStop::None) << at;
            ASSERT_NE(result.m_graph, nullptr) << at;
            const GraphReport report = ComputeGraphReport(*result.m_graph, *explorer.Table(), m_net.m_transitions.size());
            EXPECT_EQ(report.m_components, facts.m_components) << at;
            EXPECT_EQ(report.m_terminal, facts.m_terminal) << at;
            EXPECT_EQ(report.m_largest, facts.m_largest) << at;
            EXPECT_EQ(report.m_homeStates, homes) << at;
            if (homes > 0) {
                const uint32_t n = ReferenceState(explorer, report.m_home);
                ASSERT_NE(n, UINT32_MAX) << at;
                EXPECT_TRUE(facts.m_home[n]) << at << ": the home state given is none";
                EXPECT_EQ(report.m_homeDepth, m_graph.m_depth[n]) << at;
                uint32_t shallowest = UINT32_MAX;
                for (uint32_t h = 0; h < facts.m_home.size(); ++h)
                    if (facts.m_home[h]) shallowest = std::min(shallowest, m_graph.m_depth[h]);
                EXPECT_EQ(report.m_homeDepth, shallowest) << at;
            }
            EXPECT_EQ(report.m_live, facts.m_live) << at;
            for (size_t t = 0; t < m_net.m_transitions.size() && t < report.m_live.size(); ++t) {
                if (facts.m_live[t] || deadIn[t].empty()) continue;
                // The shallowest, then the smallest.
                const auto [depth, size] = *deadIn[t].begin();
                EXPECT_EQ(report.m_deadDepth.at(t), depth) << at << ", " << m_net.m_transitions[t];
                EXPECT_EQ(report.m_deadSize.at(t), size) << at << ", " << m_net.m_transitions[t];
            }
            EXPECT_EQ(MostsOf(report), facts.m_most) << at;
            if (HasFailure()) return;
        }
    }

};

TEST_F(GraphReferenceTest, AgreesWithThePlainReferenceOnRandomNets) {
    int compared = 0, several = 0;
    for (const auto& [name, options] : WideNetKinds()) {
        for (uint64_t seed = 0; seed < kSeeds; ++seed) {
            if (!LoadReference(RandomNet(seed, options), kMaxStates)) continue;
            Compare(std::string(name) + " seed " + std::to_string(seed));
            if (HasFailure()) return;
            ++compared;
            several += ReadGraph(m_graph, m_net.m_places.size(), m_net.m_transitions.size()).m_terminal > 1;
        }
    }
    EXPECT_GE(compared, static_cast<int>(kSeeds) * 2);
    EXPECT_GE(several, compared / 10);  // not all of one terminal component
}

}  // namespace
