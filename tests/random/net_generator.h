// Random nets for differential tests: one well-formed net text per seed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RandomNetOptions {
    int m_maxTypes = 4;          // declared enumerations, records and arrays
    int m_maxPlaces = 6;
    int m_maxTransitions = 5;
    int m_maxTokens = 5;         // initial tokens per place
    int m_maxAlternatives = 3;
    int m_maxArcs = 3;           // input arcs, and output arcs, per transition
    int m_maxItems = 3;          // items per input tag
    bool m_records = true;       // records and arrays besides scalars
    // Values bounded and every firing consuming more tokens than it
    // produces: runs end and the state space stays small.
    bool m_finite = false;
    // With m_finite: firings may conserve the token count, so runs may cycle
    // while the state space stays finite.
    bool m_cycles = false;
    // With m_finite: int values lie from this on instead of from 0, so
    // that places hold values past a mask form's (27 straddles them).
    int m_valueBase = 0;
    // Mostly int places, one fresh variable per input arc and one item per
    // output arc: the nets a scalar fast path takes.
    bool m_scalar = false;
    // Percent chance that a guard is instead a conjunction of two or three
    // comparisons of the bound variables, divided, reduced or scaled by
    // constants (or now and then by a variable): guards whose conjuncts a
    // search can check one by one as their variables are bound, or look up.
    int m_conjunctions = 0;
    // Percent chance that a transition has two input arcs, and then that an
    // alternative of it takes a token of the first place and looks up one
    // value in the second: the first's variable, a literal, or a variable
    // the guard (that condition alone) fixes as a word worked out from the
    // first's, as a search may find by the two places' masks.
    int m_joins = 0;
    // Percent chance of each odd-but-valid feature (CRLF, continuation lines,
    // odd blanks, odd literals, deep nesting, odd names, ...).
    int m_hostile = 5;
};

// The options a command line gives, as petri_netgen and compare.sh take
// them (--finite, --cycles, --scalar, --no-records, --places N,
// --transitions N, --tokens N, --types N, --alternatives N, --arcs N,
// --items N, --hostile PERCENT, --conjunctions PERCENT, --joins PERCENT, --value-base N). False, with a
// message, on a bad argument.
bool ParseRandomNetOptions(const std::vector<std::string>& args, RandomNetOptions& options,
                           std::string& error);

std::string RandomNet(uint64_t seed, const RandomNetOptions& options = {});
