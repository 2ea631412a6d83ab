// Option and net-file parsing for the modes of petrinet-inspect.
#include "companion/options.h"

#include <cmath>
#include <cstdlib>

#include "net/output.h"

namespace {

const OptionRule kLimits[] = {
    {"--max-rounds", OptionKind::Count, "stop before round N (the rounds are 0 to N-1)"},
    {"--max-firings", OptionKind::Count, "stop before the firing after the Nth"},
    {"--max-seconds", OptionKind::Seconds, "stop once S seconds have passed"},
};

// Every number of an option is read by one rule (OptionNumberRule): decimal
// digits, for seconds with at most one "." among them; no sign, exponent,
// hex, inf or nan, which strtod and the like would take.
enum class NumberFault { NONE, SYNTAX, TOO_LARGE };

// Reads the digits in two passes, the first for syntax and the second for the number. After SYNTAX
// `value` is untouched, but after TOO_LARGE it holds the digits taken so far, so a caller must not
// use it unless NONE came back.
NumberFault ParseCount(const std::string& text, uint64_t& value) {
    if (text.empty()) return NumberFault::SYNTAX;
    // The whole text is checked before any arithmetic, so a text that is both overlong and
    // malformed, such as thirty digits and an x, counts as SYNTAX and not as TOO_LARGE.
    for (char c : text)
        if (c < '0' || c > '9') return NumberFault::SYNTAX;
    value = 0;
    for (char c : text) {
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, because unsigned arithmetic would wrap silently. With `value`
        // at 1844674407370955161, a next digit 5 passes and gives exactly UINT64_MAX, while a 6
        // lowers the bound to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) return NumberFault::TOO_LARGE;
        value = value * 10 + digit;
    }
    return NumberFault::NONE;
}

NumberFault ParseSeconds(const std::string& text, double& value) {
    size_t digits = 0;
    size_t points = 0;
    for (char c : text) {
        if (c == '.')
            ++points;
        else if (c >= '0' && c <= '9')
            ++digits;
        else
            return NumberFault::SYNTAX;
    }
    // Empty text and a lone "." have no digit and fail here, as does "1.2.3" with its two points;
    // ".5" and "5." both pass.
    if (digits == 0 || points > 1) return NumberFault::SYNTAX;
    // The text is plain decimal now, so strtod reads it as written; a value
    // too small for a double comes out as 0 or near it, which is right.
    value = std::strtod(text.c_str(), nullptr);
    // strtod answers infinity for a number beyond the range of a double, for instance 400 nines in
    // a row.
    return std::isfinite(value) ? NumberFault::NONE : NumberFault::TOO_LARGE;
}

// Only judges the text: the parsed number is dropped, and ModeArgs::Count and ModeArgs::Seconds
// parse the stored text again when a mode asks for it.
NumberFault ValueFault(OptionKind kind, const std::string& text) {
    uint64_t count = 0;
    double seconds = 0;
    switch (kind) {
    case OptionKind::Flag:
    case OptionKind::File:
    case OptionKind::Text: return NumberFault::NONE;
    case OptionKind::Count: return ParseCount(text, count);
    case OptionKind::Seconds: return ParseSeconds(text, seconds);
    }
    return NumberFault::SYNTAX;
}

// Always returns false, so that ParseModeArgs can write its message and fail in one return
// statement.
bool Problem(const std::string& text) {
    WriteLine("petrinet-inspect: " + text + " (petrinet-inspect --help lists the modes and options)");
    return false;
}

}  // namespace

const std::span<const OptionRule> kLimitOptions(kLimits);

const char* const kOptionNumberRule =
    "N is decimal digits, S the same with at most one . (2, 0.5, .5); no sign, exponent or hex";

uint64_t ModeArgs::Count(std::string_view option, uint64_t absent) const {
    auto it = values.find(option);
    uint64_t value = absent;
    // A failed parse may have left part of a number in `value`, hence the reset to `absent`.
    if (it != values.end() && ParseCount(it->second, value) != NumberFault::NONE) value = absent;
    return value;
}

double ModeArgs::Seconds(std::string_view option, double absent) const {
    auto it = values.find(option);
    double value = absent;
    if (it != values.end() && ParseSeconds(it->second, value) != NumberFault::NONE) value = absent;
    return value;
}

std::string ModeArgs::Text(std::string_view option, const std::string& absent) const {
    auto it = values.find(option);
    return it != values.end() ? it->second : absent;
}

// Stops at the first fault, leaving in `parsed` whatever was read before it, so the caller should
// use `parsed` only after true.
bool ParseModeArgs(const std::vector<std::string>& args, std::span<const OptionRule> options,
                   ModeArgs& parsed, size_t operands) {
    bool pathGiven = false;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and an empty argument are too short to be options and count as operands, as
        // does everything after "--", a second "--" included.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            // The path counts as one operand. With `operands` 2, the second goes to `extra` (0 + 1
            // < 2) and the third is refused (1 + 1 is not below 2); with 1, `extra` stays empty.
            if (pathGiven && parsed.extra.size() + 1 < operands) {
                parsed.extra.push_back(arg);
                continue;
            }
            if (pathGiven && operands > 1) return Problem("more than " + std::to_string(operands) + " operands: " + arg);
            if (pathGiven) return Problem("more than one net file: " + parsed.path + " and " + arg);
            parsed.path = arg;
            pathGiven = true;
            parsed.pathGiven = true;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const size_t equals = arg.find('=');
        // Without a "=", `equals` is npos and the name is the whole argument. Only the first "="
        // splits, so a value may contain more of them.
        const std::string name = arg.substr(0, equals);
        const OptionRule* rule = nullptr;
        for (const OptionRule& option : options)
            if (name == option.name) rule = &option;
        if (rule == nullptr) return Problem("unknown option " + name);
        std::string value;
        if (rule->kind == OptionKind::Flag) {
            if (equals != std::string::npos) return Problem(name + " takes no value");
        } else if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is taken whatever it looks like, even with leading dashes:
            // "--max-rounds --max-seconds" fails as a bad count. Advancing `i` keeps the value
            // from being read again as an operand or option.
            value = args[++i];
        } else {
            return Problem(name + " needs a value");
        }
        switch (ValueFault(rule->kind, value)) {
        case NumberFault::NONE: break;
        case NumberFault::SYNTAX:
            return Problem(name + " " + value + ": " +
                           (rule->kind == OptionKind::Count ? "a whole number expected"
                                                            : "a number of seconds expected"));
        case NumberFault::TOO_LARGE:
            return Problem(name + " " + value + ": too large" +
                           (rule->kind == OptionKind::Count ? " (at most " + std::to_string(UINT64_MAX) + ")"
                                                            : ""));
        }
        // A repeated option overwrites its earlier value, so the last one wins. A flag is stored
        // with an empty value, which is enough for Has to find it.
        parsed.values[name] = value;
    }
    return true;
}

std::vector<std::string> OptionUsage(std::span<const OptionRule> options) {
    std::vector<std::string> lines;
    for (const OptionRule& option : options) {
        std::string line = "             ";
        line += option.name;
        if (option.kind == OptionKind::Count) line += " N";
        if (option.kind == OptionKind::Seconds) line += " S";
        if (option.kind == OptionKind::File) line += " FILE";
        if (option.kind == OptionKind::Text) line += std::string(" ") + (option.value != nullptr ? option.value : "TEXT");
        // Pads to column 32 so that the help texts line up; a line already that long gets two
        // spaces instead, so its help never touches the option.
        if (line.size() < 32) line.resize(32, ' ');
        else line += "  ";
        line += option.help;
        lines.push_back(line);
    }
    return lines;
}
