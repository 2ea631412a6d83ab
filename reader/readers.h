// The readers of the four kinds of declaration. Each returns false after
// writing its own message (the type reader may fail without one).
#pragma once

#include <cstdint>
#include <vector>

bool ParseTypeDecl();
bool ParseVarDecl();
bool ParsePlaceDecl();
bool ParseTransitionDecls();

// The line of each variable's declaration, by variable id.
extern std::vector<int64_t> g_varLines;
