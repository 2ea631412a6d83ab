// The product search over numbered markings: the same nested depth-first
// search as the plain one (explore/product_search.h), state for state, but
// a product state is a marking's number in one table of markings and an
// automaton state, and each marking is fired once, whatever automaton
// states reach it and in both searches. Its successors' numbers go to an
// arc store (4 bytes an arc) and its atoms' truths to a letter kept beside
// it, which the automaton's labels are read against; the colours of all
// its product states sit in a few words beside them.
#pragma once

#include "explore/product_search.h"

// Whether this search takes the automaton with these options: not in
// compact mode (its table names a known marking by number), and only for
// automata of few states and atoms (the letter and the colours of one
// marking fit a few words).
bool MarkingProductTakes(const BuchiAutomaton& automaton, const ProductOptions& options);

ProductResult SearchMarkingProduct(Explorer& explorer, const BuchiAutomaton& automaton, QuestionAsker& asker,
                                   size_t question, const ProductOptions& options);
