// From a temporal formula to the Büchi automaton of the paths that satisfy
// it (or its negation, which the product search looks for): negations
// pushed to the atoms and the formula simplified, then the tableau of
// Gerth, Peled, Vardi and Wolper gives a generalized Büchi automaton, one
// acceptance set per until, and counting through the sets makes it a plain
// one.
#pragma once

#include <string>
#include <vector>

#include "explore/automaton.h"
#include "property/ltl.h"

// The tableau may grow exponentially with the formula: past this many
// states the formula is refused, since its product would not be searched
// in any useful time either.
constexpr size_t kMaxAutomatonStates = 20000;

// False with `error` set when the automaton would have too many states.
bool TranslateLtl(const LtlFormula& formula, bool negate, BuchiAutomaton& automaton, std::string& error);

// The automaton as lines for --ltl-automaton: a head line, then each state
// and its transitions with their labels.
std::vector<std::string> AutomatonLines(const BuchiAutomaton& automaton);
