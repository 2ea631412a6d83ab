// Shared set-up for unit tests that use the global tables.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "code/code.h"
#include "net/net.h"
#include "net/output.h"
#include "net/place.h"
#include "net/transition.h"
#include "reader/readers.h"
#include "reader/tokenizer.h"
#include "types/type.h"

// Feeds one declaration line to a reader, as the driver does.
inline bool Declare(bool (*reader)(), const std::string& line) {
    SetInput(line);
    return reader();
}

// Sizes the per-variable tables the way assembly does.
inline void SizeVariableTables() {
    g_tokens.assign(g_varIds.size(), nullptr);
    g_varBound.assign(g_varIds.size(), false);
}

class NetTest : public ::testing::Test {
protected:
    void SetUp() override { ResetNet(); }
    void TearDown() override { ResetNet(); }
};

// For tests that load whole net files: a scratch directory of the test's own
// (CTest runs tests side by side), and the lines the loading writes, held
// in m_lines instead of written.
class FileNetTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        m_scratch = std::filesystem::temp_directory_path() /
                    (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "." +
                     std::to_string(getpid()));
        std::filesystem::create_directories(m_scratch);
        m_net = (m_scratch / "petrinet1.txt").string();
        t_lines = &m_lines;
        g_lineSink = Collect;
    }
    void TearDown() override {
        g_lineSink = nullptr;
        t_lines = nullptr;
        std::filesystem::remove_all(m_scratch);
        NetTest::TearDown();
    }

    // Writes the net text to m_net, then loads and assembles it as the driver does.
    bool LoadText(const std::string& text) {
        ResetNet();
        std::ofstream(m_net, std::ios::binary) << text;
        return LoadNet(m_net.c_str()) && AssembleNet();
    }

    std::filesystem::path m_scratch;
    std::string m_net;
    std::vector<std::string> m_lines;

private:
    static inline std::vector<std::string>* t_lines = nullptr;
    static void Collect(std::string_view line) { t_lines->emplace_back(line); }
};
