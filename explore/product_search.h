// The check of one temporal property: a nested depth-first search of the
// product of the net's reachable markings and the Büchi automaton of the
// paths that violate the property, on the fly, stopping at the first
// accepting cycle (Courcoubetis, Vardi, Wolper and Yannakakis). A terminal
// marking repeats itself for ever: it is its own only successor here.
//
// One thread: the depth-first order that makes the nested search correct
// is sequential, and a multi-core version (the cooperative nested search)
// shares colours between threads in ways this table does not offer; a
// temporal property is checked alone while the breadth-first search keeps
// its threads for the others.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "code/deadline.h"

#include "explore/automaton.h"
#include "explore/search.h"

struct ProductOptions {
    uint64_t m_maxStates = 10'000'000;  // entries of the table, the second search's included
    bool m_compact = false;             // only 64-bit hashes of the product states
    bool m_generalPath = false;         // no fast path for nets of one-word tokens (for tests)
    bool m_plain = false;               // the search of packed product states alone (for tests)
    double m_maxSeconds = -1;           // from the search's start; negative: no limit
    bool m_catchSignals = false;        // SIGINT and SIGTERM stop the search (Interrupted)
};

enum class ProductStop { None, StateLimit, Memory, PlaceTokens, TimeLimit, Interrupted };

struct ProductResult {
    bool m_violated = false;  // an accepting cycle was found: the lasso below
    ProductStop m_stop = ProductStop::None;
    uint64_t m_states = 0;  // the product states the first search stored
    // The lasso's markings from the initial one; the cycle starts at
    // m_markings[m_loop] and comes back to it after the last one.
    std::vector<std::vector<uint8_t>> m_markings;
    size_t m_loop = 0;
    // The firing of each step: m_markings[i] to the next one (to
    // m_markings[m_loop] after the last).
    std::vector<std::string> m_lines;
    size_t m_fullPlace = 0;  // with PlaceTokens
    double m_seconds = 0;
};

// Checks question `question` of the asker's questions, whose automaton is
// `automaton`. The plain search keeps each product state as its packed
// marking and automaton state, and fires a marking again for every
// automaton state that meets it; the search over numbered markings
// (explore/marking_product.h) gives the same results from one firing of
// each marking, and is taken where it can be.
ProductResult SearchProduct(Explorer& explorer, const BuchiAutomaton& automaton, QuestionAsker& asker,
                            size_t question, const ProductOptions& options);

// For the searches beside this one: runs `search` under the options' time
// limit and signals, and turns what stops it (the budget, a full place)
// into the result's stop and its time.
void RunProductSearch(const ProductOptions& options, Deadline& deadline, std::atomic<bool>& interrupted,
                      ProductResult& result, const std::function<void()>& search);

// The firing lines of a lasso whose markings are set, one a step.
void LassoLines(Explorer& explorer, ProductResult& result);

// The verdict's lines, after `label` ("Property: " or "Property NAME: ").
void WriteProductAnswer(Explorer& explorer, const std::string& label, const ProductResult& result,
                        const ProductOptions& options);
