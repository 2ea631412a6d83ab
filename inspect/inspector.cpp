// The command line of petrinet-inspect: picks the mode by its first argument.
#include <string>
#include <vector>

#include "inspect/inspect.h"
#include "net/output.h"

namespace {

struct Mode {
    const char* name;
    int (*run)(const std::vector<std::string>& args);
};

// Adding a mode is adding its entry here and its line to the usage.
const Mode kModes[] = {
    {"listing", RunListing},
    {"dot", RunDot},
    {"trace", RunTrace},
};

const char* const kUsage[] = {
    "usage: petrinet-inspect listing|dot|trace",
    "Reads petrinet1.txt in the current directory as petrinet does, then writes:",
    "  listing  the compiled code of every place and transition",
    "  dot      a Graphviz DOT picture of the net (render it with dot -Tpng)",
    "  trace    the simulation with every firing and the marking after every round",
};

}  // namespace

int RunInspector(int argc, const char* const* argv) {
    const std::string name = argc > 1 ? argv[1] : "";
    std::vector<std::string> args;
    for (int i = 2; i < argc; ++i) args.emplace_back(argv[i]);
    for (const Mode& mode : kModes)
        if (name == mode.name) return mode.run(args);
    for (const char* line : kUsage) WriteLine(line);
    return 2;
}
