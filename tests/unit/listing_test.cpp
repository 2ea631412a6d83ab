/*
 * Pins the text form of instructions and whole listings, which other tests compare literally.
 * Single instructions are printed through a string stream, while listings are built by appending
 * to a Code and read back both as a string and through Print.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "code/code.h"

static std::string Printed(const Instruction& instruction) {
    std::ostringstream out;
    instruction.Print(out);
    return out.str();
}

TEST(Listing, OpcodesAreNumberedAsTabled) {
    const std::vector<std::string> mnemonics = {
        "JMP", "JZ",  "OR",  "AND", "EQ",   "NEQ",  "LT",   "GT",   "NLT", "NGT", "ADD",
        "SUB", "LEFT", "RIGHT", "MUL", "DIV", "MOD", "NOT", "NEG", "BNOT", "BAND", "BOR",
        "BXOR", "LOD", "LODX", "LODC", "STO", "STOX", "TCPY", "TADE", "TADD", "TADS"};
    ASSERT_EQ(mnemonics.size(), 32u);
    // Opcodes start at 1, leaving 0 for a cleared instruction, so entry i belongs to opcode i + 1.
    for (size_t i = 0; i < mnemonics.size(); ++i) {
        std::string padded = mnemonics[i];
        // The mnemonic fills five columns with no separator after it, so RIGHT runs straight into
        // its first operand.
        padded.resize(5, ' ');
        EXPECT_EQ(Printed(Instruction(static_cast<int32_t>(i + 1))), padded + "0 0") << i + 1;
    }
    // The loop ties numbers to mnemonics only; these three tie the enumerators to the numbers.
    EXPECT_EQ(GT, 8);
    EXPECT_EQ(NLT, 9);
    EXPECT_EQ(TADS, 32);
}

TEST(Listing, InstructionsAreMadeWithZeroDefaults) {
    const Instruction cleared;
    EXPECT_EQ(cleared.m_op, 0);
    EXPECT_EQ(cleared.m_param, 0);
    EXPECT_EQ(cleared.m_param2, 0);
    const Instruction one(JZ, 17);
    EXPECT_EQ(one.m_param, 17);
    EXPECT_EQ(one.m_param2, 0);
    const Instruction two(LOD, 2, 3);
    EXPECT_EQ(two.m_op, LOD);
    EXPECT_EQ(two.m_param, 2);
    EXPECT_EQ(two.m_param2, 3);
}

TEST(Listing, InstructionHasNoLineEnd) {
    // A negative operand prints as its unsigned 32-bit value: -5 becomes 4294967296 - 5.
    EXPECT_EQ(Printed(Instruction(TADS, 1, -5)), "TADS 1 4294967291");
    EXPECT_EQ(Printed(Instruction(RIGHT)), "RIGHT0 0");
    EXPECT_EQ(Printed(Instruction(JMP, -1, 7)), "JMP  4294967295 7");
}

TEST(Listing, EmptyCodeListsNothing) {
    const Code code;
    EXPECT_EQ(code.Listing(), "");
    std::ostringstream out;
    code.Print(out);
    EXPECT_EQ(out.str(), "");
}

TEST(Listing, LinesOfTheExamples) {
    Code code;
    code.Append(Instruction(LOD, 2, 0));       // 0
    code.Append(Instruction(LODC, 0, 3));      // 1
    code.Append(Instruction(LODC, 0, 4));      // 2
    code.Append(Instruction(LODC, 0, -1));     // 3
    code.Append(Instruction(GT));              // 4
    code.Append(Instruction(RIGHT));           // 5
    // Fills indexes 6 to 11, so the listing passes from one-digit indexes, padded with a space, to
    // two-digit ones.
    for (int i = 6; i < 12; ++i) code.Append(Instruction(ADD));
    code.Append(Instruction(JZ, 17));          // 12
    const std::string listing = code.Listing();
    EXPECT_EQ(listing,
              " 0: LOD  2 0\n"
              " 1: LODC 0 3\n"
              " 2: LODC 0 4\n"
              " 3: LODC 0 4294967295\n"
              " 4: GT   0 0\n"
              " 5: RIGHT0 0\n"
              " 6: ADD  0 0\n"
              " 7: ADD  0 0\n"
              " 8: ADD  0 0\n"
              " 9: ADD  0 0\n"
              "10: ADD  0 0\n"
              "11: ADD  0 0\n"
              "12: JZ   17 0\n");
    std::ostringstream out;
    code.Print(out);
    EXPECT_EQ(out.str(), listing);
}

TEST(Listing, IndexFieldWidensFrom100) {
    Code code;
    // Indexes 0 to 100, which puts the JMP at 101.
    for (int i = 0; i < 101; ++i) code.Append(Instruction(ADD));
    code.Append(Instruction(JMP, 102));
    const std::string listing = code.Listing();
    // The line feed before 99 shows that earlier lines keep their two-column index when later ones
    // need three.
    EXPECT_NE(listing.find("\n99: ADD  0 0\n100: ADD  0 0\n101: JMP  102 0\n"), std::string::npos);
    // The last line is 16 characters long with its line feed, so nothing may follow it.
    EXPECT_EQ(listing.substr(listing.size() - 16), "101: JMP  102 0\n");
}
