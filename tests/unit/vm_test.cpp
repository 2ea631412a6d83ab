/*
 * Runs inscription code, compiled from text or assembled by hand, and checks the words it returns
 * and what it does to tokens. Code reads and writes the shared table g_tokens, one entry per
 * variable, and adds tokens to places, where they wait in Added until they are committed. A
 * token's mark settles who deletes it: ReleaseBindings deletes the free ones in the table and
 * leaves the claimed ones to their place. Hold binds a variable to a token that a place owns, Give
 * to one that the table owns, and many tests run the same code on both.
 */
#include <memory>
#include <string>
#include <vector>

#include "tests/unit/inscription.h"

namespace {

// Bypasses the compiler, so a test can run sequences of its own choosing. Jump targets are
// positions in this list, counted from 0.
Code Assemble(const std::vector<Instruction>& instructions) {
    Code code;
    for (const Instruction& instruction : instructions) code.Append(instruction);
    return code;
}

}  // namespace

TEST_F(InscriptionTest, ExpressionsComputeUnsignedWords) {
    struct Case {
        std::string text;
        uint32_t result;
    };
    // Some results rest on how operators group. & binds tighter than ==, unlike in C, so 6 & 3 ==
    // 2 is 2 == 2, which is 1. Comparisons group from the left: 3 < 2 < 1 is 0 < 1, which is 1.
    // Products keep the low 32 bits: 65537 * 65537 is 4295098369, less 4294967296 is 131073. A
    // shift by 36 is a shift by 4, so 256 >> 36 is 16. In 2 || 0 the 2 is not exactly 1, so it is
    // popped and the 0 is the result.
    const std::vector<Case> cases = {
        {"", 0},
        // comparisons are unsigned
        {"3 > 2", 1},
        {"2 > 3", 0},
        {"0 - 1 > 0", 1},
        {"-1 > 0", 1},
        {"-1 < 1", 0},
        {"0x7fffffff + 1 > 0x7fffffff", 1},
        {"4294967295 == -1", 1},
        {"2 != 2", 0},
        {"2 >= 2", 1},
        {"2 >= 3", 0},
        {"1 <= 2", 1},
        {"2 <= 1", 0},
        {"3 < 2 < 1", 1},
        {"6 & 3 == 2", 1},
        // wrap-around
        {"2 - 3", 4294967295u},
        {"4294967295 + 1", 0},
        {"0 - 4294967295", 1},
        {"65536 * 65536", 0},
        {"65537 * 65537", 131073},
        {"-3 * -3", 9},
        {"- 3 + 5", 2},
        // shift counts modulo 32, zeros shifted in
        {"1 << 31", 2147483648u},
        {"1 << 32", 1},
        {"1 << 33", 2},
        {"3 << 4294967295", 2147483648u},
        {"4294967295 >> 28", 15},
        {"4294967295 >> 32", 4294967295u},
        {"-1 >> 31", 1},
        {"256 >> 36", 16},
        {"1 + 1 << 2", 8},
        // division, unsigned, and by zero
        {"7 / 2", 3},
        {"7 % 2", 1},
        {"4294967295 / 2", 2147483647},
        {"-7 / 2", 2147483644},
        {"-7 % 2", 1},
        {"7 / 0", 4294967295u},
        {"0 / 0", 4294967295u},
        {"7 / (1 - 1)", 4294967295u},
        {"7 % 0", 7},
        {"0 % 0", 0},
        {"-1 % 0", 4294967295u},
        // bitwise and logical operators
        {"6 & 3", 2},
        {"6 | 3", 7},
        {"6 ^ 3", 5},
        {"~0", 4294967295u},
        {"~5 & 15", 10},
        {"!0", 1},
        {"!7", 0},
        {"!!7", 1},
        {"1 + 2 * 3", 7},
        {"(1 + 2) * 3", 9},
        {"10 - 4 - 3", 3},
        // or jumps only on exactly 1, and only on 0
        {"5 || 0", 0},
        {"1 || 0", 1},
        {"2 || 0", 0},
        {"0 || 5", 5},
        {"2 || 3", 3},
        {"1 || 5", 1},
        {"2 || 3 || 1", 1},
        {"5 || 1 && 0", 0},
        {"1 || 0 && 0", 1},
        {"0 && 1 || 3", 3},
        {"3 && 7", 7},
        {"2 && 5", 5},
        {"0 && 7", 0},
        {"5 && 0", 0},
        {"(2 || 1) && 4", 4},
        {"1 < 2 || 0", 1},
        {"2 < 1 || 7", 7},
        {"(1 || 0) + 1", 2},
        {"(0 && 1) + 5", 5},
        {"true && blue", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(Evaluate(c.text), c.result) << c.text;
}

TEST_F(InscriptionTest, JumpsAndTheirStackEffects) {
    struct Case {
        std::vector<Instruction> code;
        uint32_t result;
    };
    // Run returns the top word, whatever lies below it. A word pushed before the tested one shows
    // whether the test popped: after 5, 1, OR the jump leaves the 1 on top and the result is 1,
    // while after 5, 2, OR the 2 is popped and 5 + 8 gives 13.
    const std::vector<Case> cases = {
        {{}, 0},
        // a target equal to the size ends the run
        {{Instruction(LODC, 0, 3), Instruction(JMP, 3), Instruction(LODC, 0, 4)}, 3},
        {{Instruction(LODC, 0, 3), Instruction(JMP, 3), Instruction(LODC, 0, 4), Instruction(LODC, 0, 5),
          Instruction(ADD)},
         8},
        // JZ pops its word whether it jumps or not
        {{Instruction(LODC, 0, 7), Instruction(LODC, 0, 0), Instruction(JZ, 4), Instruction(LODC, 0, 9)}, 7},
        {{Instruction(LODC, 0, 7), Instruction(LODC, 0, 1), Instruction(JZ, 4), Instruction(LODC, 0, 9)}, 9},
        {{Instruction(LODC, 0, 7), Instruction(LODC, 0, 2), Instruction(JZ, 3)}, 7},
        // OR and AND leave the word when they jump, and pop it otherwise
        {{Instruction(LODC, 0, 5), Instruction(LODC, 0, 1), Instruction(OR, 5), Instruction(LODC, 0, 8),
          Instruction(ADD)},
         1},
        {{Instruction(LODC, 0, 5), Instruction(LODC, 0, 2), Instruction(OR, 5), Instruction(LODC, 0, 8),
          Instruction(ADD)},
         13},
        {{Instruction(LODC, 0, 5), Instruction(LODC, 0, 0), Instruction(AND, 5), Instruction(LODC, 0, 8),
          Instruction(ADD)},
         0},
        {{Instruction(LODC, 0, 5), Instruction(LODC, 0, 3), Instruction(AND, 5), Instruction(LODC, 0, 8),
          Instruction(ADD)},
         13},
        // code that leaves the stack empty returns 0
        {{Instruction(LODC, 0, 5), Instruction(LODC, 0, 1), Instruction(JZ, 3)}, 5},
        {{Instruction(LODC, 0, 5), Instruction(JZ, 2)}, 0},
    };
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(Assemble(cases[i].code).Run(), cases[i].result) << i;
}

TEST_F(InscriptionTest, StackHolds999Words) {
    Code code;
    // Constants and variable loads alternate so that both kinds of push reach the full depth.
    for (int i = 0; i < 999; ++i) code.Append(i % 2 == 0 ? Instruction(LODC, 0, 1) : Instruction(LOD, kX, 0));
    // Each ADD turns two words into one, so 998 of them fold the 999 words into a single sum.
    for (int i = 0; i < 998; ++i) code.Append(Instruction(ADD));
    // With x at 1 each push counts 1. If the loads gave 0, only the 500 constants at the even
    // positions would add up.
    Give(kX)->SetValue(0, 1);
    EXPECT_EQ(code.Run(), 999u);
}

// Hand-made code that pushes past the stack must not write outside it; the
// sanitizer build checks that.
TEST_F(InscriptionTest, OverlongPushesStayInsideTheStack) {
    // Each kind of push gets a run of its own, so the limit is tested for constants and for
    // variable loads separately.
    for (const Instruction push : {Instruction(LODC, 0, 1), Instruction(LOD, kX, 0)}) {
        Code code;
        for (int i = 0; i < 1100; ++i) code.Append(push);
        for (int i = 0; i < 1099; ++i) code.Append(Instruction(ADD));
        code.Run();
    }
    // The loads of x found no token and must not have made one, even past the depth of the stack.
    EXPECT_EQ(g_tokens[kX], nullptr);
}

TEST_F(InscriptionTest, ReadsHeldTokensWithoutChangingThem) {
    Token* x = Hold(kX, kIntPlace);
    x->SetValue(0, 7);
    Token* p = Hold(kP, kPairPlace);
    p->SetValue(1, 40);
    Token* r = Hold(kR, kRowPlace);
    r->SetValue(1, 500);
    r->SetValue(3, 9);
    struct Case {
        std::string text;
        uint32_t result;
    };
    // The row has length 4. r[x - 6] is r[1], since x is 7. The index -1 is the unsigned word
    // 4294967295, far beyond the length, so r[-1] + 3 is 3. r[x] is r[7] and reads 0, so the
    // comparison gives exactly 1 and the || stops there. The last sum is 7 + 40 + 500 + 9 = 556.
    const std::vector<Case> cases = {
        {"x", 7},         {"p.b", 40},      {"p.a", 0},       {"p.c + 1", 1},   {"r[1]", 500},
        {"r[x - 6]", 500}, {"r[3]", 9},     {"r[0]", 0},      // an index at or beyond the length reads 0
        {"r[4]", 0},      {"r[4] + 3", 3},  {"r[-1] + 3", 3}, {"r[x] < 1 || 9", 1},
        {"x + p.b + r[1] + r[3]", 556},
    };
    for (const Case& c : cases) EXPECT_EQ(Evaluate(c.text), c.result) << c.text;
    // The same pointers are still bound: evaluating replaced none of the held tokens by a copy.
    EXPECT_EQ(g_tokens[kX], x);
    EXPECT_EQ(g_tokens[kP], p);
    EXPECT_EQ(g_tokens[kR], r);
    EXPECT_EQ(x->GetMark(), MARK_CLAIMED);
    EXPECT_EQ(Word(x), 7u);
    uint32_t word = 0;
    EXPECT_FALSE(r->GetValue(4, word));
}

// Guard code never creates tokens: a variable holding none reads as 0.
TEST_F(InscriptionTest, ReadingAVariableWithoutATokenGivesZero) {
    // The added 1 tells a variable read as 0 from code that left the stack empty, which would
    // return 0. In s[x] both the array and the index come from variables without a token.
    for (const char* text : {"x + 1", "r[2] + 1", "p.c + 1", "v + 1", "col + 1", "s[x] + 1"})
        EXPECT_EQ(Evaluate(text), 1u) << text;
    for (Token* entry : g_tokens) EXPECT_EQ(entry, nullptr);
}

TEST_F(InscriptionTest, StoresMakeTokensOfTheVariablesTypes) {
    // y alone starts out bound, so one run covers stores into an existing token as well as stores
    // that must make one first.
    Token* held = Hold(kY, kIntPlace);
    held->SetValue(0, 10);
    Compiled compiled = CompileStatements("x = 5; y = y + 1; p.b = 7; r[1] = 9; r[4] = 3; col = blue; z = 1 > 0;");
    ASSERT_TRUE(compiled.ok) << compiled.output;
    EXPECT_EQ(compiled.code.Run(), 0u);  // statements leave the stack empty

    ASSERT_NE(g_tokens[kX], nullptr);
    EXPECT_EQ(Word(g_tokens[kX]), 5u);
    // A token made by a store is free, which leaves it to the table and lets ReleaseBindings
    // delete it.
    EXPECT_EQ(g_tokens[kX]->GetMark(), MARK_FREE);
    // A store into a bound token changes that token itself.
    EXPECT_EQ(g_tokens[kY], held);
    // 10 + 1, written into the place's own token, whose mark stays claimed.
    EXPECT_EQ(Word(held), 11u);
    EXPECT_EQ(held->GetMark(), MARK_CLAIMED);
    EXPECT_EQ(Word(g_tokens[kZ]), 1u);
    EXPECT_EQ(Word(g_tokens[kCol]), 2u);

    ASSERT_NE(g_tokens[kP], nullptr);
    // The store to p.b made the whole record, and the fields not assigned start at 0.
    EXPECT_EQ(Word(g_tokens[kP], 0), 0u);
    EXPECT_EQ(Word(g_tokens[kP], 1), 7u);
    EXPECT_EQ(Word(g_tokens[kP], 2), 0u);
    EXPECT_EQ(g_tokens[kP]->GetMark(), MARK_FREE);

    // The element beyond the length is not stored.
    ASSERT_NE(g_tokens[kR], nullptr);
    // Equals compares stored elements, and one stored as 0 counts too. A row with just element 1
    // set therefore shows that the store to r[4] left nothing behind.
    Token* expected = g_types[g_varTypes[kR]]->NewToken();
    expected->SetValue(1, 9);
    EXPECT_TRUE(g_tokens[kR]->Equals(*expected));
    delete expected;
    uint32_t word = 0;
    EXPECT_FALSE(g_tokens[kR]->GetValue(4, word));

    // Values assigned are read back by later code.
    EXPECT_EQ(Evaluate("x * 100 + p.b * 10 + r[1]"), 579u);

    // Releasing deletes the tokens the table made and leaves the held one.
    ReleaseBindings();
    for (Token* entry : g_tokens) EXPECT_EQ(entry, nullptr);
    // Read through the place, which still owns the token of y after the table has let go of it.
    EXPECT_EQ(Word(PlaceAt(kIntPlace)->Tokens().at(0)), 11u);
}

TEST_F(InscriptionTest, ArrayStoresComputeTheIndexFirst) {
    // r[2] becomes 2 + 1 = 3, then r[3] becomes 3 * 10 = 30, then r[0] becomes 30 + 3 = 33. r[1]
    // is never stored and reads 0.
    Execute("x = 2; r[x] = x + 1; r[x + 1] = r[x] * 10; r[0] = r[3] + r[2];");
    EXPECT_EQ(Word(g_tokens[kR], 0), 33u);
    EXPECT_EQ(Word(g_tokens[kR], 1), 0u);
    EXPECT_EQ(Word(g_tokens[kR], 2), 3u);
    EXPECT_EQ(Word(g_tokens[kR], 3), 30u);
}

TEST_F(InscriptionTest, IfStatementsTakeOneBranch) {
    struct Case {
        std::string text;
        uint32_t y;
    };
    // An if takes its first branch on any nonzero word, so 5 counts as true here although || stops
    // only on 1. An else belongs to the nearest if still without one: in the nested case the inner
    // if (0) takes y = 4.
    const std::vector<Case> cases = {
        {"x = 1; if (x) y = 2; else y = 3;", 2},
        {"x = 0; if (x) y = 2; else y = 3;", 3},
        {"x = 5; if (x) y = 2; else y = 3;", 2},
        {"x = 5; y = 9; if (x == 4) y = 2;", 9},
        {"x = 1; if (x) if (0) y = 2; else y = 4; else y = 3;", 4},
        {"x = 0; if (x || 1) { y = 6; y = y + 1; }", 7},
        {"x = 0; if (x) y = 1; else if (x + 1) y = 8; else y = 9;", 8},
    };
    for (const Case& c : cases) {
        Execute(c.text);
        ASSERT_NE(g_tokens[kY], nullptr) << c.text;
        EXPECT_EQ(Word(g_tokens[kY]), c.y) << c.text;
        // Empties the table so that the next case cannot pass on an x or y left over from this
        // one.
        ReleaseBindings();
    }
}

TEST_F(InscriptionTest, CopyReplacesAFreeTargetAndLeavesAHeldOne) {
    Token* source = Hold(kQ, kPairPlace);
    source->SetValue(0, 3);
    source->SetValue(2, 1);
    Give(kP)->SetValue(1, 8);  // owned by the table: the copy deletes it
    Execute("p = q;");
    Token* copy = g_tokens[kP];
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source);
    EXPECT_TRUE(copy->Equals(*source));
    // The source is claimed but its copy is free, because no place owns the copy. With the
    // source's mark, ReleaseBindings would pass it over and it would leak.
    EXPECT_EQ(copy->GetMark(), MARK_FREE);
    EXPECT_EQ(g_tokens[kQ], source);
    EXPECT_EQ(source->GetMark(), MARK_CLAIMED);

    // A target that a place owns is left to the place.
    ReleaseBindings();
    Token* heldTarget = Hold(kP, kPairPlace);
    heldTarget->SetValue(1, 8);
    // ReleaseBindings cleared the entry of q, but the place still owns the source, so the pointer
    // is valid and can be bound again.
    g_tokens[kQ] = source;
    Execute("p = q; p.a = 4;");
    // The copy went into a new token and p.a = 4 into that one, so the token in the place keeps
    // its 0 and 8.
    ASSERT_NE(g_tokens[kP], heldTarget);
    EXPECT_EQ(Word(g_tokens[kP], 0), 4u);
    EXPECT_EQ(Word(heldTarget, 0), 0u);
    EXPECT_EQ(Word(heldTarget, 1), 8u);
    // Both held tokens are still in the place: the assignment rebinds the variable and takes
    // nothing out.
    EXPECT_EQ(PlaceAt(kPairPlace)->Tokens().size(), 2u);
}

TEST_F(InscriptionTest, CopyFromAVariableWithoutATokenGivesADefaultToken) {
    // The 8 must be gone after the copy, which tells a fresh default token from the old one left
    // in place.
    Give(kP)->SetValue(1, 8);
    Execute("p = q;");
    ASSERT_NE(g_tokens[kP], nullptr);
    EXPECT_EQ(g_tokens[kP]->GetMark(), MARK_FREE);
    EXPECT_EQ(Word(g_tokens[kP], 0), 0u);
    EXPECT_EQ(Word(g_tokens[kP], 1), 0u);
    EXPECT_EQ(Word(g_tokens[kP], 2), 0u);
    // Reading from q did not give q a token; the default token went to the target alone.
    EXPECT_EQ(g_tokens[kQ], nullptr);

    Give(kR)->SetValue(0, 1);
    Execute("r = s;");
    ASSERT_NE(g_tokens[kR], nullptr);
    // The temporary unique_ptr lives until the end of the statement, so the token to compare with
    // is freed after Equals has used it.
    EXPECT_TRUE(g_tokens[kR]->Equals(*std::unique_ptr<Token>(g_types[g_varTypes[kS]]->NewToken())));
    EXPECT_EQ(g_tokens[kS], nullptr);

    // Neither variable holds one: the target still gets a default token.
    Execute("o = o;");
    ASSERT_NE(g_tokens[kO], nullptr);
    EXPECT_EQ(Word(g_tokens[kO], 3), 0u);
}

TEST_F(InscriptionTest, CopyOntoItselfLeavesAnEqualToken) {
    Give(kR)->SetValue(2, 4);
    // Source and target are one token that the table owns. The words must be copied before the old
    // token is deleted, or the copy would read freed memory.
    Execute("r = r;");
    ASSERT_NE(g_tokens[kR], nullptr);
    EXPECT_EQ(Word(g_tokens[kR], 2), 4u);
    EXPECT_EQ(g_tokens[kR]->GetMark(), MARK_FREE);

    ReleaseBindings();
    Token* held = Hold(kR, kRowPlace);
    held->SetValue(2, 6);
    // A held token is copied even onto its own variable, so the store to r[2] changes the new
    // token and the place's keeps its 6.
    Execute("r = r; r[2] = 1;");
    ASSERT_NE(g_tokens[kR], held);
    EXPECT_EQ(Word(g_tokens[kR], 2), 1u);
    EXPECT_EQ(g_tokens[kR]->GetMark(), MARK_FREE);
    EXPECT_EQ(Word(held, 2), 6u);
}

// At output time the firing has given the bound tokens to the table (free).
TEST_F(InscriptionTest, HandingOverMovesTheVariablesOwnToken) {
    Token* x = Give(kX);
    x->SetValue(0, 5);
    Compiled compiled = CompileOutputTag(kIntPlace, "x");
    ASSERT_TRUE(compiled.ok);
    // The operands are the place and the variable, both numbered 0 here. TADE hands over the token
    // itself, not a copy.
    ASSERT_EQ(compiled.code.Listing(), " 0: TADE 0 0\n");
    compiled.code.Run();
    Place* place = PlaceAt(kIntPlace);
    // The token waits in Added and does not show in Tokens until CommitAdded moves it there.
    ASSERT_EQ(place->Added().size(), 1u);
    EXPECT_EQ(place->Added()[0], x);
    // Claimed now, though the table still points to it: this mark is what keeps ReleaseBindings
    // from deleting the place's token.
    EXPECT_EQ(x->GetMark(), MARK_CLAIMED);
    EXPECT_EQ(g_tokens[kX], x);
    EXPECT_TRUE(place->Tokens().empty());

    ReleaseBindings();  // must not delete the token the place took over
    EXPECT_EQ(g_tokens[kX], nullptr);
    place->CommitAdded();
    ASSERT_EQ(place->Tokens().size(), 1u);
    EXPECT_EQ(place->Tokens()[0], x);
    EXPECT_EQ(Word(x), 5u);
}

TEST_F(InscriptionTest, CopiesGoToEarlierPlacesAndTheTokenToTheLast) {
    Token* x = Give(kX);
    x->SetValue(0, 5);
    // x is named twice but has one token. The first use must add a copy with TADD and the last
    // hand over the original with TADE; handing the same token over twice would put one pointer in
    // the place twice.
    Compiled compiled = CompileOutputTag(kIntPlace, "x, 7, x");
    ASSERT_TRUE(compiled.ok);
    ASSERT_EQ(compiled.code.Listing(), " 0: TADD 0 0\n 1: TADS 0 7\n 2: TADE 0 0\n");
    compiled.code.Run();
    const TokenList& added = PlaceAt(kIntPlace)->Added();
    ASSERT_EQ(added.size(), 3u);
    EXPECT_NE(added[0], x);
    EXPECT_EQ(Word(added[0]), 5u);
    EXPECT_EQ(added[0]->GetMark(), MARK_FREE);
    EXPECT_EQ(Word(added[1]), 7u);
    EXPECT_EQ(added[2], x);
    // The mark turns claimed at the handover, after the copy was made, which is why the copy above
    // is still free.
    EXPECT_EQ(x->GetMark(), MARK_CLAIMED);
    ReleaseBindings();
}

TEST_F(InscriptionTest, AddingACopyLeavesTheTokenToTheTable) {
    Give(kX)->SetValue(0, 5);
    // Without a TADE to follow, the variable's token is never handed over and stays free, so the
    // table must delete it.
    Assemble({Instruction(TADD, kIntPlace, kX)}).Run();
    const TokenList& added = PlaceAt(kIntPlace)->Added();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_NE(added[0], g_tokens[kX]);
    EXPECT_EQ(Word(added[0]), 5u);
    EXPECT_EQ(added[0]->GetMark(), MARK_FREE);
    EXPECT_EQ(g_tokens[kX]->GetMark(), MARK_FREE);
    ReleaseBindings();  // deletes the variable's token; the sanitizer build checks it is not leaked
    EXPECT_EQ(Word(added[0]), 5u);

    // The copy carries the token's mark.
    Hold(kP, kPairPlace)->SetValue(2, 1);
    Assemble({Instruction(TADD, kPairPlace, kP)}).Run();
    ASSERT_EQ(PlaceAt(kPairPlace)->Added().size(), 1u);
    // Here the mark goes along with the copy, unlike in an assignment such as p = q, where the new
    // token is free.
    EXPECT_EQ(PlaceAt(kPairPlace)->Added()[0]->GetMark(), MARK_CLAIMED);
    EXPECT_EQ(Word(PlaceAt(kPairPlace)->Added()[0], 2), 1u);
}

TEST_F(InscriptionTest, AddingAVariableWithoutATokenAddsADefaultToken) {
    // Both instructions first make a default token for the unbound variable. TADD then adds a copy
    // and leaves the original free in the table, while TADE gives the place that very token and
    // claims it.
    Assemble({Instruction(TADD, kIntPlace, kX), Instruction(TADE, kPairPlace, kP)}).Run();
    ASSERT_EQ(PlaceAt(kIntPlace)->Added().size(), 1u);
    EXPECT_EQ(Word(PlaceAt(kIntPlace)->Added()[0]), 0u);
    ASSERT_NE(g_tokens[kX], nullptr);
    EXPECT_EQ(g_tokens[kX]->GetMark(), MARK_FREE);
    ASSERT_EQ(PlaceAt(kPairPlace)->Added().size(), 1u);
    EXPECT_EQ(PlaceAt(kPairPlace)->Added()[0], g_tokens[kP]);
    EXPECT_EQ(g_tokens[kP]->GetMark(), MARK_CLAIMED);
    ReleaseBindings();
}

// Initial-token code: the store makes the token that the place then takes.
TEST_F(InscriptionTest, StoredTokenIsHandedToThePlace) {
    Compiled compiled = CompileOutputTag(kIntPlace, "x; x = 7;");
    ASSERT_TRUE(compiled.ok);
    // The assignment is written after the x but its code comes first, since TADE must find the
    // token that STO made.
    EXPECT_EQ(compiled.code.Listing(), " 0: LODC 0 7\n 1: STO  0 0\n 2: TADE 0 0\n");
    EXPECT_EQ(compiled.code.Run(), 0u);
    ASSERT_EQ(PlaceAt(kIntPlace)->Added().size(), 1u);
    EXPECT_EQ(PlaceAt(kIntPlace)->Added()[0], g_tokens[kX]);
    EXPECT_EQ(Word(g_tokens[kX]), 7u);
    EXPECT_EQ(g_tokens[kX]->GetMark(), MARK_CLAIMED);
    ReleaseBindings();
}

TEST_F(InscriptionTest, NewTokensTakeThePlacesType) {
    // TADS builds a token of the place's type from its second operand, so no variable is involved
    // and the table stays empty. The operand -5 is stored as the word 4294967291.
    Assemble({Instruction(TADS, kIntPlace, 1), Instruction(TADS, kIntPlace, -5), Instruction(TADS, kIntPlace, 3),
              Instruction(TADS, kColourPlace, 1)})
        .Run();
    const TokenList& ints = PlaceAt(kIntPlace)->Added();
    ASSERT_EQ(ints.size(), 3u);
    EXPECT_EQ(Word(ints[0]), 1u);
    EXPECT_EQ(Word(ints[1]), 4294967291u);
    EXPECT_EQ(Word(ints[2]), 3u);
    EXPECT_EQ(ints[0]->GetMark(), MARK_FREE);
    ASSERT_EQ(PlaceAt(kColourPlace)->Added().size(), 1u);
    EXPECT_EQ(Word(PlaceAt(kColourPlace)->Added()[0]), 1u);
    for (Token* entry : g_tokens) EXPECT_EQ(entry, nullptr);
}

// A void variable has no token: stores pop their words and store nothing,
// and nothing is added to a place.
TEST_F(InscriptionTest, VoidVariablesHoldNothing) {
    // Each sequence must end with 7 on top. STO has to pop one word and STOX two, an index and a
    // value, even though nothing is stored; a word left behind would be returned instead of the 7.
    // In the last sequence the void variable reads as 0, so 6 + 0 + 1 is 7.
    const std::vector<std::vector<Instruction>> codes = {
        {Instruction(LODC, 0, 7), Instruction(LODC, 0, 5), Instruction(STO, kV, 0)},
        {Instruction(LODC, 0, 7), Instruction(LODC, 0, 1), Instruction(LODC, 0, 2), Instruction(STOX, kV, 0)},
        {Instruction(LODC, 0, 7), Instruction(TADE, kVoidPlace, kV), Instruction(TADD, kVoidPlace, kV)},
        {Instruction(LODC, 0, 7), Instruction(TCPY, kV, kV), Instruction(TADS, kVoidPlace, 3)},
        {Instruction(LODC, 0, 6), Instruction(LOD, kV, 0), Instruction(ADD), Instruction(LODC, 0, 1),
         Instruction(ADD)},
    };
    for (size_t i = 0; i < codes.size(); ++i) {
        EXPECT_EQ(Assemble(codes[i]).Run(), 7u) << i;
        EXPECT_EQ(g_tokens[kV], nullptr) << i;
    }
    EXPECT_TRUE(PlaceAt(kVoidPlace)->Added().empty());

    // The 5 is lost, so v reads as 0 and the else branch sets x to 2.
    Execute("v = 5; if (v) x = 1; else x = 2;");
    EXPECT_EQ(g_tokens[kV], nullptr);
    ASSERT_NE(g_tokens[kX], nullptr);
    EXPECT_EQ(Word(g_tokens[kX]), 2u);
}

TEST_F(InscriptionTest, ReleasingEmptiesTheTable) {
    Give(kX)->SetValue(0, 1);
    Token* held = Hold(kY, kIntPlace);
    held->SetValue(0, 2);
    Give(kR)->SetValue(3, 3);
    ReleaseBindings();
    // Entries are set to null and not removed: code finds a token by its variable's number, so the
    // table keeps one entry per variable.
    ASSERT_EQ(g_tokens.size(), g_varIds.size());
    for (Token* entry : g_tokens) EXPECT_EQ(entry, nullptr);
    // The held token outlives the release with its word intact, while the tokens of x and r, which
    // the table owned, are deleted.
    EXPECT_EQ(Word(held), 2u);
    ReleaseBindings();  // nothing left to release
    for (Token* entry : g_tokens) EXPECT_EQ(entry, nullptr);
}
