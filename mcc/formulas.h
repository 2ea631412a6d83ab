// The contest's formula files (property-set XML) as properties of the
// property language: a reachability formula as a property to find or to
// hold always, a place bound as an integer to bound.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "pnml/reader.h"

// How deep a formula may nest: it is translated recursively, and each level
// adds at most two of the property language's 300 levels (a parenthesis and
// a "!"). The contest's deepest formulas are far less deep.
inline constexpr size_t kMaxFormulaDepth = 120;

enum class FormulaKind {
    Find,       // exists-path finally: some reachable marking satisfies it
    Always,     // all-paths globally: every reachable marking satisfies it
    Bound,      // place-bound: the most tokens of the places together
    Unanswered  // outside what is translated; m_why says what
};

struct McFormula {
    std::string m_id;
    FormulaKind m_kind = FormulaKind::Unanswered;
    std::string m_property;  // in the property language
    std::string m_why;
};

// PNML ids of places and of transitions to the net's names.
struct NetNames {
    std::map<std::string, std::string> m_places;
    std::map<std::string, std::string> m_transitions;
};

// Reads a property-set file. False with the error filled in when the file is
// not well-formed XML or not a property set; a formula that cannot be
// translated is kept as Unanswered, with its id.
bool ReadFormulas(const std::string& path, const NetNames& names, std::vector<McFormula>& formulas,
                  PnmlError& error);
// The same, of the file's text.
bool ParseFormulas(std::string_view text, const NetNames& names, std::vector<McFormula>& formulas,
                   PnmlError& error);
