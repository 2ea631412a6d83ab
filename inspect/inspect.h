// petrinet-inspect: looks into a net read exactly as the simulator reads it.
// One file per mode; this header holds what the modes share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "inspect/options.h"
#include "net/place.h"
#include "net/transition.h"

// Loads and assembles the net file with the simulator's own messages; false
// after the failure lines have been written.
bool LoadAndAssemble(const std::string& path);

// The variable names by variable id.
std::vector<std::string> VariableNames();
// A place's name by index, or "?".
std::string PlaceName(int32_t index);
// The held tokens of a place as the marking report writes them.
std::string Marking(const Place& place);
// The trace line of one firing, while the binding is in g_tokens.
std::string FiringLine(const Transition& transition, size_t alternative,
                       const std::vector<std::string>& names);

// The lines of the listing and of the DOT picture, for a net that has been
// loaded and assembled; the places keep their tokens.
std::vector<std::string> ListingLines();
std::vector<std::string> DotLines();

// The inside of a DOT string: quotes and backslashes escaped, a line feed as
// the line break \n, any other control character as a blank.
std::string DotEscape(std::string_view text);

// The modes: each gets its parsed arguments and returns the exit status.
int RunListing(const ModeArgs& args);
int RunDot(const ModeArgs& args);
int RunTrace(const ModeArgs& args);
int RunCheck(const ModeArgs& args);

// The whole command; returns the exit status (the table is in inspector.cpp).
int RunInspector(int argc, const char* const* argv);
