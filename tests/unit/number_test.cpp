#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "types/type.h"

namespace {

struct NumberCase {
    std::string text;
    bool ok;
    uint32_t value;  // meaningful only when ok
};

constexpr uint32_t kUntouched = 777;

void CheckTable(bool (*parse)(const std::string&, uint32_t&), const std::vector<NumberCase>& cases) {
    for (const NumberCase& c : cases) {
        uint32_t value = kUntouched;
        EXPECT_EQ(parse(c.text, value), c.ok) << "text: \"" << c.text << "\"";
        EXPECT_EQ(value, c.ok ? c.value : kUntouched) << "text: \"" << c.text << "\"";
    }
}

}  // namespace

TEST(NumberLiterals, ParseNumber) {
    CheckTable(ParseNumber, {
                                {"42", true, 42},
                                {"0", true, 0},
                                {"007", true, 7},
                                {"0x1F", true, 31},
                                {"0x1f", true, 31},
                                {"0xffffffff", true, 4294967295u},
                                {"4294967295", true, 4294967295u},
                                {"0x", false, 0},
                                {"0xg", false, 0},
                                // An upper-case X is no prefix: the decimal reading stops at it.
                                {"0X1F", true, 0},
                                {"12ab", true, 12},
                                {"1.5", true, 1},
                                {"0x1Fzz", true, 31},
                                // "%x" itself takes an optional 0x before its digits.
                                {"0x0x1F", true, 31},
                                {"ab", false, 0},
                                {"x1", false, 0},
                                {"", false, 0},
                            });
}

TEST(NumberLiterals, ParseCountIsDecimalOnly) {
    CheckTable(ParseCount, {
                               {"10", true, 10},
                               {"0", true, 0},
                               {"0x10", true, 0},
                               {"10abc", true, 10},
                               {"1.5", true, 1},
                               {"4294967295", true, 4294967295u},
                               {"n", false, 0},
                               {"]", false, 0},
                               {"", false, 0},
                           });
}

// What a number too big for 32 bits gives is the platform's business; it must
// still be read as a number, and without undefined behaviour (the sanitizer
// build runs this).
TEST(NumberLiterals, OutOfRangeValuesAreStillNumbers) {
    for (const std::string text : {"4294967296", "18446744073709551615", "18446744073709551616",
                                   "99999999999999999999999999999999", "0x100000000",
                                   "0xffffffffffffffffffffffffffffff"}) {
        uint32_t value = kUntouched;
        EXPECT_TRUE(ParseNumber(text, value)) << text;
        if (text.rfind("0x", 0) != 0) {
            value = kUntouched;
            EXPECT_TRUE(ParseCount(text, value)) << text;
        }
    }
}
