// Temporal formulas: how they read, what they mean on ultimately periodic
// words, and the automata made of them, which must accept a word exactly
// when the direct evaluator says the formula holds on it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fixture.h"
#include "property/buchi.h"
#include "property/ltl.h"
#include "property_net.h"
#include "random_ltl.h"

namespace {

using Letters = std::vector<std::vector<bool>>;

// Whether the automaton accepts letters[0..] letters[loop..]^omega: some
// accepting pair (state, position) is reached from the start and lies on
// a cycle of the product of the automaton with the word's positions.
bool Accepts(const BuchiAutomaton& automaton, const Letters& letters, size_t loop) {
    const size_t n = letters.size();
    const size_t pairs = automaton.m_states.size() * n;
    const auto successors = [&](size_t pair) {
        std::vector<size_t> out;
        const size_t q = pair / n, i = pair % n;
        const size_t next = i + 1 < n ? i + 1 : loop;
        for (const AutomatonEdge& edge : automaton.m_states[q].m_edges) {
            bool holds = true;
            for (const AutomatonLiteral& literal : edge.m_label)
                holds = holds && letters[i][literal.m_atom] == literal.m_positive;
            if (holds) out.push_back(edge.m_target * n + next);
        }
        return out;
    };
    const auto reach = [&](size_t from) {
        std::vector<bool> seen(pairs, false);
        std::vector<size_t> work = successors(from);
        while (!work.empty()) {
            const size_t p = work.back();
            work.pop_back();
            if (seen[p]) continue;
            seen[p] = true;
            for (size_t s : successors(p)) work.push_back(s);
        }
        return seen;
    };
    std::vector<bool> reached = reach(0);
    reached[0] = true;
    for (size_t p = 0; p < pairs; ++p)
        if (reached[p] && automaton.m_states[p / n].m_accepting && reach(p)[p]) return true;
    return false;
}

Letters RandomWord(std::mt19937& random, size_t atoms, size_t& loop) {
    const size_t length = 1 + random() % 6;
    loop = random() % length;
    Letters letters(length, std::vector<bool>(atoms));
    for (auto& letter : letters)
        for (size_t a = 0; a < atoms; ++a) letter[a] = random() % 2 == 1;
    return letters;
}

// Both automata of the formula against the evaluator on random words.
void CheckOnWords(const LtlFormula& formula, size_t atoms, std::mt19937& random, const std::string& what) {
    for (const bool negate : {false, true}) {
        BuchiAutomaton automaton;
        std::string error;
        ASSERT_TRUE(TranslateLtl(formula, negate, automaton, error)) << what << ": " << error;
        for (int w = 0; w < 40; ++w) {
            size_t loop = 0;
            const Letters letters = RandomWord(random, atoms, loop);
            const bool holds = HoldsOnLasso(formula, letters, loop);
            std::string word;
            for (size_t i = 0; i < letters.size(); ++i) {
                word += i == loop ? " (" : " ";
                for (bool b : letters[i]) word += b ? '1' : '0';
            }
            ASSERT_EQ(Accepts(automaton, letters, loop), holds != negate)
                << what << (negate ? " negated" : "") << " on" << word << ")";
        }
    }
}

class LtlTest : public FileNetTest {
protected:
    void SetUp() override {
        FileNetTest::SetUp();
        ASSERT_TRUE(LoadText(kNet));
    }
    // $a, $b and $c stand for three atoms of the test net.
    static std::string Expand(std::string text) {
        const std::pair<const char*, const char*> kAtoms[] = {
            {"$a", "count(Left) > 0"}, {"$b", "enabled(Paint)"}, {"$c", "has(Numbers, 3)"}};
        for (const auto& [key, atom] : kAtoms)
            for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, 2, atom);
        return text;
    }
    bool Parse(const std::string& text, LtlFormula& formula, PropertyError& error) {
        ParseSettings settings;
        return ParseLtl(Expand(text), settings, m_pool, formula, error);
    }
    FormulaPool m_pool;
};

TEST_F(LtlTest, AutomataOfATableOfFormulas) {
    const char* const kFormulas[] = {
        "$a", "!$a", "X $a", "F $a", "G $a", "G F $a", "F G $a", "$a U $b", "$a R $b", "$a W $b",
        "G ($a -> F $b)", "G ($a -> X $b)", "F $a && F $b && F $c", "G F $a && G F $b -> G F $c",
        "!(G F $a) || F G $b", "($a U $b) U $c", "$a U ($b U $c)", "X X X $a", "G ($a <-> X !$a)",
        "[]<>$a -> <>[]$b", "F F $a", "G G $a", "!F !$a", "$a && !$a", "$a || !$a", "true U $a", "false R $a",
        "G (F $a && F !$a)", "($a W $b) R ($c U $a)", "X G ($a -> X (!$a U $b))",
    };
    std::mt19937 random(7);
    for (const char* text : kFormulas) {
        LtlFormula formula;
        PropertyError error;
        ASSERT_TRUE(Parse(text, formula, error)) << text << ": column " << error.m_column << ": " << error.m_message;
        CheckOnWords(formula, formula.m_atomTexts.size(), random, text);
    }
}

TEST_F(LtlTest, AutomataOfRandomFormulas) {
    std::mt19937 random(2026);
    for (int f = 0; f < 400; ++f) {
        LtlFormula formula;
        formula.m_atomTexts = {"a", "b", "c"};
        formula.m_root = RandomFormula(random, formula, 3, 4);
        CheckOnWords(formula, 3, random, "random formula " + std::to_string(f));
    }
}

// The binding of the operators and the atoms' own parentheses: each
// formula means the same as its fully parenthesized form on every word.
TEST_F(LtlTest, PrecedenceAndParentheses) {
    const std::pair<const char*, const char*> kSame[] = {
        {"!$a U $b && $c", "((!$a) U $b) && $c"},
        {"$a U $b U $c", "$a U ($b U $c)"},
        {"$a -> $b -> $c", "$a -> ($b -> $c)"},
        {"$a || $b && $c", "$a || ($b && $c)"},
        {"F $a U G $b", "(F $a) U (G $b)"},
        {"[]<>$a", "G (F $a)"},
        {"<> [] $a", "F (G $a)"},
        {"X !$a R $b W $c", "(X !$a) R ($b W $c)"},
        {"$a <-> $b -> $c", "$a <-> ($b -> $c)"},
        {"!G $a", "!(G $a)"},
        {"((($a)))", "$a"},
        {"($a && X $b)", "$a && X $b"},
    };
    std::mt19937 random(11);
    for (const auto& [text, parenthesized] : kSame) {
        LtlFormula a, b;
        PropertyError error;
        ASSERT_TRUE(Parse(text, a, error)) << text << ": " << error.m_message;
        ASSERT_TRUE(Parse(parenthesized, b, error)) << parenthesized << ": " << error.m_message;
        ASSERT_EQ(a.m_atomTexts, b.m_atomTexts) << text;
        for (int w = 0; w < 200; ++w) {
            size_t loop = 0;
            const Letters letters = RandomWord(random, a.m_atomTexts.size(), loop);
            ASSERT_EQ(HoldsOnLasso(a, letters, loop), HoldsOnLasso(b, letters, loop)) << text;
        }
    }
    // An atom that begins with a parenthesis of its own, and one atom
    // written twice.
    LtlFormula formula;
    PropertyError error;
    ASSERT_TRUE(Parse("G ((count(Left) + 1) > 1 -> F (count(Left) + 1) > 1)", formula, error)) << error.m_message;
    EXPECT_EQ(formula.m_atomTexts, std::vector<std::string>{"(count(Left) + 1) > 1"});
    ASSERT_TRUE(Parse("(exists a in Left : a.id == 2) U dead", formula, error)) << error.m_message;
}

TEST_F(LtlTest, Complaints) {
    const std::pair<const char*, const char*> kBad[] = {
        {"", "column 1: empty formula"},
        {"G", "column 2: a property or a value expected at the end"},
        {"$a U", "column 18: a property or a value expected at the end"},
        {"F ($a", "column 19: ')' expected, found the end"},
        {"G count(Nowhere) > 0", "column 9: unknown place \"Nowhere\""},
        {"G count(Left)", "column 3: a property expected, not an integer"},
        {"$a $b", "column 17: end of the formula expected, found \"enabled\""},
        {"F (G $a))", "column 22: end of the formula expected, found \")\""},
        {"X # $a", "column 3: unexpected character '#'"},
    };
    for (const auto& [text, line] : kBad) {
        LtlFormula formula;
        PropertyError error;
        ASSERT_FALSE(Parse(text, formula, error)) << text;
        EXPECT_EQ("column " + std::to_string(error.m_column) + ": " + error.m_message, line) << text;
    }
    // Nesting past the limit is refused, not followed down the stack.
    std::string deep;
    for (int i = 0; i < 400; ++i) deep += "X ";
    LtlFormula formula;
    PropertyError error;
    ASSERT_FALSE(Parse(deep + "$a", formula, error));
    EXPECT_EQ(error.m_message, "nesting too deep (at most 300 levels)");
    // A chain of <-> nests too; one within the limit is taken apart at once,
    // though each <-> takes its operands both ways, and its tableau, which
    // splits without end, is refused after a bounded number of steps.
    std::string chain = "$a";
    for (int i = 0; i < 400; ++i) chain += i % 2 == 0 ? " <-> $b" : " <-> $a";
    LtlFormula chained;
    ASSERT_FALSE(Parse(chain, chained, error));
    EXPECT_EQ(error.m_message, "nesting too deep (at most 300 levels)");
    chain = "$a";
    for (int i = 0; i < 250; ++i) chain += i % 2 == 0 ? " <-> X $b" : " <-> $a";
    LtlFormula iffs;
    ASSERT_TRUE(Parse(chain, iffs, error)) << error.m_message;
    BuchiAutomaton automaton;
    std::string complaint;
    EXPECT_FALSE(TranslateLtl(iffs, true, automaton, complaint));
    EXPECT_EQ(complaint, "the formula's automaton would have more than 20000 states");
}

TEST_F(LtlTest, TooLargeAnAutomatonIsRefused) {
    // Each conjunct F a_i doubles the tableau: a_i now, or still to come.
    std::string text;
    const char* const kAtoms[] = {"count(Left) > 0", "count(Right) > 0", "count(Rows) > 0", "count(Numbers) > 0",
                                  "count(Big) > 0",  "count(Colours) > 0", "count(Flags) > 0", "count(Critical) > 0",
                                  "enabled(Paint)", "enabled(Move)", "dead", "has(Numbers, 1)", "has(Numbers, 2)",
                                  "has(Numbers, 3)", "has(Numbers, 4)"};
    for (const char* atom : kAtoms) text += std::string(text.empty() ? "" : " && ") + "F (" + atom + ")";
    LtlFormula formula;
    PropertyError error;
    ASSERT_TRUE(Parse(text, formula, error)) << error.m_message;
    BuchiAutomaton automaton;
    std::string complaint;
    EXPECT_FALSE(TranslateLtl(formula, false, automaton, complaint));
    EXPECT_EQ(complaint, "the formula's automaton would have more than 20000 states");
}

}  // namespace
