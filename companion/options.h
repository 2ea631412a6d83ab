// The command line of one mode of petrinet-inspect: its options and the net
// file, shared by every mode so that they all read their arguments alike.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The file a mode reads when it is given none, as the simulator does.
inline constexpr const char* kDefaultNetFile = "petrinet1.txt";

enum class OptionKind {
    Flag,     // no value
    Count,    // a whole number, 0 or more
    Seconds,  // a decimal number of seconds, 0 or more
    File,     // a file name, any text
    Text,     // any other text, read by the mode itself
};

struct OptionRule {
    const char* name;  // with its dashes: "--max-rounds"
    OptionKind kind;
    const char* help;  // one line of the usage
    const char* value = nullptr;  // of a Text option, what the usage calls its value ("PROP")
};

// What a mode was given: the net file and the options present.
struct ModeArgs {
    std::string path = kDefaultNetFile;
    bool pathGiven = false;  // false: path is the default
    std::vector<std::string> extra;  // the operands after the first, for a mode that takes more
    std::map<std::string, std::string, std::less<>> values;  // option to its value ("" for a flag)

    bool Has(std::string_view option) const { return values.find(option) != values.end(); }
    // The value of a Count or Seconds option; `absent` when it was not given.
    uint64_t Count(std::string_view option, uint64_t absent) const;
    double Seconds(std::string_view option, double absent) const;
    // The value of a Text option; `absent` when it was not given.
    std::string Text(std::string_view option, const std::string& absent = "") const;
};

// Reads the arguments after the mode's name: options (as "--name value" or
// "--name=value") and at most `operands` operands (the first the net file),
// in any order; "--" ends the options. False after writing the line that
// says what is wrong.
bool ParseModeArgs(const std::vector<std::string>& args, std::span<const OptionRule> options,
                   ModeArgs& parsed, size_t operands = 1);

// The limits of the modes that simulate (run, trace).
extern const std::span<const OptionRule> kLimitOptions;

// How every N and S of the options is written, one line of the usage.
extern const char* const kOptionNumberRule;

// The usage lines of a mode's options, indented for the mode table.
std::vector<std::string> OptionUsage(std::span<const OptionRule> options);
