// The contest's formula files into the property language: each element's
// translation, what is left unanswered and why, and the files refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcc/formulas.h"

namespace {

// Pairs each id the formulas use with the name the property text must show. P-1 and u-2 differ
// from their names, so a translation that copied the id instead of looking it up would fail the
// comparisons.
NetNames Names() {
    NetNames names;
    names.m_places = {{"P-1", "P_1"}, {"Q", "Q"}};
    names.m_transitions = {{"t", "t"}, {"u-2", "u_2"}};
    return names;
}

// Wraps one formula in a complete property set. The blanks around the id are deliberate: One
// expects "f-00" without them. The formula goes in as it stands, so it must already be XML
// elements, or empty for a formula element that holds nothing.
std::string Set(const std::string& formula) {
    return "<?xml version=\"1.0\"?>\n<property-set xmlns=\"http://mcc.lip6.fr/\"><property><id> f-00 </id>"
           "<description>d</description><formula>" + formula + "</formula></property></property-set>\n";
}

// Parses a set of one property and hands back its formula. Parsing must succeed even when the
// formula cannot be translated, since that is reported in the formula's own kind and reason, not
// by the return value.
McFormula One(const std::string& formula, FormulaLogic logic = FormulaLogic::State) {
    std::vector<McFormula> formulas;
    PnmlError error;
    EXPECT_TRUE(ParseFormulas(Set(formula), Names(), logic, formulas, error)) << error.message;
    // EXPECT_TRUE does not stop the function, so after a failed parse the list may be empty and
    // must not be indexed. The default formula lets the caller's loop go on to its next case.
    if (formulas.size() != 1) return {};
    EXPECT_EQ(formulas[0].m_id, "f-00");
    return formulas[0];
}

// Wraps from the inside out: depth 2 around <true/> gives two opening tags, <true/> and two
// closing tags, and depth 0 gives the inner text unchanged.
std::string Nested(const char* tag, size_t depth, const std::string& inner) {
    std::string text = inner;
    for (size_t i = 0; i < depth; ++i) text = std::string("<") + tag + ">" + text + "</" + tag + ">";
    return text;
}

// "!(" as often as the formula may nest.
std::string Bangs() {
    // Leaves the parentheses open; the case that uses it appends as many closing ones after the
    // innermost property.
    std::string text;
    for (size_t i = 0; i < kMaxFormulaDepth; ++i) text += "!(";
    return text;
}

// Covers the state formulas that have a translation. One <finally> under <exists-path> becomes a
// search, one <globally> under <all-paths> an invariant, and <place-bound> a bound with no path
// operator around it. An empty <is-fireable> is false and an empty <tokens-count> is 0, as a
// disjunction or a sum of nothing should be.
TEST(McFormulaTest, ElementsTranslate) {
    // Used wherever a case needs some comparison; it translates to (count(P_1) <= 3), with its own
    // parentheses, which is why a negation around it shows two pairs.
    const std::string le = "<integer-le><tokens-count><place>P-1</place></tokens-count><integer-constant>3"
                           "</integer-constant></integer-le>";
    const struct {
        std::string formula;
        FormulaKind kind;
        std::string property;
    } cases[] = {
        {"<exists-path><finally>" + le + "</finally></exists-path>", FormulaKind::Find, "(count(P_1) <= 3)"},
        {"<all-paths><globally><is-fireable><transition>t</transition><transition>u-2</transition></is-fireable>"
         "</globally></all-paths>",
         FormulaKind::Always, "(enabled(t) || enabled(u_2))"},
        {"<all-paths><globally><is-fireable/></globally></all-paths>", FormulaKind::Always, "false"},
        {"<place-bound><place>P-1</place><place>Q</place></place-bound>", FormulaKind::Bound,
         "(count(P_1) + count(Q))"},
        {"<exists-path><finally><conjunction>" + le + "<negation>" + le + "</negation><true/></conjunction>"
         "</finally></exists-path>",
         FormulaKind::Find, "((count(P_1) <= 3) && !((count(P_1) <= 3)) && true)"},
        {"<exists-path><finally><disjunction><deadlock/><false/></disjunction></finally></exists-path>",
         FormulaKind::Find, "(deadlock || false)"},
        {"<exists-path><finally><integer-lt><integer-sum><tokens-count/><integer-constant>2</integer-constant>"
         "</integer-sum><integer-difference><tokens-count><place>Q</place></tokens-count><integer-constant>"
         "2147483647</integer-constant></integer-difference></integer-lt></finally></exists-path>",
         FormulaKind::Find, "((0 + 2) < (count(Q) - 2147483647))"},
        {"<exists-path><finally>" + Nested("negation", kMaxFormulaDepth, "<true/>") + "</finally></exists-path>",
         FormulaKind::Find, Bangs() + "true" + std::string(kMaxFormulaDepth, ')')},
    };
    for (const auto& c : cases) {
        const McFormula formula = One(c.formula);
        // The reason is printed too, because a formula that was unexpectedly left unanswered says
        // there what the translator did not accept.
        EXPECT_EQ(formula.m_kind, c.kind) << c.formula << formula.m_why;
        EXPECT_EQ(formula.m_property, c.property) << c.formula;
    }
}

// Each case sits in a well-formed set, so the file is accepted and just the formula is marked
// unanswered. One nesting level more than kMaxFormulaDepth is refused here, while exactly that
// depth translates in ElementsTranslate, which fixes the limit from both sides. The constants do
// the same for their range: -1 is refused here and 2147483647 accepted there.
TEST(McFormulaTest, WhatIsNotTranslatedIsLeftUnanswered) {
    const std::string truth = "<true/>";
    // The place-bound case names t, which exists as a transition: ids of places and transitions
    // are looked up apart, so it counts as an unknown place.
    const struct {
        std::string formula;
        std::string why;
    } cases[] = {
        {"<exists-path><next>" + truth + "</next></exists-path>",
         "<exists-path> other than of one <finally> is not translated"},
        {"<all-paths><globally><exists-path><finally>" + truth + "</finally></exists-path></globally></all-paths>",
         "<exists-path> is not translated"},
        {"<exists-path><finally><is-fireable><transition>none</transition></is-fireable></finally></exists-path>",
         "no transition \"none\" in the net"},
        {"<place-bound><place>t</place></place-bound>", "no place \"t\" in the net"},
        {"<exists-path><finally><integer-le><integer-constant>-1</integer-constant><integer-constant>2"
         "</integer-constant></integer-le></finally></exists-path>",
         "<integer-constant> \"-1\" is not a number of 0 to 2147483647"},
        {"<exists-path><finally><negation>" + truth + truth + "</negation></finally></exists-path>",
         "<negation> of 2 elements"},
        {"<exists-path><finally>" + Nested("negation", kMaxFormulaDepth + 1, truth) + "</finally></exists-path>",
         "nested more than " + std::to_string(kMaxFormulaDepth) + " levels deep"},
        {"<integer-constant>1</integer-constant>", "<integer-constant> is not translated"},
        {"", "<formula> holds 0 elements, not one"},
    };
    for (const auto& c : cases) {
        const McFormula formula = One(c.formula);
        EXPECT_EQ(formula.m_kind, FormulaKind::Unanswered) << c.formula;
        EXPECT_EQ(formula.m_why, c.why) << c.formula;
        // No partly built property may remain, or a caller that read it without looking at the
        // kind would check something other than the formula.
        EXPECT_TRUE(formula.m_property.empty()) << c.formula;
    }
}

// The path operators of each examination's logic, and the quantifiers'
// places: in the linear one only the outermost all-paths, in the branching
// one before every path operator.
TEST(McFormulaTest, TemporalFormulasTranslate) {
    // The state formulas p and t stand as operands under the path operators. They translate as in
    // the state logic, to (count(Q) <= 1) and enabled(t).
    const std::string p = "<integer-le><tokens-count><place>Q</place></tokens-count><integer-constant>1"
                          "</integer-constant></integer-le>";
    const std::string t = "<is-fireable><transition>t</transition></is-fireable>";
    // Builds the well-formed until only; the case that lacks its <reach> is written out by hand in
    // the table.
    const auto until = [](const std::string& a, const std::string& b) {
        return "<until><before>" + a + "</before><reach>" + b + "</reach></until>";
    };
    // In the linear logic the outermost <all-paths> leaves no trace in the text, because a
    // linear-time formula is already asked of every path. In the branching logic a quantifier and
    // the path operator below it merge into one operator, so <all-paths><globally> becomes AG, and
    // an until is written A [p U q]. The added terms on <next> settle the dead marking: "&& !dead"
    // makes the existential form false there and "|| dead" makes the universal form true, whatever
    // EX and AX yield.
    const struct {
        FormulaLogic logic;
        std::string formula;
        FormulaKind kind;
        std::string text;  // the property, or why it is not translated
    } cases[] = {
        {FormulaLogic::Linear, "<all-paths><globally><finally>" + p + "</finally></globally></all-paths>",
         FormulaKind::Ltl, "G (F ((count(Q) <= 1)))"},
        {FormulaLogic::Linear,
         "<all-paths><negation><next>" + until(t, "<conjunction>" + p + t + "</conjunction>") +
             "</next></negation></all-paths>",
         FormulaKind::Ltl, "!(X ((enabled(t) U ((count(Q) <= 1) && enabled(t)))))"},
        {FormulaLogic::Linear, "<all-paths><disjunction><globally>" + p + "</globally>" + t + "</disjunction></all-paths>",
         FormulaKind::Ltl, "(G ((count(Q) <= 1)) || enabled(t))"},
        {FormulaLogic::Linear, "<exists-path><globally>" + p + "</globally></exists-path>", FormulaKind::Unanswered,
         "a linear-time formula other than <all-paths> of one element is not translated"},
        {FormulaLogic::Linear, "<all-paths><globally><all-paths><next>" + p + "</next></all-paths></globally></all-paths>",
         FormulaKind::Unanswered, "<all-paths> is not translated"},
        {FormulaLogic::Linear, "<all-paths><until><before>" + p + "</before></until></all-paths>",
         FormulaKind::Unanswered, "<until> other than of one <before> and one <reach>, each of one element"},
        {FormulaLogic::Branching,
         "<all-paths><globally><exists-path><finally>" + p + "</finally></exists-path></globally></all-paths>",
         FormulaKind::Ctl, "AG (EF ((count(Q) <= 1)))"},
        {FormulaLogic::Branching, "<exists-path><globally>" + t + "</globally></exists-path>", FormulaKind::Ctl,
         "EG (enabled(t))"},
        {FormulaLogic::Branching,
         "<conjunction><all-paths>" + until(p, t) + "</all-paths><negation><exists-path>" + until(t, p) +
             "</exists-path></negation></conjunction>",
         FormulaKind::Ctl, "(A [(count(Q) <= 1) U enabled(t)] && !(E [enabled(t) U (count(Q) <= 1)]))"},
        // A path ends in a dead marking, which has no successor.
        {FormulaLogic::Branching, "<exists-path><next>" + p + "</next></exists-path>", FormulaKind::Ctl,
         "(EX ((count(Q) <= 1)) && !dead)"},
        {FormulaLogic::Branching, "<all-paths><next><all-paths><finally>" + t + "</finally></all-paths></next></all-paths>",
         FormulaKind::Ctl, "(AX (AF (enabled(t))) || dead)"},
        {FormulaLogic::Branching, "<all-paths><globally><next>" + p + "</next></globally></all-paths>",
         FormulaKind::Unanswered, "<next> is not translated"},
        {FormulaLogic::Branching, "<all-paths>" + p + "</all-paths>", FormulaKind::Unanswered,
         "<all-paths> other than of one <globally>, <finally>, <next> or <until>"},
        {FormulaLogic::Branching, "<globally>" + p + "</globally>", FormulaKind::Unanswered,
         "<globally> is not translated"},
    };
    for (const auto& c : cases) {
        const McFormula formula = One(c.formula, c.logic);
        EXPECT_EQ(formula.m_kind, c.kind) << c.formula << formula.m_why;
        // The expected kind picks the field to compare, so one column of the table serves both for
        // translations and for reasons.
        EXPECT_EQ(c.kind == FormulaKind::Unanswered ? formula.m_why : formula.m_property, c.text) << c.formula;
    }
}

// Unlike an untranslatable formula, a fault in the set itself makes ParseFormulas return false,
// with a line and a message and no answer for single formulas.
TEST(McFormulaTest, FilesThatAreNoPropertySetAreRefused) {
    const struct {
        std::string text;
        long line;
        std::string message;
    } cases[] = {
        {"<?xml version=\"1.0\"?>\n<pnml/>\n", 2, "not a property set: the root element is <pnml>"},
        {"<property-set>\n<other/></property-set>", 2, "<other> in <property-set>"},
        {"<property-set>\n<property><formula><true/></formula></property></property-set>", 2,
         "a <property> without <id>"},
        {"<property-set>\n<property><id>a b</id><formula><true/></formula></property></property-set>", 2,
         "a formula id is one word"},
        {"<property-set><property>\n</property-set>", 2,
         "not well-formed XML: Opening and ending tag mismatch: property line 1 and property-set"},
    };
    for (const auto& c : cases) {
        std::vector<McFormula> formulas;
        PnmlError error;
        EXPECT_FALSE(ParseFormulas(c.text, Names(), FormulaLogic::State, formulas, error)) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_EQ(error.message, c.message) << c.text;
    }
}

}  // namespace
