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

// Empties every global table and registers the built-ins again, so each test
// starts from a fresh start-up.
inline void ResetNet() {
    ReleaseBindings();
    for (Transition* transition : g_transitions) {
        for (Alternative* alternative : transition->m_alternatives) delete alternative;
        for (Arc* arc : transition->m_inputArcs) delete arc;
        for (Arc* arc : transition->m_outputArcs) delete arc;
        delete transition;
    }
    g_transitions.clear();
    for (Place* place : g_places) delete place;
    g_places.clear();
    for (Type* type : g_types) delete type;
    g_types.clear();
    g_symbols.clear();
    g_netNames.clear();
    g_varIds.clear();
    g_varTypes.clear();
    g_tokens.clear();
    g_varBound.clear();
    RegisterBuiltins();
}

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
