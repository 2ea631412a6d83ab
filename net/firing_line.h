// How a firing reads in a trace, for the inspector and the explorer alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/transition.h"
#include "types/token.h"

// The variable names by variable id.
std::vector<std::string> VariableNames();
// A token as its variable's type writes it: enumeration values by name
// (Size.large), the rest as the marking report writes them.
std::string TypedValue(const Token& token, int32_t typeId);
// The trace line of one firing, while the binding is in g_tokens.
std::string FiringLine(const Transition& transition, size_t alternative,
                       const std::vector<std::string>& names);
