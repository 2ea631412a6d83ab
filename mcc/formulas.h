// The contest's formula files (property-set XML) as properties of the
// property language: a reachability formula as a property to find or to
// hold always, a place bound as an integer to bound.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "explore/questions.h"
#include "pnml/reader.h"

// How deep a formula may nest: it is translated recursively, and each level
// adds at most two of the property language's 300 levels (a parenthesis and
// a "!"). The contest's deepest formulas are far less deep.
inline constexpr size_t kMaxFormulaDepth = 120;

enum class FormulaKind {
    Find,       // exists-path finally: some reachable marking satisfies it
    Always,     // all-paths globally: every reachable marking satisfies it
    Bound,      // place-bound: the most tokens of the places together
    Ltl,        // all-paths of a path formula: a temporal property of every run
    Ctl,        // a branching-time formula of the initial marking
    Unanswered  // outside what is translated; m_why says what
};

struct McFormula {
    std::string m_id;
    FormulaKind m_kind = FormulaKind::Unanswered;
    std::string m_property;  // in the property language
    std::string m_why;
};

// The question a translated formula asks (not of an Unanswered one).
inline QuestionKind QuestionOf(FormulaKind kind) {
    switch (kind) {
    case FormulaKind::Find: return QuestionKind::Find;
    case FormulaKind::Always: return QuestionKind::Always;
    case FormulaKind::Ltl: return QuestionKind::Ltl;
    case FormulaKind::Ctl: return QuestionKind::Ctl;
    case FormulaKind::Bound:
    case FormulaKind::Unanswered: break;
    }
    return QuestionKind::Bound;
}

// PNML ids of places and of transitions to the net's names.
struct NetNames {
    std::map<std::string, std::string> m_places;
    std::map<std::string, std::string> m_transitions;
};

// Which formulas a file's examination asks: the reachability ones (a
// find, an always, a bound), those of linear time (all-paths of a path
// formula) or those of branching time (each path operator under all-paths
// or exists-path).
enum class FormulaLogic { State, Linear, Branching };

// Reads a property-set file. False with the error filled in when the file is
// not well-formed XML or not a property set; a formula that cannot be
// translated is kept as Unanswered, with its id.
bool ReadFormulas(const std::string& path, const NetNames& names, FormulaLogic logic,
                  std::vector<McFormula>& formulas, PnmlError& error);
// The same, of the file's text.
bool ParseFormulas(std::string_view text, const NetNames& names, FormulaLogic logic,
                   std::vector<McFormula>& formulas, PnmlError& error);
