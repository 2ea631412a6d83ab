/*
 * Compiles guards, statements and output tags made deep by repeating a short text, and checks that
 * reasonable nesting works while excessive nesting is refused with one message. Repeat builds the
 * text, the fixture's helpers compile it, and accepted code is run, with the variables bound in
 * g_tokens carrying values in and out. The last test climbs to the compiler's own limit and there
 * checks the stack need of the code and that its fused form computes the same. Bindings outlive a
 * run, so they are released wherever the next run must start afresh.
 */
#include <string>
#include <vector>

#include "tests/unit/inscription.h"

namespace {

std::string Repeat(const std::string& text, size_t count) {
    std::string result;
    result.reserve(text.size() * count);
    for (size_t i = 0; i < count; ++i) result += text;
    return result;
}

}  // namespace

class NestingTest : public InscriptionTest {
protected:
    // The whole output is compared, so a compiler that repeated its complaint while unwinding each
    // level would fail. The label is passed in because the text itself may be megabytes long.
    static void ExpectTooDeep(const Compiled& compiled, const std::string& what) {
        EXPECT_FALSE(compiled.ok) << what;
        EXPECT_EQ(compiled.output, "nesting too deep\n") << what;
    }
};

TEST_F(NestingTest, AcceptsTwoHundredLevelsOfEachKind) {
    const size_t n = 200;
    // The guards and the if chains below rely on x being non-zero.
    Give(kX)->SetValue(0, 5);

    Compiled parens = CompileGuard(Repeat("(", n) + "x" + Repeat(")", n));
    ASSERT_TRUE(parens.ok) << parens.output;
    EXPECT_EQ(parens.code.Run(), 5u);

    Compiled minus = CompileGuard(Repeat("-", n) + "5");
    ASSERT_TRUE(minus.ok) << minus.output;
    // An even number of minus signs cancels out, and the listing shows that the constant was
    // folded to a single load.
    EXPECT_EQ(minus.code.Listing(), " 0: LODC 0 5\n");

    // Four operators a copy, so n / 4 copies make the same 200 levels.
    Compiled mixed = CompileGuard(Repeat("!~-+", n / 4) + "x");
    ASSERT_TRUE(mixed.ok) << mixed.output;
    EXPECT_EQ(mixed.code.Run(), 0u);  // ~-w is w - 1: non-zero for w = 5 and w = 0, so ! gives 0

    Compiled nots = CompileGuard(Repeat("!", n) + "x");
    ASSERT_TRUE(nots.ok) << nots.output;
    // x = 5 gives 0 after one ! and 1 after two; 200 is even, so the result is 1.
    EXPECT_EQ(nots.code.Run(), 1u);

    // r[0] = 1, r[1] = 2, r[2] = 3, r[3] = 0: each lookup steps on by one.
    Token* row = Give(kR);
    for (uint32_t i = 0; i < 4; ++i) row->SetValue(i, (i + 1) % 4);
    Compiled brackets = CompileGuard(Repeat("r[", n) + "1" + Repeat("]", n));
    ASSERT_TRUE(brackets.ok) << brackets.output;
    // The innermost index is 1 and each of the 200 lookups adds 1 modulo 4, which gives 201 % 4 =
    // 1.
    EXPECT_EQ(brackets.code.Run(), (1 + n) % 4);

    Compiled blocks = CompileStatements(Repeat("{", n) + "y = 1;" + Repeat("}", n));
    ASSERT_TRUE(blocks.ok) << blocks.output;
    blocks.code.Run();
    EXPECT_EQ(Word(g_tokens[kY]), 1u);

    Compiled ifs = CompileStatements(Repeat("if (x) ", n) + "y = 2;");
    ASSERT_TRUE(ifs.ok) << ifs.output;
    ifs.code.Run();
    EXPECT_EQ(Word(g_tokens[kY]), 2u);

    // x is 5, so every condition is false and control passes down through all the else branches to
    // the assignment.
    Compiled elses = CompileStatements(Repeat("if (x == 0) ; else ", n) + "y = 3;");
    ASSERT_TRUE(elses.ok) << elses.output;
    elses.code.Run();
    EXPECT_EQ(Word(g_tokens[kY]), 3u);
}

// Most of these texts are never closed. The depth must be refused before the end is reached, or
// the complaint would be about a missing bracket instead.
TEST_F(NestingTest, AMillionLevelsFailWithOneLine) {
    const size_t n = 1000000;
    for (const char* opener : {"(", "-", "!", "~", "+", "r["})
        ExpectTooDeep(CompileGuard(Repeat(opener, n) + "1"), opener);
    ExpectTooDeep(CompileGuard(Repeat("(1 + ", n)), "(1 + ");
    ExpectTooDeep(CompileGuard("x || " + Repeat("(", n)), "x || (");
    for (const char* opener : {"{", "if (1) ", "if (0) ; else ", "{ x = 1; "})
        ExpectTooDeep(CompileStatements(Repeat(opener, n)), opener);
    ExpectTooDeep(CompileStatements("x = " + Repeat("(", n)), "x = (");
    ExpectTooDeep(CompileStatements("r[" + Repeat("(", n)), "r[(");
    ExpectTooDeep(CompileStatements("if (" + Repeat("-", n)), "if (-");
    // An output tag has an expression before its statements, so the nesting starts after "x; ".
    ExpectTooDeep(CompileOutputTag(kIntPlace, "x; " + Repeat("{", n)), "output tag");

    // The failure leaves nothing behind: the full depth is there again.
    Compiled again = CompileGuard(Repeat("(", 200) + "1" + Repeat(")", 200));
    EXPECT_TRUE(again.ok) << again.output;
}

// The deepest expression each compiler accepts, in the shapes that keep the
// most words waiting per level, still fits the stack and computes right.
TEST_F(NestingTest, AcceptedCodeFitsTheStack) {
    struct Shape {
        std::string prefix;
        std::string level;  // a unit of nesting and the words it leaves waiting
        size_t levels;      // of nesting in one unit
        std::string close;
        std::string suffix;
        int32_t variable;   // whose element `index` the statement sets; -1 for a guard
        uint32_t index;
        uint32_t value;     // of that element, or of the guard
    };
    // Each level reproduces the value 1, so the result does not depend on the depth reached: 1 < 1
    // + 1 * (1) is 1 < 2, and 1 > 1 + 1 * -(1) is 1 > 0. The r[ shape counts on elements of r
    // reading as 0, giving 1 + 1 * 0. In the sixth shape the index is 1 + 1 * 1 = 2 and the value
    // also 2.
    const std::vector<Shape> shapes = {
        {"", "1 < 1 + 1 * (", 1, ")", "", -1, 0, 1},
        {"", "1 > 1 + 1 * -(", 2, ")", "", -1, 0, 1},
        {"", "1 + 1 * r[", 1, "]", "", -1, 0, 1},
        {"x = ", "1 < 1 + 1 * (", 1, ")", ";", kX, 0, 1},
        {"r[1] = 1 + 1 * (", "1 < 1 + 1 * (", 1, ")", ");", kR, 1, 2},
        {"r[1 + 1 * (", "1 < 1 + 1 * (", 1, ")", ")] = 1 + 1 * (1 < 1 + 1 * (1));", kR, 2, 2},
        {"if (1 < 1 + 1 * (", "1 < 1 + 1 * (", 1, ")", ")) y = 1;", kY, 0, 1},
    };
    for (const Shape& shape : shapes) {
        const std::string what = shape.prefix + shape.level;
        // Raise the depth until the compiler refuses it.
        size_t depth = 0;
        Compiled deepest;
        // The upper bound ends the loop even if nothing is ever refused; the check that depth
        // stays below 1999 then reports it.
        for (size_t n = 1; n < 2000; ++n) {
            const std::string text =
                shape.prefix + Repeat(shape.level, n) + "1" + Repeat(shape.close, n) + shape.suffix;
            Compiled compiled = shape.variable < 0 ? CompileGuard(text) : CompileStatements(text);
            if (!compiled.ok) {
                EXPECT_EQ(compiled.output, "nesting too deep\n") << what << " at " << n;
                break;
            }
            depth = n;
            deepest = std::move(compiled);
        }
        // Counted in levels, not units, since a unit such as "1 > 1 + 1 * -(" nests twice.
        EXPECT_GE(depth * shape.levels, 200u) << what;
        EXPECT_LT(depth, 1999u) << what;
        const StackBounds bounds = CheckStack(deepest.code);
        EXPECT_EQ(bounds.m_fault, StackFault::NONE) << what;
        const int words = bounds.m_deepest;
        EXPECT_LE(words, 999) << what;
        EXPECT_GE(words, static_cast<int>(2 * depth)) << what;  // the shape does fill the stack
        const uint32_t result = deepest.code.Run();
        // Without this the fused run would find the variables the plain run had set, and could
        // pass on values it never computed.
        ReleaseBindings();
        ASSERT_TRUE(deepest.code.Fuse()) << what;
        EXPECT_EQ(deepest.code.RunFused(), result) << what;
        if (shape.variable < 0) {
            EXPECT_EQ(result, shape.value) << what;
        } else {
            // The bindings were released after the plain run, so this token and its value come
            // from the fused code.
            ASSERT_NE(g_tokens[shape.variable], nullptr) << what;
            EXPECT_EQ(Word(g_tokens[shape.variable], shape.index), shape.value) << what;
        }
        ReleaseBindings();
    }
}
