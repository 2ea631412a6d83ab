// Shared set-up for unit tests that use the global tables.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "code/code.h"
#include "net/net.h"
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
