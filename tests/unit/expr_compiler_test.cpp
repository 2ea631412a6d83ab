/*
 * Compiles guard texts against the small net of InscriptionTest and compares the outcome exactly.
 * One table pairs accepted texts with their full instruction listing, a second pairs rejected
 * texts with the single line the compiler writes, and the last test runs the compiled code.
 * Variable operands are the ids given by the declaration order in the fixture's set-up, so
 * reordering those declarations changes the expected listings.
 */
#include <string>
#include <vector>

#include "tests/unit/inscription.h"

namespace {

// Jump targets are absolute indexes into the same listing. In x && y || z && 1 the AND at 1 jumps
// to 3, because a false left side must still meet the OR there, while the OR jumps to 7, one past
// the last instruction at 6. Adding an instruction to an expected listing therefore means
// renumbering the jumps across it too.
struct ListingCase {
    std::string text;
    // Lines without their line ends. Operands print as unsigned 32-bit numbers, so the folded -5
    // reads 4294967296 - 5 = 4294967291. Only the sign is folded into a constant: -2 * 3 still
    // emits both constants and a MUL.
    std::vector<std::string> listing;
};

// Variable ids: x 0, y 1, z 2, col 3, p 4, q 5, r 6.
const std::vector<ListingCase> kListings = {
    // precedence and associativity
    {"x + y * z", {" 0: LOD  0 0", " 1: LOD  1 0", " 2: LOD  2 0", " 3: MUL  0 0", " 4: ADD  0 0"}},
    {"(x + y) * z", {" 0: LOD  0 0", " 1: LOD  1 0", " 2: ADD  0 0", " 3: LOD  2 0", " 4: MUL  0 0"}},
    {"x - y - z", {" 0: LOD  0 0", " 1: LOD  1 0", " 2: SUB  0 0", " 3: LOD  2 0", " 4: SUB  0 0"}},
    {"x & y == z", {" 0: LOD  0 0", " 1: LOD  1 0", " 2: BAND 0 0", " 3: LOD  2 0", " 4: EQ   0 0"}},
    {"x + y << 2", {" 0: LOD  0 0", " 1: LOD  1 0", " 2: ADD  0 0", " 3: LODC 0 2", " 4: LEFT 0 0"}},
    {"x < y < z", {" 0: LOD  0 0", " 1: LOD  1 0", " 2: LT   0 0", " 3: LOD  2 0", " 4: LT   0 0"}},
    {"x == y + 1 && z",
     {" 0: LOD  0 0", " 1: LOD  1 0", " 2: LODC 0 1", " 3: ADD  0 0", " 4: EQ   0 0", " 5: AND  7 0",
      " 6: LOD  2 0"}},
    // every operator of the three binary levels
    {"x > 1 >= 2 <= 3 != 4 == 5 < 6",
     {" 0: LOD  0 0", " 1: LODC 0 1", " 2: GT   0 0", " 3: LODC 0 2", " 4: NLT  0 0", " 5: LODC 0 3",
      " 6: NGT  0 0", " 7: LODC 0 4", " 8: NEQ  0 0", " 9: LODC 0 5", "10: EQ   0 0", "11: LODC 0 6",
      "12: LT   0 0"}},
    {"x + 1 - 2 << 3 >> 4 & 5 | 6 ^ 7",
     {" 0: LOD  0 0", " 1: LODC 0 1", " 2: ADD  0 0", " 3: LODC 0 2", " 4: SUB  0 0", " 5: LODC 0 3",
      " 6: LEFT 0 0", " 7: LODC 0 4", " 8: RIGHT0 0", " 9: LODC 0 5", "10: BAND 0 0", "11: LODC 0 6",
      "12: BOR  0 0", "13: LODC 0 7", "14: BXOR 0 0"}},
    {"x * 2 / 3 % 4",
     {" 0: LOD  0 0", " 1: LODC 0 2", " 2: MUL  0 0", " 3: LODC 0 3", " 4: DIV  0 0", " 5: LODC 0 4",
      " 6: MOD  0 0"}},
    // unary operators and folding
    {"-5", {" 0: LODC 0 4294967291"}},
    {"- - 5", {" 0: LODC 0 5"}},
    {"-(5)", {" 0: LODC 0 4294967291"}},
    {"-(-(1))", {" 0: LODC 0 1"}},
    {"-x", {" 0: LOD  0 0", " 1: NEG  0 0"}},
    {"-2 * 3", {" 0: LODC 0 4294967294", " 1: LODC 0 3", " 2: MUL  0 0"}},
    {"x - -1", {" 0: LOD  0 0", " 1: LODC 0 4294967295", " 2: SUB  0 0"}},
    {"-(x || 1)", {" 0: LOD  0 0", " 1: OR   3 0", " 2: LODC 0 1", " 3: NEG  0 0"}},
    {"-(x + 1)", {" 0: LOD  0 0", " 1: LODC 0 1", " 2: ADD  0 0", " 3: NEG  0 0"}},
    {"-!5", {" 0: LODC 0 5", " 1: NOT  0 0", " 2: NEG  0 0"}},
    {"-r[1]", {" 0: LODC 0 1", " 1: LODX 6 0", " 2: NEG  0 0"}},
    {"!5", {" 0: LODC 0 5", " 1: NOT  0 0"}},
    {"~x", {" 0: LOD  0 0", " 1: BNOT 0 0"}},
    {"+x", {" 0: LOD  0 0"}},
    {"+ + -3", {" 0: LODC 0 4294967293"}},
    // or/and chains: every jump gets the index behind its whole chain
    {"x < y || z", {" 0: LOD  0 0", " 1: LOD  1 0", " 2: LT   0 0", " 3: OR   5 0", " 4: LOD  2 0"}},
    {"x || y || z", {" 0: LOD  0 0", " 1: OR   5 0", " 2: LOD  1 0", " 3: OR   5 0", " 4: LOD  2 0"}},
    {"x && y && z", {" 0: LOD  0 0", " 1: AND  5 0", " 2: LOD  1 0", " 3: AND  5 0", " 4: LOD  2 0"}},
    {"x && y || z && 1",
     {" 0: LOD  0 0", " 1: AND  3 0", " 2: LOD  1 0", " 3: OR   7 0", " 4: LOD  2 0", " 5: AND  7 0",
      " 6: LODC 0 1"}},
    {"(x || y) && z", {" 0: LOD  0 0", " 1: OR   3 0", " 2: LOD  1 0", " 3: AND  5 0", " 4: LOD  2 0"}},
    {"x || (y || z) + 1",
     {" 0: LOD  0 0", " 1: OR   7 0", " 2: LOD  1 0", " 3: OR   5 0", " 4: LOD  2 0", " 5: LODC 0 1",
      " 6: ADD  0 0"}},
    // names and literals
    {"p.b", {" 0: LOD  4 1"}},
    {"p.c + q.a", {" 0: LOD  4 2", " 1: LOD  5 0", " 2: ADD  0 0"}},
    {"r[x + 1]", {" 0: LOD  0 0", " 1: LODC 0 1", " 2: ADD  0 0", " 3: LODX 6 0"}},
    {"r[(x < 2)]", {" 0: LOD  0 0", " 1: LODC 0 2", " 2: LT   0 0", " 3: LODX 6 0"}},
    {"r[r[1]] * 2", {" 0: LODC 0 1", " 1: LODX 6 0", " 2: LODX 6 0", " 3: LODC 0 2", " 4: MUL  0 0"}},
    {"col == green", {" 0: LOD  3 0", " 1: LODC 0 1", " 2: EQ   0 0"}},
    {"blue", {" 0: LODC 0 2"}},
    {"true || false", {" 0: LODC 0 1", " 1: OR   3 0", " 2: LODC 0 0"}},
    {"0x10", {" 0: LODC 0 16"}},
    {"4294967295", {" 0: LODC 0 4294967295"}},
    {"v", {" 0: LOD  9 0"}},
    // what follows a complete expression is left to the caller
    {"x > 1 y", {" 0: LOD  0 0", " 1: LODC 0 1", " 2: GT   0 0"}},
    {"x.a", {" 0: LOD  0 0"}},
    {"x[1]", {" 0: LOD  0 0"}},
    {"x )", {" 0: LOD  0 0"}},
    // an empty guard compiles to nothing
    {"", {}},
    {" \t ", {}},
};

}  // namespace

TEST_F(InscriptionTest, ExpressionsCompileToListedCode) {
    for (const ListingCase& c : kListings) {
        // Each text gets a fresh Code, so its indexes and jump targets count from 0.
        const Compiled compiled = CompileGuard(c.text);
        EXPECT_TRUE(compiled.ok) << c.text;
        EXPECT_EQ(compiled.output, "") << c.text;
        // Lines ends each entry with a line feed and turns an empty list into an empty string,
        // which is what the empty guards must yield.
        EXPECT_EQ(compiled.code.Listing(), Lines(c.listing)) << c.text;
    }
}

TEST_F(InscriptionTest, ExpressionMessages) {
    struct Case {
        std::string text;
        // The expected message without its line end. It names the lexeme where parsing stopped; at
        // the end of the input that lexeme is empty, which is why some messages start with a
        // space.
        std::string line;
    };
    // An index takes no bare comparison or chain: r[x < 2] stops at the < and asks for the
    // bracket, while r[(x < 2)] in the table above compiles.
    const std::vector<Case> cases = {
        {"(x", ") expected"},
        {"(x y", ") expected"},
        {"(x]", ") expected"},
        {"foo", "foo unexpected"},
        {"x + foo", "foo unexpected"},
        {"x +", " unexpected"},
        {"(", " unexpected"},
        {"-", " unexpected"},
        {"int", "int unexpected"},
        {"Pair", "Pair unexpected"},
        {"if", "if unexpected"},
        {"else + 1", "else unexpected"},
        {"P", "P unexpected"},
        {")", ") unexpected"},
        {"$", "$ unexpected"},
        {"x + * y", "* unexpected"},
        {"r + 1", "[ expected"},
        {"r", "[ expected"},
        {"r[1", "] expected"},
        {"r[1)", "] expected"},
        {"r[x < 2]", "] expected"},
        {"r[x || 1]", "] expected"},
        {"r[foo]", "foo unexpected"},
        {"p + 1", ". expected"},
        {"p", ". expected"},
        {"p.d", "d is not a field of Pair"},
        {"p.", " is not a field of Pair"},
        {"p.Pair", "Pair is not a field of Pair"},
        {"-foo", "foo unexpected"},
        {"!(x", ") expected"},
        {"x || p.e", "e is not a field of Pair"},
        {"x && r", "[ expected"},
    };
    for (const Case& c : cases) {
        const Compiled compiled = CompileGuard(c.text);
        EXPECT_FALSE(compiled.ok) << c.text;
        // Comparing the whole output also proves that one error writes one line, with no follow-up
        // messages from the outer levels of the expression.
        EXPECT_EQ(compiled.output, c.line + "\n") << c.text;
    }
}

// Constant folding must not turn -(x || 1) into a negation of one path only.
TEST_F(InscriptionTest, NegatedChainIsNegatedOnEveryPath) {
    // Compiles to LOD x, OR 3, LODC 1, NEG. Folding the sign into the constant at 2 would still
    // give the right result when the OR falls through, but the jump would skip it and leave a
    // plain 1, so both paths are run.
    const Compiled compiled = CompileGuard("-(x || 1)");
    ASSERT_TRUE(compiled.ok);
    EXPECT_EQ(compiled.code.Run(), 4294967295u);  // x reads 0: OR falls through
    // The same compiled code runs again: x is read from the variable table at run time, so a new
    // token is enough to switch paths.
    Give(kX)->SetValue(0, 1);
    EXPECT_EQ(compiled.code.Run(), 4294967295u);  // x is 1: OR jumps
}
