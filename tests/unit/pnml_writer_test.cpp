// The PNML writer: escaped text and valid ids, the refusals, and guards and
// arcs whose import explores as the net written does.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "explore/search.h"
#include "pnml/reader.h"
#include "pnml/translate.h"
#include "pnml/writer.h"
#include "tests/unit/fixture.h"

namespace {

// These tests hand small nets, written as text, to the PNML writer and judge what comes back. Some
// compare escaped strings, ids or whole refusal messages exactly, others search the document for
// fragments, and the round trips import the document again and compare the sizes of both
// explorations. The fixture chains this work: Export loads a net and writes it, Explore searches
// it, and RoundTrip does both before loading the translated import. The loaded net is shared state
// that neither the writer nor the search is passed, so each step works on whatever was loaded last
// and the order of the calls matters.
TEST(PnmlWriterText, SpecialCharactersAndBadBytesAreEscaped) {
    const struct {
        // A std::string, because one case holds a NUL in the middle: its explicit length of 14
        // keeps the bytes that a plain C string would lose after "nul".
        std::string text;
        // Each bad byte gives its own U+FFFD (EF BF BD), so C0 AF becomes two of them and the
        // surrogate ED A0 80 three. Some literals are split before a "b", which the hex escape
        // would otherwise swallow as one more digit.
        std::string xml;
    } cases[] = {
        {"x < 3 && y > 1", "x &lt; 3 &amp;&amp; y &gt; 1"},
        {"say \"it's\"", "say &quot;it&apos;s&quot;"},
        {"tab\there\nline\rend", "tab&#9;here&#10;line&#13;end"},
        {std::string("nul\0bell\a del\x7f", 14), "nul\xEF\xBF\xBD" "bell\xEF\xBF\xBD del\xEF\xBF\xBD"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        // A lone continuation byte, a cut sequence, an overlong slash, a surrogate, U+FFFE.
        {"a\x80" "b\xC3", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xEF\xBF\xBE", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(XmlText(c.text), c.xml) << c.text;
}

TEST(PnmlWriterText, IdsAreNamesAndCommentsHoldNoDoubleHyphen) {
    const struct {
        const char* text;
        // A byte that no id may hold becomes one underscore, and one more goes in front when the
        // text starts with something a name cannot start with. So "<&>" gives three for its
        // characters plus one in front, "-x" keeps its hyphen behind the added underscore, and the
        // two bytes of the accented letter give two.
        const char* id;
    } ids[] = {
        {"Buffer", "Buffer"}, {"my net", "my_net"}, {"7seas", "_7seas"}, {"", "_"},
        {"a-b.c_d", "a-b.c_d"}, {"-x", "_-x"}, {"<&>", "____"}, {"caf\xC3\xA9", "caf__"},
    };
    for (const auto& c : ids) EXPECT_EQ(XmlId(c.text), c.id) << c.text;
    // A space parts each pair of neighbouring hyphens, since XML forbids a double hyphen inside a
    // comment. The last hyphen may stay because a space always stands before the closing mark.
    EXPECT_EQ(XmlComment("a -- b --> c-"), "<!-- a - - b - -> c- -->");
    EXPECT_EQ(XmlComment("---"), "<!-- - - - -->");
    // A control character becomes a space here, not U+FFFD as in XmlText: the three spaces at the
    // end are the one in the text, the replaced \x01 and the one before the closing mark.
    EXPECT_EQ(XmlComment("bad\xC3 \x01"), "<!-- bad\xEF\xBF\xBD   -->");
}

class PnmlWriterTest : public FileNetTest {
protected:
    // Loads the net and writes it; the document, or "refused: ..." with the line.
    std::string Export(const std::string& text) {
        // The three outcomes start differently, so a net that fails to load can match neither an
        // expected refusal nor the "<?xml" prefix. The check for empty is needed because back() on
        // an empty vector is undefined.
        if (!LoadText(text)) return "does not load: " + (m_lines.empty() ? std::string() : m_lines.back());
        std::string document;
        std::string refusal;
        // The writer hands over lines without their ends, so the newline is added here. Lines
        // gathered before a refusal are dropped, and only the reason is returned.
        if (!WritePnml("net", [&](std::string_view line) { document += std::string(line) + "\n"; }, refusal))
            return "refused: " + refusal;
        return document;
    }

    SearchResult Explore() {
        Explorer explorer;
        SearchOptions options;
        options.m_threads = 1;
        return explorer.Search(options);
    }

    // The net explored, then its export imported and explored: both results.
    void RoundTrip(const std::string& text, SearchResult& original, SearchResult& imported, std::string& document) {
        // Results go out through reference parameters because the ASSERT macros need a function
        // returning void. They leave only this helper, so a caller must test HasFatalFailure
        // before it uses the results.
        document = Export(text);
        ASSERT_EQ(document.rfind("<?xml", 0), 0u) << text << document;
        // Export has left the original net loaded. This search must come before the LoadText
        // below, which puts the imported net in its place.
        original = Explore();
        PnmlNet net;
        PnmlError error;
        ImportedNet translated;
        ASSERT_TRUE(ParsePnml(document, net, error)) << error.line << ": " << error.message << "\n" << document;
        ASSERT_TRUE(TranslatePnml(net, translated, error)) << error.line << ": " << error.message << "\n" << document;
        std::string netText;
        for (const std::string& line : translated.lines) netText += line + "\n";
        ASSERT_TRUE(LoadText(netText)) << netText;
        imported = Explore();
    }
};

// Guards of every supported shape, each one deciding which modes there are:
// the import of the export has the same states, arcs and terminal states.
TEST_F(PnmlWriterTest, GuardsAndArcsExploreAsTheNetDoes) {
    const std::string header =
        "type\nenum Colour { red, green, blue };\nvar\nint x, y;\nColour c, d;\nbool b;\nplace\n"
        "N int 0, 1, 2, 3, 4\nM int 2, 3\nC Colour red, green, blue, blue\nB bool true, false\n"
        "Out int\nSeen Colour\ntransition\n";
    const struct {
        // One line per input place comes first, then the condition (an empty line for none), then
        // one line per output place, and ~~ ends the transition. In the first case && binds
        // tighter than ||, so with x from N and y from M the pairs (0,2), (1,2), (4,2) and (4,3)
        // can fire at the start.
        const char* transitions;
        // Equal counts alone would not show how a guard was written, so each case also names a
        // fragment. For the folded constants, 1 + 2 * 1 must appear as 3, while (3 > 2 > 1)
        // compares 1 > 1 and is false.
        const char* shape;  // what the document must hold
    } cases[] = {
        {"T : N, M ; Out ;\nx\ny\nx < y && y != 3 || x == 4\nx\n~~\n", "<or>"},
        {"T : N ; Out ;\nx\n!(x >= 2) && !(x == 0)\nx\n~~\n", "<not>"},
        {"T : C, C ; Seen ;\nc\nd\nc != d && c <= green\nd\n~~\n", "lessthanorequal"},
        {"T : C, B ; Seen ;\nc\nb\nb && c == blue || !b && c == red\nc\n~~\n", "<useroperator declaration=\"true\"/>"},
        // Values tested for 0 only: the condition, an operand of ! or of such a &&.
        {"T : N, M ; Out ;\nx\ny\nx && y\nx\n~~\n", "inequality"},
        {"T : N, M ; Out ;\nx\ny\n!(x && y == 3) && 7\nx\n~~\n", "<not>"},
        {"T : N, M ; Out ;\nx\ny\ny == 2 || x == 3 && y != 3 || x\nx\n~~\n", "<or>"},
        // Beyond the values the variable can hold: decided.
        {"T : N ; Out ;\nx\nx < 100 && x != 7 && x > 1\nx\n~~\n", "greaterthan"},
        {"T : N ; Out ;\nx\n100 > x && 4294967295 == x\nx\n~~\n", "booleanconstant value=\"false\""},
        // Constants folded as the machine computes them.
        {"T : N ; Out ;\nx\nx == 1 + 2 * 1 || (3 > 2 > 1)\nx\n~~\n", "value=\"3\""},
        // Equal items, literals, the same variable twice, an unbound output variable.
        {"T : C, N ; Out, Seen ;\nc, c\n4\n\ny, 0\nc\n~~\nU : M ; Out ;\n3, y\n\ny\n~~\n", "<text>c, c</text>"},
        // No alternative, and a condition that never holds: they never fire.
        {"T : N ; Out ;\n~~\nU : N ; Out ;\nx\n0 && x == 1\nx\n~~\n", "booleanconstant value=\"false\""},
    };
    for (const auto& c : cases) {
        SearchResult original;
        SearchResult imported;
        std::string document;
        RoundTrip(header + c.transitions, original, imported, document);
        if (HasFatalFailure()) return;
        // Only totals are compared, not the markings themselves, so the guards are chosen to let
        // some modes through and stop others.
        EXPECT_EQ(imported.m_states, original.m_states) << c.transitions;
        EXPECT_EQ(imported.m_arcs, original.m_arcs) << c.transitions;
        EXPECT_EQ(imported.m_terminal, original.m_terminal) << c.transitions;
        // Which transitions fired (one without alternatives comes back with one).
        ASSERT_EQ(imported.m_fired.size(), original.m_fired.size());
        for (size_t t = 0; t < original.m_fired.size(); ++t) {
            // The flags of a transition are reduced to whether one of them is set, as the two nets
            // may differ in their number of alternatives.
            const auto any = [](const std::vector<bool>& fired) {
                return std::find(fired.begin(), fired.end(), true) != fired.end();
            };
            EXPECT_EQ(any(imported.m_fired[t]), any(original.m_fired[t])) << c.transitions << " transition " << t;
        }
        EXPECT_NE(document.find(c.shape), std::string::npos) << c.transitions << document;
    }
}

// A long chain is written as a balanced tree of pairs, which the import
// reads within its depth; a condition nested deeper is refused.
TEST_F(PnmlWriterTest, LongChainsImportAndDeepNestingIsRefused) {
    const std::string net = "var\nint x;\nplace\nN int 0, 1, 2, 3\nOut int\ntransition\nT : N ; Out ;\nx\n";
    std::string chain = "x != 1";
    // The 3001 terms only repeat x != 1 and x != 2, which leaves 0 and 3 able to move. Nested one
    // inside the other they would go far past the reader's depth of 48.
    for (int i = 0; i < 3000; ++i) chain += i % 2 == 0 ? " && x != 2" : " && x != 1";
    SearchResult original;
    SearchResult imported;
    std::string document;
    RoundTrip(net + chain + "\nx\n~~\n", original, imported, document);
    if (HasFatalFailure()) return;
    // Two arcs leave the initial marking, and one leaves each of the two markings where a single
    // token has moved.
    EXPECT_EQ(original.m_arcs, 4u);  // 0 and 3 move, in either order
    EXPECT_EQ(imported.m_states, original.m_states);
    EXPECT_EQ(imported.m_arcs, original.m_arcs);

    std::string nested = "x == 3";
    // The operator alternates so that the 60 levels do not form one chain of a single operator,
    // which could be balanced into a shallow tree.
    for (int i = 0; i < 60; ++i) nested = "x != 1 " + std::string(i % 2 == 0 ? "&&" : "||") + " (" + nested + ")";
    EXPECT_EQ(Export(net + nested + "\nx\n~~\n"),
              "refused: transition T: its condition nests deeper than the 48 terms a PNML file is read with");
}

TEST_F(PnmlWriterTest, PlaceTransitionNetsCountTokens) {
    // Each type here has a single value, so tokens differ only in number. P starts with 3 and T
    // takes 3 from it, two by "d, dot" and one by "d", and then puts 2 into Q.
    const std::string document = Export(
        "type\nenum Dot { dot };\nenum One { one };\nvar\nDot d;\nvoid v;\nplace\nP Dot dot, dot, dot\nQ One\n"
        "V void\ntransition\nT : P, P ; Q, V ;\nd, dot\nd\n1 == 1\none, one\nv\n~~\n");
    for (const char* part : {"type=\"http://www.pnml.org/version-2009/grammar/ptnet\"",
                             "<initialMarking><text>3</text></initialMarking>",
                             "<arc id=\"P_to_T\" source=\"P\" target=\"T\">\n        <inscription><text>3</text>",
                             "<arc id=\"T_to_Q\" source=\"T\" target=\"Q\">\n        <inscription><text>2</text>"})
        EXPECT_NE(document.find(part), std::string::npos) << part << "\n" << document;
    // One arc from P (two in the header), none to the void place.
    EXPECT_EQ(document.find("P_to_T_2"), std::string::npos) << document;
    EXPECT_EQ(document.find("target=\"V\""), std::string::npos) << document;
}

TEST_F(PnmlWriterTest, IdsAreUniqueAndTextsEscaped) {
    // A place named like a type and a variable, a place redefined, a
    // condition with the characters XML escapes.
    const std::string document = Export(
        "type\nenum Colour { a, b };\nvar\nColour v;\nint n;\nplace\nColour Colour a\nv int\nv int\nn int 1\n"
        "transition\nT : Colour, n ; v ;\nv\nn\nn < 2 && v != a\nn\n~~\n");
    ASSERT_EQ(document.rfind("<?xml", 0), 0u) << document;
    // Places get their ids first, the second v becoming v_2, so the type Colour has to take
    // Colour_2 and the variables v_3 and n_2. The name attribute keeps the original spelling.
    for (const char* part : {"<place id=\"Colour\">", "<place id=\"v\">", "<place id=\"v_2\">", "<place id=\"n\">",
                             "<namedsort id=\"Colour_2\" name=\"Colour\">", "<variabledecl id=\"v_3\" name=\"v\">",
                             "<variabledecl id=\"n_2\" name=\"n\">", "<text>n &lt; 2 &amp;&amp; v != a</text>"})
        EXPECT_NE(document.find(part), std::string::npos) << part << "\n" << document;
    PnmlNet net;
    PnmlError error;
    EXPECT_TRUE(ParsePnml(document, net, error)) << error.line << ": " << error.message;
}

TEST_F(PnmlWriterTest, WhatHasNoCounterpartIsRefusedByName) {
    // The header ends inside the place section, so a case can go on with another place or open the
    // transitions.
    const std::string header = "type\nenum Colour { red, green };\nobject Pair { int a, b; };\narray Row int[2];\n"
                               "var\nint x, y;\nColour c;\nPair p;\nRow r;\nplace\nN int 1, 2\nC Colour red\nOut int\n";
    const struct {
        const char* rest;
        // The whole message is compared, including the place or transition it names. The literal
        // 2147483648 is reported as -2147483648 because it wraps round in a 32-bit int.
        const char* refusal;
    } cases[] = {
        {"R Pair\n", "refused: place R holds records (type Pair), which PNML has no sort for"},
        {"R Row\n", "refused: place R holds arrays (type Row), which PNML has no sort for"},
        {"transition\nT : N ; Out ;\nx\n\ny; y = x + 1;\n~~\n",
         "refused: transition T: statements in an output tag, which PNML has no counterpart for (only lists of "
         "items are written)"},
        {"transition\nT : N ; Out ;\nx\nx > 1\nx\n~\nx\n\n0\n~~\n",
         "refused: transition T: 2 alternatives; PNML has no counterpart for firing the first that can"},
        {"transition\nT : N ; Out ;\nx\nx + 1 == 2\nx\n~~\n",
         "refused: transition T: arithmetic (ADD) on a variable in its condition"},
        {"transition\nT : N ; Out ;\nx\n-x == 2\nx\n~~\n", "refused: transition T: arithmetic (NEG) in its condition"},
        {"transition\nT : N ; Out ;\nx\nx || x == 1\nx\n~~\n",
         "refused: transition T: a condition outside comparisons of variables and constants, &&, || and ! (a "
         "variable of int as a truth value)"},
        {"transition\nT : N ; Out ;\nx\n5 || x == 1\nx\n~~\n",
         "refused: transition T: a condition outside comparisons of variables and constants, &&, || and ! (the "
         "constant 5 as a truth value)"},
        {"transition\nT : N ; Out ;\nx\n(x == 1) == (x == 2)\nx\n~~\n",
         "refused: transition T: a condition outside comparisons of variables and constants, &&, || and ! (a "
         "comparison of a truth value)"},
        {"transition\nT : N, C ; Out ;\nx\nc\nx == c\nx\n~~\n",
         "refused: transition T: its condition compares int with Colour, which PNML gives different sorts"},
        {"transition\nT : N ; Out ;\nx\np.a == 1\nx\n~~\n", "refused: transition T: its condition reads records"},
        {"transition\nT : N ; Out ;\nx\nr[0] == 1\nx\n~~\n", "refused: transition T: its condition reads arrays"},
        {"M int x; x = 2 - 3;\n",
         "refused: place M: the integer -1 is outside 0 to 2147483647, the values written as a range"},
        {"M uint 4000000000\n",
         "refused: place M: the integer 4000000000 is outside 0 to 2147483647, the values written as a range"},
        {"transition\nT : N ; Out ;\nx\n\n2147483648\n~~\n",
         "refused: transition T: the integer -2147483648 is outside 0 to 2147483647, the values written as a range"},
        {"E Colour c; c = 5;\n", "refused: place E: the token 5 is no value of Colour"},
    };
    for (const auto& c : cases) EXPECT_EQ(Export(header + c.rest), c.refusal) << c.rest;
}

}  // namespace
