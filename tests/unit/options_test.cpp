// The numbers of the inspector's options: one rule for every option, plain
// decimal only, and a value too large to hold refused with its option's name.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "companion/options.h"
#include "net/output.h"

namespace {

// Parse hands this table to ParseModeArgs for each case, and the kind beside the name selects the
// number format: 1.5 is refused for --count but accepted for --seconds.
const OptionRule kRules[] = {
    {"--count", OptionKind::Count, ""},
    {"--seconds", OptionKind::Seconds, ""},
};

// Shared by Sink, which fills it, and Parse, which empties it before each run and reads it
// afterwards.
std::vector<std::string> g_lines;
// Stores a copy, since the characters behind a string_view need not outlive the call.
void Sink(std::string_view text) { g_lines.emplace_back(text); }

// The option's value as read, or the line that refused it.
struct Parsed {
    bool ok = false;
    ModeArgs args;
    std::string problem;
};

// Runs one option and value through ParseModeArgs with the line output redirected to Sink for just
// that call. Clearing g_lines first keeps an earlier case's refusal out of this result.
Parsed Parse(const std::string& option, const std::string& value) {
    Parsed parsed;
    g_lines.clear();
    g_lineSink = Sink;
    parsed.ok = ParseModeArgs({option, value}, kRules, parsed.args);
    g_lineSink = nullptr;
    // Only the first line is kept; with no output, problem stays empty.
    if (!g_lines.empty()) parsed.problem = g_lines.front();
    return parsed;
}

}  // namespace

TEST(OptionNumbers, CountsAreDecimalDigits) {
    struct Case {
        const char* text;
        bool ok;
        uint64_t value;
    };
    const Case cases[] = {
        {"0", true, 0},
        {"16", true, 16},
        {"007", true, 7},
        {"18446744073709551615", true, UINT64_MAX},
        // Leading zeros do not make a number too long.
        {"000000000000000000000000042", true, 42},
        {"0x10", false, 0},
        {"1e3", false, 0},
        {"+5", false, 0},
        {"-1", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"1.5", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        const Parsed parsed = Parse("--count", c.text);
        // Fatal on a mismatch, because the branch below picks its check by c.ok.
        ASSERT_EQ(parsed.ok, c.ok) << c.text;
        if (c.ok) {
            // No accepted case expects 1, so getting the second argument back instead of the
            // parsed number would fail here.
            EXPECT_EQ(parsed.args.Count("--count", 1), c.value) << c.text;
        } else {
            // Matches only part of the line; an empty value leaves "--count : a whole number
            // expected".
            EXPECT_NE(parsed.problem.find(std::string("--count ") + c.text + ": a whole number expected"),
                      std::string::npos)
                << parsed.problem;
        }
    }
}

TEST(OptionNumbers, SecondsAreDecimalWithOnePoint) {
    struct Case {
        // A std::string, because one case is built at run time from 320 zeros.
        std::string text;
        bool ok;
        double value;
    };
    const std::vector<Case> cases = {
        {"0", true, 0},
        {"16", true, 16},
        {"1.5", true, 1.5},
        {".5", true, 0.5},
        {"2.", true, 2},
        // Far below what a double tells from 0: read as written, not refused.
        {"0." + std::string(320, '0') + "1", true, 0},
        {"0x10", false, 0},
        {"1e-310", false, 0},
        {"1e3", false, 0},
        {"inf", false, 0},
        {"nan", false, 0},
        {"+1", false, 0},
        {"-0", false, 0},
        {"1.2.3", false, 0},
        {".", false, 0},
        {" 1", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        const Parsed parsed = Parse("--seconds", c.text);
        ASSERT_EQ(parsed.ok, c.ok) << c.text;
        if (c.ok) {
            // The tolerance lets the tiny case, 1e-321, come back as 0 or as a subnormal, while
            // 1.5 must still match exactly.
            EXPECT_NEAR(parsed.args.Seconds("--seconds", -1), c.value, 1e-300) << c.text;
        } else {
            EXPECT_NE(parsed.problem.find("--seconds " + c.text + ": a number of seconds expected"),
                      std::string::npos)
                << parsed.problem;
        }
    }
}

TEST(OptionNumbers, TooLargeIsRefusedWithTheOptionsName) {
    // The first text is UINT64_MAX plus one, the smallest count refused for size; the last is
    // 1e400, beyond the largest double, about 1.8e308.
    const struct {
        const char* option;
        std::string text;
        const char* reason;
    } cases[] = {
        {"--count", "18446744073709551616", "too large (at most 18446744073709551615)"},
        {"--count", std::string(40, '9'), "too large (at most 18446744073709551615)"},
        {"--seconds", "1" + std::string(400, '0'), "too large"},
    };
    for (const auto& c : cases) {
        const Parsed parsed = Parse(c.option, c.text);
        EXPECT_FALSE(parsed.ok) << c.text;
        // Compares the whole line, so the program prefix and the closing help hint are fixed here
        // too.
        EXPECT_EQ(parsed.problem, std::string("petrinet-inspect: ") + c.option + " " + c.text + ": " + c.reason +
                                      " (petrinet-inspect --help lists the modes and options)");
    }
}
