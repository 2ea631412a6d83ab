// petrinet-inspect: looks into a net read exactly as the simulator reads it,
// by way of the compiled code, a Graphviz picture or a trace of the run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "net/transition.h"

// The lines of the listing and of the DOT picture, for a net that has been
// loaded and assembled; the places keep their tokens.
std::vector<std::string> ListingLines();
std::vector<std::string> DotLines();

// The variable names by variable id.
std::vector<std::string> VariableNames();
// The trace line of one firing, while the binding is in g_tokens.
std::string FiringLine(const Transition& transition, size_t alternative,
                       const std::vector<std::string>& names);

// The inside of a DOT string: quotes and backslashes escaped, a line feed as
// the line break \n, any other control character as a blank.
std::string DotEscape(std::string_view text);

// The whole command; returns the exit status: 0 done, 1 the net failed to
// load or assemble, 2 no or an unknown mode.
int RunInspector(int argc, const char* const* argv);
