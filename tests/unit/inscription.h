// Shared set-up for the tests of the inscription language: one small net of
// every kind of type, and helpers that compile a text and keep what the
// compiler wrote.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/fixture.h"

// Variable ids, in declaration order.
enum : int32_t { kX, kY, kZ, kCol, kP, kQ, kR, kS, kO, kV };
// Place indexes, in declaration order.
enum : int32_t { kIntPlace, kPairPlace, kColourPlace, kVoidPlace, kRowPlace };

class InscriptionTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        for (const char* line : {"enum Colour { red, green, blue };",
                                 "object Pair { int a, b; Colour c; };", "array Row int[4];",
                                 "array Other int[4];"})
            ASSERT_TRUE(Declare(ParseTypeDecl, line)) << line;
        for (const char* line :
             {"int x, y, z;", "Colour col;", "Pair p, q;", "Row r, s;", "Other o;", "void v;"})
            ASSERT_TRUE(Declare(ParseVarDecl, line)) << line;
        for (const char* line : {"P int", "Q Pair", "C Colour", "V void", "R Row"}) {
            ASSERT_TRUE(Declare(ParsePlaceDecl, line)) << line;
            ASSERT_TRUE(g_places.back()->ParseType()) << line;
        }
        ASSERT_EQ(g_varIds.at("v"), kV);
        SizeVariableTables();
    }

    struct Compiled {
        bool ok = false;
        std::string output;  // every line the compiler wrote
        Code code;
    };

    static Compiled CompileGuard(const std::string& text) {
        Compiled result;
        SetInput(text);
        testing::internal::CaptureStdout();
        result.ok = result.code.ParseGuard();
        result.output = testing::internal::GetCapturedStdout();
        return result;
    }

    // Statements one after the other until the input ends, as the statement
    // part of an output tag is read.
    static Compiled CompileStatements(const std::string& text) {
        Compiled result;
        SetInput(text);
        testing::internal::CaptureStdout();
        result.ok = true;
        for (;;) {
            Peek();
            if (g_lexeme.empty()) break;
            if (!result.code.ParseStatement()) {
                result.ok = false;
                break;
            }
        }
        result.output = testing::internal::GetCapturedStdout();
        return result;
    }

    static Compiled CompileOutputTag(int32_t place, const std::string& text) {
        Compiled result;
        testing::internal::CaptureStdout();
        result.ok = result.code.ParseOutputTag(place, text);
        if (result.ok) result.code.MarkLastUses();
        result.output = testing::internal::GetCapturedStdout();
        return result;
    }

    // Compiles and runs a guard; fails the test when it does not compile.
    static uint32_t Evaluate(const std::string& text) {
        Compiled compiled = CompileGuard(text);
        EXPECT_TRUE(compiled.ok) << text << "\n" << compiled.output;
        return compiled.code.Run();
    }

    // Compiles statements and runs them; fails the test when they do not compile.
    static void Execute(const std::string& text) {
        Compiled compiled = CompileStatements(text);
        ASSERT_TRUE(compiled.ok) << text << "\n" << compiled.output;
        EXPECT_EQ(compiled.output, "");
        compiled.code.Run();
    }

    static std::string Lines(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        return text;
    }

    // Gives the variable a new token of its type, owned by the variable table
    // (MARK_FREE), as the firing leaves a bound token before its output code.
    static Token* Give(int32_t variable) {
        Token* token = g_types[g_varTypes[variable]]->NewToken();
        g_tokens[variable] = token;
        return token;
    }

    // Gives the variable a new token held by the place and claimed by a
    // binding, as the guard sees it: the place owns it, not the table.
    static Token* Hold(int32_t variable, int32_t place) {
        Token* token = g_types[g_varTypes[variable]]->NewToken();
        token->SetMark(MARK_CLAIMED);
        g_places[place]->Tokens().push_back(token);
        g_tokens[variable] = token;
        return token;
    }

    static uint32_t Word(const Token* token, uint32_t index = 0) {
        uint32_t word = 12345;
        EXPECT_TRUE(token->GetValue(index, word));
        return word;
    }

    static Place* PlaceAt(int32_t index) { return g_places[index]; }
};
