// The PNML reader and its translation: names, and the line each refused
// file gets.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "explore/search.h"
#include "pnml/reader.h"
#include "pnml/translate.h"
#include "tests/unit/fixture.h"

namespace {

std::string Pt(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<pnml>\n<net id=\"n\" type=\"http://www.pnml.org/version-2009/grammar/ptnet\">\n"
           "<page id=\"p\">\n" + body + "</page>\n</net>\n</pnml>\n";
}

std::string Col(const std::string& declarations, const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<pnml>\n<net id=\"n\" type=\"http://www.pnml.org/version-2009/grammar/symmetricnet\">\n"
           "<declaration><structure><declarations>\n" + declarations +
           "</declarations></structure></declaration>\n<page id=\"p\">\n" + body + "</page>\n</net>\n</pnml>\n";
}

const std::string kSort =
    "<namedsort id=\"s\" name=\"s\"><cyclicenumeration><feconstant id=\"s0\" name=\"0\"/>"
    "<feconstant id=\"s1\" name=\"1\"/></cyclicenumeration></namedsort>\n"
    "<variabledecl id=\"x\" name=\"x\"><usersort declaration=\"s\"/></variabledecl>\n";
const std::string kPlace = "<place id=\"a\"><type><structure><usersort declaration=\"s\"/></structure></type></place>\n";

const std::string kY = "<variabledecl id=\"y\" name=\"y\"><usersort declaration=\"s\"/></variabledecl>\n";

// An arc from place a to transition t of all the values of s but p's and q's.
std::string AllBut(const std::string& p, const std::string& q, const std::string& qTag = "variable") {
    const auto term = [](const std::string& tag, const std::string& ref) {
        return "<subterm><" + tag + (tag == "variable" ? " refvariable=\"" : " declaration=\"") + ref + "\"/></subterm>";
    };
    return "<arc id=\"e\" source=\"a\" target=\"t\"><hlinscription><structure><subtract><subterm><all>"
           "<usersort declaration=\"s\"/></all></subterm>" + term("variable", p) + term(qTag, q) +
           "</subtract></structure></hlinscription></arc>\n";
}

// The line and message of the first problem, or "" when the file translates.
std::string Problem(const std::string& text) {
    PnmlNet net;
    PnmlError error;
    ImportedNet imported;
    if (ParsePnml(text, net, error) && TranslatePnml(net, imported, error)) return "";
    return std::to_string(error.line) + ": " + error.message;
}

TEST(PnmlNames, IdsBecomeNamesOfTheLanguage) {
    const struct {
        const char* id;
        const char* name;
    } cases[] = {
        {"Raf1Star_RKIP", "Raf1Star_RKIP"}, {"P-CS_21", "P_CS_21"}, {"2nd", "_2nd"},
        {"", "_"},                         {"a.b c", "a_b_c"},     {"\xc3\xa9t\xc3\xa9", "___t__"},
    };
    for (const auto& c : cases) EXPECT_EQ(NameOfId(c.id), c.name) << c.id;
}

TEST(PnmlNames, ChangedNamesAreUniqueAndListed) {
    // P-a's name would be P_a, which the valid id P_a keeps; t-1's would be t_1, taken by a place.
    const std::string text = Pt(
        "<place id=\"P-a\"/>\n<place id=\"P_a\"/>\n<place id=\"t_1\"/>\n<transition id=\"t-1\"/>\n");
    PnmlNet net;
    PnmlError error;
    ImportedNet imported;
    ASSERT_TRUE(ParsePnml(text, net, error)) << error.message;
    ASSERT_TRUE(TranslatePnml(net, imported, error)) << error.message;
    ASSERT_EQ(imported.renamed.size(), 2u);
    EXPECT_EQ(imported.renamed[0], (std::pair<std::string, std::string>{"P_a_2", "P-a"}));
    EXPECT_EQ(imported.renamed[1], (std::pair<std::string, std::string>{"t_1_2", "t-1"}));
}

TEST(PnmlProblems, EachRefusedFileGetsItsLine) {
    const std::string deep = [] {
        std::string term;
        for (size_t i = 0; i < kMaxTermDepth; ++i) term += "<successor>";
        term += "<variable refvariable=\"x\"/>";
        for (size_t i = 0; i < kMaxTermDepth; ++i) term += "</successor>";
        return term;
    }();
    const struct {
        std::string text;
        const char* problem;
    } cases[] = {
        {"", "1: not well-formed XML: Document is empty"},
        {"<pnml><net id=\"n\" type=\"x/ptnet\">", "1: not well-formed XML: Premature end of data in tag net line 1"},
        {"<pnml/>", "1: not PNML: <pnml> holds no <net>"},
        {"<pnml><net id=\"n\" type=\"x/hlnet\"/></pnml>",
         "1: net type \"x/hlnet\" is not supported (ptnet and symmetricnet are)"},
        {Pt("<place id=\"a\"/>\n<place id=\"a\"/>\n"), "6: the id \"a\" is used twice"},
        {Pt("<place id=\"a\"/>\n<place id=\"b\"/>\n<arc id=\"e\" source=\"a\" target=\"b\"/>\n"),
         "7: arc e joins two places or two transitions"},
        {Pt("<transition id=\"t\"/>\n<arc id=\"e\" source=\"x\" target=\"t\"/>\n"),
         "6: arc e: its source \"x\" is no place or transition"},
        {Pt("<place id=\"a\"><initialMarking><text>two</text></initialMarking></place>\n"),
         "5: <initialMarking> holds \"two\", not a whole number"},
        {Pt("<place id=\"a\"><capacity/></place>\n"), "5: <capacity> of a place is not supported"},
        {Pt("<referencePlace id=\"r\" ref=\"a\"/>\n"), "5: <referencePlace> is not supported"},
        {Col(kSort, kPlace + "<transition id=\"t\"/>\n<arc id=\"e\" source=\"a\" target=\"t\"><hlinscription>"
                             "<structure><variable refvariable=\"y\"/></structure></hlinscription></arc>\n"),
         "11: the variable \"y\" is not declared"},
        {Col(kSort, kPlace + "<transition id=\"t\"><condition><structure><imply/></structure></condition>"
                             "</transition>\n"),
         "10: <imply> in a guard is not supported"},
        {Col(kSort, kPlace + "<transition id=\"t\"/>\n<arc id=\"e\" source=\"a\" target=\"t\"><hlinscription>"
                             "<structure>" + deep + "</structure></hlinscription></arc>\n"),
         "11: terms nest deeper than 48 elements"},
        {Col(kSort + "<namedsort id=\"b\" name=\"b\"><bool/></namedsort>\n", kPlace), "7: <bool> in a sort is not supported"},
        {Col("<namedsort id=\"r\" name=\"r\"><usersort declaration=\"r\"/></namedsort>\n", ""),
         "5: the sort \"r\" is defined by itself"},
        {Col(kSort, kPlace + "<transition id=\"t\"/>\n<arc id=\"e\" source=\"a\" target=\"t\"><hlinscription>"
                             "<structure><subtract><subterm><variable refvariable=\"x\"/></subterm>"
                             "<subterm><variable refvariable=\"x\"/></subterm></subtract></structure></hlinscription></arc>\n"),
         "11: <subtract> other than of one value from all of a sort is not supported"},
        // All but two variables' values: as many values are left only where they differ.
        {Col(kSort + kY, kPlace + "<transition id=\"t\"/>\n" + AllBut("x", "y")),
         "12: <subtract> of two variables from all of a sort is supported only where an outermost conjunct of "
         "the guard is their <inequality>"},
        {Col(kSort + kY, kPlace + "<transition id=\"t\"><condition><structure><or><subterm><inequality><subterm>"
                                  "<variable refvariable=\"x\"/></subterm><subterm><variable refvariable=\"y\"/>"
                                  "</subterm></inequality></subterm><subterm><booleanconstant value=\"false\"/>"
                                  "</subterm></or></structure></condition></transition>\n" + AllBut("x", "y")),
         "12: <subtract> of two variables from all of a sort is supported only where an outermost conjunct of "
         "the guard is their <inequality>"},
        {Col(kSort + kY, kPlace + "<transition id=\"t\"/>\n" + AllBut("x", "s0", "useroperator")),
         "12: <subtract> other than of one value from all of a sort, or of two variables, is not supported"},
        {Col(kSort, "<place id=\"a\"><type><structure><usersort declaration=\"s\"/></structure></type>"
                    "<hlinitialMarking><structure><variable refvariable=\"x\"/></structure></hlinitialMarking></place>\n"),
         "9: place a: an initial marking with a variable"},
    };
    for (const auto& c : cases) EXPECT_EQ(Problem(c.text), c.problem) << c.text;
}

// The written transition of a net of the sort s of three values, its
// variables x, y, z, the places a, b, c of s and the pairs place ab, and
// one transition t taking the terms from the places.
std::string TransitionText(const std::vector<std::pair<std::string, std::string>>& arcs, const std::string& guard) {
    std::string declarations =
        "<namedsort id=\"s\" name=\"s\"><cyclicenumeration><feconstant id=\"s0\" name=\"0\"/>"
        "<feconstant id=\"s1\" name=\"1\"/><feconstant id=\"s2\" name=\"2\"/></cyclicenumeration></namedsort>\n"
        "<namedsort id=\"ss\" name=\"ss\"><productsort><usersort declaration=\"s\"/><usersort declaration=\"s\"/>"
        "</productsort></namedsort>\n";
    for (const char* v : {"x", "y", "z"})
        declarations += std::string("<variabledecl id=\"") + v + "\" name=\"" + v + "\"><usersort declaration=\"s\"/></variabledecl>\n";
    std::string body;
    for (const char* p : {"a", "b", "c"})
        body += std::string("<place id=\"") + p + "\"><type><structure><usersort declaration=\"s\"/></structure></type></place>\n";
    body += "<place id=\"ab\"><type><structure><usersort declaration=\"ss\"/></structure></type></place>\n";
    body += "<transition id=\"t\">";
    if (!guard.empty()) body += "<condition><structure>" + guard + "</structure></condition>";
    body += "</transition>\n";
    for (size_t i = 0; i < arcs.size(); ++i)
        body += "<arc id=\"e" + std::to_string(i) + "\" source=\"" + arcs[i].first + "\" target=\"t\"><hlinscription><structure>" +
                arcs[i].second + "</structure></hlinscription></arc>\n";
    PnmlNet net;
    PnmlError error;
    ImportedNet imported;
    if (!ParsePnml(Col(declarations, body), net, error) || !TranslatePnml(net, imported, error))
        return std::to_string(error.line) + ": " + error.message;
    std::string text;
    bool on = false;
    for (const std::string& line : imported.lines) {
        on = on || line.rfind("t :", 0) == 0;
        if (on) text += line + "\n";
    }
    return text;
}

std::string V(const std::string& name) { return "<variable refvariable=\"" + name + "\"/>"; }
std::string Sub(const std::string& term) { return "<subterm>" + term + "</subterm>"; }
std::string Succ(const std::string& term) { return "<successor>" + Sub(term) + "</successor>"; }
std::string Pair(const std::string& first, const std::string& second) {
    return "<tuple>" + Sub(first) + Sub(second) + "</tuple>";
}
std::string Equal(const std::string& left, const std::string& right) {
    return "<equality>" + Sub(left) + Sub(right) + "</equality>";
}

TEST(PnmlInputOrder, AnArcComputedFromOthersComesAfterThem) {
    const struct {
        std::vector<std::pair<std::string, std::string>> arcs;
        std::string guard;
        const char* text;
    } cases[] = {
        // A successor of a variable that a later arc binds: that arc first,
        // and the token is looked up by the value computed.
        {{{"a", Succ(V("x"))}, {"b", V("x")}}, "", "t : b, a ; ;\nx\n_t0\n(_t0 == ((x + 1) % 3))\n~~\n"},
        // A variable that a guard conjunct computes from later arcs' variables.
        {{{"a", V("x")}, {"b", V("y")}, {"c", V("z")}},
         "<and>" + Sub(Equal(V("x"), Succ(V("z")))) + Sub(Equal(V("y"), V("z"))) + "</and>",
         "t : b, c, a ; ;\ny\nz\nx\n(x == ((z + 1) % 3)) && (y == z)\n~~\n"},
        {{{"a", V("x")}, {"b", V("y")}}, Equal(Succ(V("y")), V("x")),
         "t : b, a ; ;\ny\nx\n(((y + 1) % 3) == x)\n~~\n"},
        // A tuple of variables bound later: looked up whole.
        {{{"ab", Pair(Succ(V("x")), Succ(V("y")))}, {"a", V("x")}, {"b", V("y")}}, "",
         "t : a, b, ab ; ;\nx\ny\n_t0\n(_t0 == (((x + 1) % 3) * 3 + ((y + 1) % 3)))\n~~\n"},
        // As written: a tuple that binds a variable of its own leads, the
        // arcs after it look its variables up.
        {{{"ab", Pair(V("x"), V("y"))}, {"a", V("x")}}, "", "t : ab, a ; ;\n_t0\nx\n(x == (_t0 / 3))\n~~\n"},
        // Two variables that one equality ties: either may be looked up.
        {{{"a", V("x")}, {"b", V("y")}}, Equal(V("x"), V("y")), "t : a, b ; ;\nx\ny\n(x == y)\n~~\n"},
        // Each arc after the arcs that bind its values' variables.
        {{{"a", Succ(V("y"))}, {"b", Succ(V("x"))}, {"c", V("x")}, {"a", V("y")}},
         "", "t : c, b, a, a ; ;\nx\n_t0\ny\n_t1\n(_t0 == ((x + 1) % 3)) && (_t1 == ((y + 1) % 3))\n~~\n"},
        // Arcs that wait for each other: as written.
        {{{"a", V("x")}, {"b", V("y")}},
         "<and>" + Sub(Equal(V("x"), Succ(V("y")))) + Sub(Equal(V("y"), Succ(V("x")))) + "</and>",
         "t : a, b ; ;\nx\ny\n(x == ((y + 1) % 3)) && (y == ((x + 1) % 3))\n~~\n"},
        // A variable no arc binds comes from the place of every value, last.
        {{{"a", Succ(V("z"))}, {"b", V("x")}}, "",
         "t : a, b, all_s ; all_s ;\n_t0\nx\nz\n(_t0 == ((z + 1) % 3))\nz\n~~\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(TransitionText(c.arcs, c.guard), c.text) << c.arcs.front().second << c.guard;
}

TEST(PnmlInputOrder, ManyArcsKeepTheirOrder) {
    // Past kMaxOrderedArcs the successor's arc is not moved after the arcs of x.
    for (const size_t others : {kMaxOrderedArcs - 1, kMaxOrderedArcs}) {
        std::vector<std::pair<std::string, std::string>> arcs = {{"a", Succ(V("x"))}};
        arcs.insert(arcs.end(), others, {"b", V("x")});
        const std::string text = TransitionText(arcs, "");
        // Ordered, the successor follows the first arc that binds x.
        EXPECT_EQ(text.substr(0, 8), others < kMaxOrderedArcs ? "t : b, a" : "t : a, b") << others;
    }
}

// The imported nets take the explorer's fast path, and it and the general
// path both find the contest's numbers of states and arcs.
class PnmlExploreTest : public FileNetTest {};

TEST_F(PnmlExploreTest, ImportedNetsTakeTheFastPathAndBothPathsCountAlike) {
    const struct {
        const char* model;
        uint64_t states;
        uint64_t arcs;
    } cases[] = {
        {"tests/pnml/models/ERK-PT-000001/model.pnml", 13, 30},
        {"tests/pnml/models/Philosophers-COL-000005/model.pnml", 243, 945},
        {"tests/pnml/models/TokenRing-COL-005/model.pnml", 166, 365},
        {"tests/pnml/models/Sudoku-COL-AN02/model.pnml", 35, 72},
        {"tests/pnml/models/UtilityControlRoom-COL-Z2T4N02/model.pnml", 1092, 4208},
        {"tests/pnml/models/NeoElection-COL-2/model.pnml", 241, 448},
        // A variable of the guard and the outputs only, from the place of every value.
        {"tests/companion/import-col/model.pnml", 19, 31},
        // All the tuples <a, f> but <s, f>, on an input arc and on an output arc.
        {"tests/pnml/models/DatabaseWithMutex-COL-02/model.pnml", 153, 312},
        // All the values but p's and q's, where the guard says p != q.
        {"tests/pnml/models/PhilosophersDyn-COL-03/model.pnml", 325, 768},
    };
    for (const auto& c : cases) {
        PnmlNet net;
        PnmlError error;
        ImportedNet imported;
        ASSERT_TRUE(ReadPnml(std::string(PETRI_SOURCE_DIR) + "/" + c.model, net, error)) << c.model << error.message;
        ASSERT_TRUE(TranslatePnml(net, imported, error)) << c.model << error.message;
        std::string text;
        for (const std::string& line : imported.lines) text += line + "\n";
        ASSERT_TRUE(LoadText(text)) << c.model << (m_lines.empty() ? "" : m_lines.back());
        Explorer explorer;
        EXPECT_TRUE(explorer.OneWordPath()) << c.model;
        for (const bool general : {true, false}) {
            SearchOptions options;
            options.m_generalPath = general;
            const SearchResult result = explorer.Search(options);
            EXPECT_EQ(result.m_states, c.states) << c.model << (general ? ", general path" : "");
            EXPECT_EQ(result.m_arcs, c.arcs) << c.model << (general ? ", general path" : "");
        }
    }
}

}  // namespace
