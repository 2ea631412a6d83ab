/*
 * Checks how text is cut into lexemes and how the tokenizer's shared state moves. g_input holds
 * the text still to be read and g_lexeme the current lexeme; Peek, Next and Consume work on both,
 * so each test calls SetInput first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader/tokenizer.h"

// An empty g_lexeme after Next marks the end of the input, which is why it ends the loop and is
// not collected.
static std::vector<std::string> Lexemes(const std::string& text) {
    SetInput(text);
    std::vector<std::string> out;
    for (;;) {
        Next();
        if (g_lexeme.empty()) return out;
        out.push_back(g_lexeme);
    }
}

TEST(Tokenizer, SplitsByRules) {
    struct Case {
        std::string text;
        std::vector<std::string> lexemes;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {" \t\r ", {}},
        {"x<=1", {"x", "<=", "1"}},
        {"x<1", {"x", "<", "1"}},
        {"x=>y", {"x", "=", ">", "y"}},
        {"<<=", {"<<", "="}},
        {"abc_12 12_ab", {"abc_12", "12", "_ab"}},
        {"1.5e3 0x1F 7seas", {"1.5e3", "0x1F", "7seas"}},
        {"a.b", {"a", ".", "b"}},
        {".5", {".", "5"}},
        {"~~", {"~", "~"}},
        {"-5", {"-", "5"}},
        {"a>=b==c!=d&&e||f>>g", {"a", ">=", "b", "==", "c", "!=", "d", "&&", "e", "||", "f", ">>", "g"}},
        {"->++--", {"-", ">", "+", "+", "-", "-"}},
        {"ab\x80" "cd\xff" "1", {"ab", "cd", "1"}},
        {std::string("a\0b", 3), {"a", "b"}},
        {"#\\\"", {"#", "\\", "\""}},
        {"<", {"<"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Lexemes(c.text), c.lexemes) << "input: " << c.text;
}

TEST(Tokenizer, PeekNextConsume) {
    SetInput("  alpha  beta gamma");
    Peek();
    EXPECT_EQ(g_lexeme, "alpha");
    // Peek has dropped the leading blanks but left the lexeme itself in the input, so the Next
    // below returns alpha again.
    EXPECT_EQ(g_input, "alpha  beta gamma");
    Peek();
    Next();
    EXPECT_EQ(g_lexeme, "alpha");
    EXPECT_EQ(g_input, "  beta gamma");
    Peek();
    // Consume takes the peeked beta off the input, and the next Peek finds gamma.
    Consume();
    Peek();
    EXPECT_EQ(g_lexeme, "gamma");
    SetInput("new");
    Next();
    EXPECT_EQ(g_lexeme, "new");
    Next();
    EXPECT_EQ(g_lexeme, "");
    Next();
    EXPECT_EQ(g_lexeme, "");
}

TEST(Tokenizer, SetInputKeepsLexeme) {
    SetInput("word");
    Next();
    SetInput("");
    EXPECT_EQ(g_lexeme, "word");
}

TEST(Tokenizer, SetInputFromItsOwnRest) {
    SetInput("a rest of line");
    Next();
    // The argument is the very string being replaced, so SetInput must cope with both being one
    // object.
    SetInput(g_input);
    EXPECT_EQ(g_input, " rest of line");
}
