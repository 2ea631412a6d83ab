/*
 * Compiles short statement texts and checks both results, the listed instructions and the printed
 * messages. Tables of cases go through CompileStatements, or through CompileOutputTag where
 * statements follow the items of an output arc, and each result carries a success flag, the output
 * and the code. The cases rely on the variables, types and places that the fixture declares, so
 * the numbers in a listing are tied to those declarations. One test drives a Code object by hand,
 * because it needs two tags in the same code before the last uses are marked.
 */
#include <string>
#include <vector>

#include "tests/unit/inscription.h"

namespace {

// A listing line is the instruction's index, its name and two operands. A constant stands in the
// second operand of LODC, a jump target in the first of JZ, JMP, OR. STO names the variable and
// then the field, so "p.b = 7;" ends in STO 4 1. STOX finds the element's index pushed before the
// value. TCPY names the target before the source.
struct ListingCase {
    std::string text;
    std::vector<std::string> listing;
};

// Variable ids: x 0, y 1, z 2, col 3, p 4, q 5, r 6, s 7, o 8, v 9.
const std::vector<ListingCase> kListings = {
    {"", {}},
    {";", {}},
    {"; ; {} { ; }", {}},
    {"x = 1;", {" 0: LODC 0 1", " 1: STO  0 0"}},
    {"x = -1;", {" 0: LODC 0 4294967295", " 1: STO  0 0"}},
    {"x = y > 1 || z;",
     {" 0: LOD  1 0", " 1: LODC 0 1", " 2: GT   0 0", " 3: OR   5 0", " 4: LOD  2 0", " 5: STO  0 0"}},
    {"col = blue;", {" 0: LODC 0 2", " 1: STO  3 0"}},
    {"v = 5;", {" 0: LODC 0 5", " 1: STO  9 0"}},
    {"r[x] = y + 1;", {" 0: LOD  0 0", " 1: LOD  1 0", " 2: LODC 0 1", " 3: ADD  0 0", " 4: STOX 6 0"}},
    {"r[0] = (x > 1);", {" 0: LODC 0 0", " 1: LOD  0 0", " 2: LODC 0 1", " 3: GT   0 0", " 4: STOX 6 0"}},
    {"r[r[1]] = r[2];", {" 0: LODC 0 1", " 1: LODX 6 0", " 2: LODC 0 2", " 3: LODX 6 0", " 4: STOX 6 0"}},
    {"p.b = 7;", {" 0: LODC 0 7", " 1: STO  4 1"}},
    {"p.c = q.c + 1;", {" 0: LOD  5 2", " 1: LODC 0 1", " 2: ADD  0 0", " 3: STO  4 2"}},
    {"p = q;", {" 0: TCPY 4 5"}},
    {"r = s;", {" 0: TCPY 6 7"}},
    {"r = r;", {" 0: TCPY 6 6"}},
    {"{ x = 1; y = 2; }", {" 0: LODC 0 1", " 1: STO  0 0", " 2: LODC 0 2", " 3: STO  1 0"}},
    {"x = 1; y = x;", {" 0: LODC 0 1", " 1: STO  0 0", " 2: LOD  0 0", " 3: STO  1 0"}},
    {"if (x) ;", {" 0: LOD  0 0", " 1: JZ   2 0"}},
    {"if (x) y = 1;", {" 0: LOD  0 0", " 1: JZ   4 0", " 2: LODC 0 1", " 3: STO  1 0"}},
    {"if (x) y = 1; else y = 2;",
     {" 0: LOD  0 0", " 1: JZ   5 0", " 2: LODC 0 1", " 3: STO  1 0", " 4: JMP  7 0", " 5: LODC 0 2",
      " 6: STO  1 0"}},
    {"if (x) { } else ;", {" 0: LOD  0 0", " 1: JZ   3 0", " 2: JMP  3 0"}},
    // the else belongs to the innermost if
    {"if (x) if (y) z = 1; else z = 2;",
     {" 0: LOD  0 0", " 1: JZ   9 0", " 2: LOD  1 0", " 3: JZ   7 0", " 4: LODC 0 1", " 5: STO  2 0",
      " 6: JMP  9 0", " 7: LODC 0 2", " 8: STO  2 0"}},
    {"if (x) { if (y) z = 1; } else z = 2;",
     {" 0: LOD  0 0", " 1: JZ   7 0", " 2: LOD  1 0", " 3: JZ   6 0", " 4: LODC 0 1", " 5: STO  2 0",
      " 6: JMP  9 0", " 7: LODC 0 2", " 8: STO  2 0"}},
    {"if (x < 1 || y) z = 1; else if (y) z = 2; else z = 3; x = 0;",
     {" 0: LOD  0 0", " 1: LODC 0 1", " 2: LT   0 0", " 3: OR   5 0", " 4: LOD  1 0", " 5: JZ   9 0",
      " 6: LODC 0 1", " 7: STO  2 0", " 8: JMP  16 0", " 9: LOD  1 0", "10: JZ   14 0", "11: LODC 0 2",
      "12: STO  2 0", "13: JMP  16 0", "14: LODC 0 3", "15: STO  2 0", "16: LODC 0 0", "17: STO  0 0"}},
};

}  // namespace

// A jump may aim one past the last instruction, which ends the run. In "if (x) y = 1; else y = 2;"
// the JZ at 1 goes to 5, where the else part begins, and the JMP at 4 skips that part to 7, the
// length of the code. In "x = y > 1 || z;" the OR jumps to the STO at 5 and leaves its word on the
// stack to be stored.
TEST_F(InscriptionTest, StatementsCompileToListedCode) {
    for (const ListingCase& c : kListings) {
        const Compiled compiled = CompileStatements(c.text);
        EXPECT_TRUE(compiled.ok) << c.text;
        EXPECT_EQ(compiled.output, "") << c.text;
        EXPECT_EQ(compiled.code.Listing(), Lines(c.listing)) << c.text;
    }
}

// A message that quotes a lexeme quotes the one at which compiling stopped, so at the end of the
// text nothing stands before " : var expected". Which sign is missed depends on the variable's
// type: "=" for a scalar, "= or [" for an array, "= or ." for a record. An element or field takes
// no bare comparison: "r[0] = x > 1;" stops at ">" with "; expected", while the same value in
// parentheses compiles.
TEST_F(InscriptionTest, StatementMessages) {
    struct Case {
        std::string text;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"{ x = 1;", "} expected"},
        {"{", "} expected"},
        {"{ { }", "} expected"},
        {"}", "} : var expected"},
        {"else x = 1;", "else : var expected"},
        {"if (x) y = 1; else", " : var expected"},
        {"if (x)", " : var expected"},
        {"if x", "( expected"},
        {"if", "( expected"},
        {"if (x ;", ") expected"},
        {"if (x y = 1;", ") expected"},
        {"if (foo) ;", "foo unexpected"},
        {"foo = 1;", "foo : var expected"},
        {"5 = 1;", "5 : var expected"},
        {"red = 1;", "red : var expected"},
        {"int = 1;", "int : var expected"},
        {"P = 1;", "P : var expected"},
        {"x 1;", "= expected"},
        {"x[0] = 1;", "= expected"},
        {"x == 1;", "= expected"},
        {"x = foo;", "foo unexpected"},
        {"x = ;", "; unexpected"},
        {"x = 1", "; expected"},
        {"x = 1 2;", "; expected"},
        {"x = (1;", ") expected"},
        {"r 1;", "= or [ expected"},
        {"r.a = 1;", "= or [ expected"},
        {"r", "= or [ expected"},
        {"r[0 = 1;", "] expected"},
        {"r[x < 1] = 1;", "] expected"},
        {"r[0] 1;", "= expected"},
        {"r[0] = x > 1;", "; expected"},
        {"r[0] = x || 1;", "; expected"},
        {"r[p] = 1;", ". expected"},
        {"p 1;", "= or . expected"},
        {"p[0] = 1;", "= or . expected"},
        {"p.d = 1;", "d is not a field of Pair"},
        {"p. = 1;", "= is not a field of Pair"},
        {"p.a 1;", "= expected"},
        {"p.a = 1 == 1;", "; expected"},
        {"p.a = r;", "[ expected"},
        {"p = x;", "x is not a var of Pair"},
        {"p = foo;", "foo is not a var of Pair"},
        {"p = Pair;", "Pair is not a var of Pair"},
        {"r = o;", "o is not a var of Row"},
        {"r = 5;", "5 is not a var of Row"},
        {"r = ;", "; is not a var of Row"},
        {"r = s", "; expected"},
        {"r = s, x = 1;", "; expected"},
    };
    for (const Case& c : cases) {
        const Compiled compiled = CompileStatements(c.text);
        EXPECT_FALSE(compiled.ok) << c.text;
        // The whole output is compared, so a second message after the first error would fail the
        // case.
        EXPECT_EQ(compiled.output, c.line + "\n") << c.text;
    }
}

// The instruction of an assignment is appended before its ";" is checked.
TEST_F(InscriptionTest, AssignmentWithoutSemicolonKeepsItsCode) {
    // The listing is the same as that of the complete "x = 1;", so a caller must look at the
    // success flag before using the code.
    const Compiled compiled = CompileStatements("x = 1");
    EXPECT_FALSE(compiled.ok);
    EXPECT_EQ(compiled.code.Listing(), Lines({" 0: LODC 0 1", " 1: STO  0 0"}));
}

// The warning goes by the target of an assignment, not by what is read: "q = p; y = x;" reads two
// bound variables and prints nothing. Storing into an element or a field counts as changing the
// whole variable. It is given once per assignment, so "x = 1; x = 2;" warns twice.
TEST_F(InscriptionTest, AssigningABoundVariableWarns) {
    // The flags have to be set before the first compile, as the warning is given while compiling.
    // The variables q and y are not marked here and serve as the silent targets.
    g_varBound[kX] = true;
    g_varBound[kP] = true;
    g_varBound[kR] = true;
    struct Case {
        std::string text;
        std::string output;
        std::vector<std::string> listing;
    };
    const std::vector<Case> cases = {
        {"x = 1;", "Warning : change value of x\n", {" 0: LODC 0 1", " 1: STO  0 0"}},
        {"r[0] = x;", "Warning : change value of r\n",
         {" 0: LODC 0 0", " 1: LOD  0 0", " 2: STOX 6 0"}},
        {"p.a = 1;", "Warning : change value of p\n", {" 0: LODC 0 1", " 1: STO  4 0"}},
        {"p = q;", "Warning : change value of p\n", {" 0: TCPY 4 5"}},
        {"q = p; y = x;", "", {" 0: TCPY 5 4", " 1: LOD  0 0", " 2: STO  1 0"}},
        {"if (x) x = 2;", "Warning : change value of x\n",
         {" 0: LOD  0 0", " 1: JZ   4 0", " 2: LODC 0 2", " 3: STO  0 0"}},
        {"x = 1; x = 2;", "Warning : change value of x\nWarning : change value of x\n",
         {" 0: LODC 0 1", " 1: STO  0 0", " 2: LODC 0 2", " 3: STO  0 0"}},
    };
    for (const Case& c : cases) {
        const Compiled compiled = CompileStatements(c.text);
        // A warning does not fail the compile, and the code is what an unbound variable would get.
        EXPECT_TRUE(compiled.ok) << c.text;
        EXPECT_EQ(compiled.output, c.output) << c.text;
        EXPECT_EQ(compiled.code.Listing(), Lines(c.listing)) << c.text;
    }
    // The warning comes before a failure of the same statement.
    const Compiled failed = CompileStatements("x 1;");
    // The target is accepted and warned about before "=" is looked for, so a warning alone does
    // not show that the assignment compiled.
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.output, "Warning : change value of x\n= expected\n");
}

// Output tags compile their statements first, then the items; the last use
// of a variable hands over its token unless an assignment follows.
TEST_F(InscriptionTest, OutputTagsCompileStatementsBeforeItems) {
    // The items are written first but run last, so they send the values the statements leave
    // behind: in "y; y = x + 1;" the STO to y at 3 comes before the TADE at 4. Jumps out of an if
    // land on the first item, as the JMP to 9 does. The item list may be empty, and then the
    // statements alone make up the code. In "x, x" the first item is the copying TADD and the
    // second the TADE that gives the token away.
    struct Case {
        std::string text;
        std::vector<std::string> listing;
    };
    const std::vector<Case> cases = {
        {"x, 1", {" 0: TADE 0 0", " 1: TADS 0 1"}},
        {"x, x", {" 0: TADD 0 0", " 1: TADE 0 0"}},
        {"y; y = x + 1;", {" 0: LOD  0 0", " 1: LODC 0 1", " 2: ADD  0 0", " 3: STO  1 0", " 4: TADE 0 1"}},
        {"; x = 5;", {" 0: LODC 0 5", " 1: STO  0 0"}},
        {"x; if (x > 1) x = 0; else x = 1;",
         {" 0: LOD  0 0", " 1: LODC 0 1", " 2: GT   0 0", " 3: JZ   7 0", " 4: LODC 0 0", " 5: STO  0 0",
          " 6: JMP  9 0", " 7: LODC 0 1", " 8: STO  0 0", " 9: TADE 0 0"}},
        {"2, x, 0x10", {" 0: TADS 0 2", " 1: TADE 0 0", " 2: TADS 0 16"}},
    };
    for (const Case& c : cases) {
        const Compiled compiled = CompileOutputTag(kIntPlace, c.text);
        EXPECT_TRUE(compiled.ok) << c.text;
        EXPECT_EQ(compiled.output, "") << c.text;
        EXPECT_EQ(compiled.code.Listing(), Lines(c.listing)) << c.text;
    }
}

// Two output arcs append to one code: an assignment on the second arc keeps
// the first arc's item a copy.
TEST_F(InscriptionTest, AssignmentOnALaterArcKeepsAnEarlierItemACopy) {
    // The code is built by hand because both tags must go into the same object.
    Code code;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(code.ParseOutputTag(kIntPlace, "x"));
    ASSERT_TRUE(code.ParseOutputTag(kIntPlace, "x; x = 5;"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // This has to wait until both arcs are appended, since a use is the last one only in view of
    // all the code after it. The first item stays a TADD because the STO at 2 still writes x; had
    // it given the token away, that store would come too late for it. The item at 3 has nothing
    // after it and becomes TADE.
    code.MarkLastUses();
    EXPECT_EQ(code.Listing(), Lines({" 0: TADD 0 0", " 1: LODC 0 5", " 2: STO  0 0", " 3: TADE 0 0"}));
}

// Statements behind the items give the same messages as they do alone. The last case fails in the
// item list, where a comma is missing between x and y, although its statement is well formed.
TEST_F(InscriptionTest, OutputTagStatementMessages) {
    struct Case {
        std::string text;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"x; x = 1", "; expected"},
        {"x; { x = 1;", "} expected"},
        {"x; y == 1;", "= expected"},
        {"x; foo = 1;", "foo : var expected"},
        {"x y; x = 1;", ", expected"},
    };
    for (const Case& c : cases) {
        const Compiled compiled = CompileOutputTag(kIntPlace, c.text);
        EXPECT_FALSE(compiled.ok) << c.text;
        EXPECT_EQ(compiled.output, c.line + "\n") << c.text;
    }
}
