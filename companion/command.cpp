// The command line of petrinet-inspect: picks the mode by its first argument.
#include <span>
#include <string>
#include <vector>

#include "companion/modes.h"
#include "companion/options.h"
#include "net/output.h"
#include "net/stop.h"

#ifndef PETRI_VERSION
// Stands in when the build defines no version. Any definition must be a string literal, because
// Run joins it to the text before it at compile time.
#define PETRI_VERSION "unknown"
#endif

namespace {

// A table like this serves twice: Run hands it to ParseModeArgs to read the arguments, and
// WriteUsage hands it to OptionUsage for the help lines. An option added here is therefore
// accepted and documented together, but the mode's own code must still look it up by the same
// spelling.
const OptionRule kCheckOptions[] = {
    {"--strict", OptionKind::Flag, "exit with status 1 on warnings too"},
};

// The search's options that explore and mcc share.
const OptionRule kThreadsOption = {"--threads", OptionKind::Count, "search with N threads (default: one per core)"};
// Copied by value into the tables of explore and mcc, so it has to be defined above both of them.
const OptionRule kMaxSecondsOption = {"--max-seconds", OptionKind::Seconds, "stop the search once S seconds have passed"};

// RunExplore reads these by name through Has, Count, Seconds and Text, so a renamed option must
// change there too. The defaults in the help are only text: the 1 of --show and the 1 of --seed
// are given again as fallbacks in TakeOptions, and both places must agree. Which options exclude
// each other is decided there as well, not by this table.
const OptionRule kExploreOptions[] = {
    {"--max-states", OptionKind::Count, "stop after N states (default 10000000)"},
    kMaxSecondsOption,
    kThreadsOption,
    {"--show", OptionKind::Count, "print up to N terminal states, each with a shortest path (default 1)"},
    {"--dot", OptionKind::Flag, "the graph in Graphviz DOT instead of the report (up to 2000 states)"},
    {"--compact", OptionKind::Flag, "keep 64-bit hashes of the states instead of the states"},
    {"--graph", OptionKind::Flag, "keep the arcs: components, home states, live transitions, most of each value"},
    {"--no-time", OptionKind::Flag, "leave out the lines that differ from run to run"},
    {"--walk", OptionKind::Count, "one random run of up to N steps instead of the search"},
    {"--seed", OptionKind::Count, "the walk's seed (default 1): the same seed, the same run"},
    {"--always", OptionKind::Text, "check that PROP holds in every reachable marking", "PROP"},
    {"--find", OptionKind::Text, "look for a reachable marking where PROP holds", "PROP"},
    {"--bound", OptionKind::Text, "the least and the most value of EXPR over the markings", "EXPR"},
    {"--ltl", OptionKind::Text, "check that every path satisfies the temporal FORMULA (one thread)", "FORMULA"},
    {"--ltl-automaton", OptionKind::Flag, "print the automaton of the LTL properties' violations, explore nothing"},
    {"--ctl", OptionKind::Text, "check the branching-time FORMULA (AG EF p, A [p U q], ...) in the initial marking", "FORMULA"},
    {"--properties", OptionKind::File, "check the properties of FILE, one a line, in one search"},
    {"--accept", OptionKind::Text, "a terminal marking where PROP holds is a proper end", "PROP"},
};

// Reuses the two shared rules but words --max-states anew, since a limit here leaves formulas
// unanswered. RunMcc falls back to 0 for that option, not to explore's default.
const OptionRule kMccOptions[] = {
    kThreadsOption,
    {"--max-states", OptionKind::Count, "stop after N states: what is not answered then cannot be computed"},
    kMaxSecondsOption,
    {"--show-formulas", OptionKind::Flag, "each formula's translation into the property language first"},
};

// RunImport finds this one directly in args.values under the same spelling, and writes the names
// file before it prints the net.
const OptionRule kImportOptions[] = {
    {"--names", OptionKind::File, "write each name that differs from its PNML id, with the id, to FILE"},
};

// The entries of kModes fill these members by position, so their order matters. A new member
// belongs at the end with a default, as operands has, or every entry must change.
struct Mode {
    const char* name;
    // What it returns becomes the result of Run unchanged, so it must keep to the meanings in
    // kExitStatuses.
    int (*run)(const ModeArgs& args);
    const char* summary;  // one line of the usage
    // Only a view of one of the tables above, which live as long as the program. An empty one,
    // written {}, means the mode has no options of its own.
    std::span<const OptionRule> options;
    // Only mcc sets it, to 2: its DIR arrives as args.path and its EXAMINATION as args.extra[0].
    size_t operands = 1;  // the net file, or what the mode takes instead
};

// Adding a mode is adding its entry here; the usage is made from this table.
const Mode kModes[] = {
    {"listing", RunListing, "the compiled code of every place and transition", {}},
    {"dot", RunDot, "a Graphviz DOT picture of the net (render it with dot -Tpng)", {}},
    {"trace", RunTrace, "the simulation with every firing, the marking after every round, a summary",
     kLimitOptions},
    {"check", RunCheck, "the net's errors and warnings as file:line: messages", kCheckOptions},
    {"run", RunRun, "the simulation as petrinet runs it, never waiting for input", kLimitOptions},
    {"explore", RunExplore, "every reachable marking: counts, bounds, dead ends, paths", kExploreOptions},
    {"import", RunImport, "a PNML file (model.pnml when none is given) as a net file of this language",
     kImportOptions},
    {"pnml", RunPnml, "the net as a PNML document (place/transition or symmetric net)", {}},
    {"mcc", RunMcc, "the contest's answers: mcc DIR EXAMINATION, DIR an instance folder", kMccOptions, 2},
};

// One table of exit statuses for every mode, written in the usage and the README.
const char* const kExitStatuses[] = {
    "Exit status:",
    "  0  done; for run and trace: the simulation reached a dead marking; for explore:",
    "     the search was complete, or the walk reached a terminal marking; with",
    "     properties: every one holds (--always, --ltl, --ctl) or was found (--find)",
    "  1  the net does not load or assemble (check: or has warnings, with --strict),",
    "     or standard output cannot be written",
    "  2  no mode, an unknown mode or option, or a bad option value",
    "  3  stopped by a limit before the end: --max-rounds, --max-firings, --max-seconds,",
    "     --max-states, the states --dot can draw, the steps of --walk; Ctrl-C (SIGINT)",
    "     or SIGTERM during explore; or out of memory; with properties: one of them",
    "     was not answered before the search stopped",
    "  4  explore: a property is violated (--always, --ltl, --ctl) or not found (--find)",
};

// Goes to the same output as the results, both when help is asked for and after a missing or
// unknown mode; the caller chooses the status.
void WriteUsage() {
    WriteLine("usage: petrinet-inspect MODE [OPTION...] [NET-FILE]");
    WriteLine("       petrinet-inspect --help | --version");
    WriteLine("Reads NET-FILE (petrinet1.txt in the current directory when none is given)");
    WriteLine("as petrinet does, with the same messages, then by MODE writes:");
    for (const Mode& mode : kModes) {
        std::string line = "  ";
        line += mode.name;
        // Starts every summary in the same column: "  dot" has 5 characters and gets 6 blanks.
        // resize also cuts, so a mode name of more than 9 characters would lose its end, and one
        // of exactly 9 would touch its summary.
        line.resize(11, ' ');
        line += mode.summary;
        WriteLine(line);
        for (const std::string& option : OptionUsage(mode.options)) WriteLine(option);
    }
    WriteLine(kOptionNumberRule);
    for (const char* line : kExitStatuses) WriteLine(line);
}

// Settles the request in a fixed order: version, help, a known mode, then the complaint. Nothing
// is loaded before a mode's own function is called.
int Run(int argc, const char* const* argv) {
    // Without arguments the name stays empty, matches no mode, and leads to the "no mode given"
    // message below.
    const std::string name = argc > 1 ? argv[1] : "";
    std::vector<std::string> args;
    for (int i = 2; i < argc; ++i) args.emplace_back(argv[i]);
    if (name == "--version") {
        WriteLine("petrinet-inspect " PETRI_VERSION);
        return 0;
    }
    // Help may stand in place of the mode or after it. It is looked for before the mode is, so
    // "explore --help" loads no net, and even an unknown mode followed by --help gets the usage
    // and status 0.
    bool help = name == "--help" || name == "-h";
    for (const std::string& arg : args) {
        if (arg == "--") break;  // what follows is a file name, whatever it looks like
        if (arg == "--help" || arg == "-h") help = true;
    }
    if (help) {
        WriteUsage();
        return 0;
    }
    for (const Mode& mode : kModes) {
        if (name != mode.name) continue;
        ModeArgs parsed;
        // Arguments that do not parse end with status 2 before the mode runs, so a mode sees only
        // a filled ModeArgs.
        if (!ParseModeArgs(args, mode.options, parsed, mode.operands)) return 2;
        return mode.run(parsed);
    }
    if (name.empty())
        WriteLine("petrinet-inspect: no mode given");
    else
        WriteLine("petrinet-inspect: unknown mode " + name);
    WriteUsage();
    return 2;
}

}  // namespace

// Both numbers are statuses from kExitStatuses. The lambda refers to argc and argv of this call,
// so it must run before this function returns.
int RunInspector(int argc, const char* const* argv) {
    return RunStoppable("petrinet-inspect", StopStatus{3, 1}, [&] { return Run(argc, argv); });
}
