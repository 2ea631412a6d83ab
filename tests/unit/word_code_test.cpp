// Code on words against the machine (code/vm.cpp): the same value for every
// expression at the edges of the words, however Compile folds constants and
// fuses instructions; and the fusing itself, counted in the instructions Run
// steps through.
#include <string>
#include <vector>

#include "explore/word_code.h"
#include "tests/unit/inscription.h"

namespace {

// Words at the edges of what the operators do: 0, 1, around the constants
// of the cases, the signed and unsigned ends.
const std::vector<uint32_t> kEdges = {0, 1, 2, 3, 12, 13, 14, 168, 2147483647u, 2147483648u, 4294967294u, 4294967295u};

// Sets the slots of `code` from the variables' tokens, as the explorer does.
void FillSlots(const WordCode& code, uint32_t* slots) {
    for (size_t i = 0; i < code.Slots(); ++i) {
        const Token* token = g_tokens[static_cast<size_t>(code.Variables()[i])];
        uint32_t word = 0;
        if (token != nullptr) token->GetValue(0, word);
        slots[i] = word;
    }
}

}  // namespace

TEST_F(InscriptionTest, WordCodeGivesTheMachinesValueOfEveryExpression) {
    struct Case {
        std::string text;
        size_t size;  // the instructions Run steps through
    };
    const std::vector<Case> cases = {
        // an operator with a constant, and a load
        {"x / 13", 1},
        {"x % 13", 1},
        {"x / 0", 1},
        {"x % 0", 1},
        {"x % 1", 1},
        {"x - 3", 1},
        {"x << 33", 1},
        {"x * 0", 1},
        {"x >= 2147483647", 1},
        // operators that leave the word as it is
        {"x / 1", 1},
        {"x + 0", 1},
        {"x * 1", 1},
        {"x << 32", 1},
        {"x >> 0", 1},
        {"x | 0", 1},
        // constants worked out, and moved right of a commutative operator
        {"12 * 13 + (x % 13)", 2},
        {"0 * 13 + (((x % 13) + 1) % 13)", 3},
        {"2147483647 * 2 + x", 1},
        {"-5 + x", 1},
        {"!0 + x", 1},
        {"~0 ^ x", 1},
        {"2 * (x + y)", 3},
        {"7 < y + x", 3},
        {"7 >= y + x", 3},
        {"7 > x + 0 * y", 4},
        {"7 > x + 0 * 5", 1},
        {"0 + x", 1},
        {"1 * x", 1},
        {"1 < 2 < x", 1},
        {"4294967295 / 0 == x", 1},
        {"13 == x", 1},
        // an operator with a variable, and with neither
        {"3 - x", 2},
        {"x < y", 2},
        {"x / y", 2},
        {"x % y", 2},
        {"5 - (x + 1)", 3},
        {"-x + 1", 3},
        {"~x & 15", 3},
        {"(x + 4294967295) / 3", 2},
        {"(x / 13 + 12) % 13 == y / 13", 5},
        {"x > 5 == (y < 2)", 3},
        // jumps: nothing fused into an instruction a jump reaches from before it
        {"x != 0 && y == 3", 3},
        {"(x == 1 || y) + 2", 4},
        {"(x && 0) + 5", 4},
        {"x / 13 == 0 && y == 12 * 13 + (x % 13) && (x % 13) != (y % 13)", 11},
    };
    Token* x = Give(kX);
    Token* y = Give(kY);
    for (const Case& c : cases) {
        const Compiled compiled = CompileGuard(c.text);
        ASSERT_TRUE(compiled.ok) << c.text;
        WordCode code;
        ASSERT_TRUE(code.Compile(compiled.code, {})) << c.text;
        EXPECT_EQ(code.Size(), c.size) << c.text;
        std::vector<uint32_t> slots(code.Slots());
        std::vector<uint64_t> added;
        for (const uint32_t a : kEdges) {
            for (const uint32_t b : kEdges) {
                x->SetValue(0, a);
                y->SetValue(0, b);
                FillSlots(code, slots.data());
                EXPECT_EQ(code.Run(slots.data(), added), compiled.code.Run()) << c.text << " at x = " << a << ", y = " << b;
            }
        }
        EXPECT_TRUE(added.empty()) << c.text;
        if (HasFailure()) break;
    }
    ReleaseBindings();
}

// Stores fold as expressions do; the word stored is the machine's.
TEST_F(InscriptionTest, WordCodeStoresTheMachinesWords) {
    const std::vector<std::string> cases = {
        "z = 0 * 13 + (((x % 13) + 1) % 13);",
        "z = (x / 13) * 13 + (y % 13);",
        "z = 3 - x / 0; y = z * 1 + 0;",
        "z = x; z = z + 4294967295 + y / y;",
    };
    for (const std::string& text : cases) {
        const Compiled compiled = CompileStatements(text);
        ASSERT_TRUE(compiled.ok) << text << compiled.output;
        WordCode code;
        ASSERT_TRUE(code.Compile(compiled.code, {})) << text;
        std::vector<uint32_t> slots(code.Slots());
        std::vector<uint64_t> added;
        for (const uint32_t a : kEdges) {
            for (const uint32_t b : kEdges) {
                ReleaseBindings();
                Give(kX)->SetValue(0, a);
                Give(kY)->SetValue(0, b);
                FillSlots(code, slots.data());
                code.Run(slots.data(), added);
                compiled.code.Run();
                for (size_t i = 0; i < code.Slots(); ++i) {
                    const int32_t v = code.Variables()[i];
                    ASSERT_NE(g_tokens[static_cast<size_t>(v)], nullptr) << text;
                    EXPECT_EQ(slots[i], Word(g_tokens[static_cast<size_t>(v)])) << text << " at x = " << a << ", y = " << b;
                }
            }
        }
        if (HasFailure()) break;
    }
    ReleaseBindings();
}
