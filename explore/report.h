// What a search found, as the report's lines (one fact a line) or as a DOT
// picture of the graph.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "explore/search.h"

struct ReportOptions {
    uint64_t m_maxStates = 0;
    bool m_compact = false;
    bool m_time = true;  // the lines that differ from run to run
    double m_maxSeconds = -1;  // the search's time limit, for its stop line
    const StateQuestions* m_questions = nullptr;  // the search's, for their lines
    // Writes the lines of an Ltl question, in its place among the others,
    // after its label ("Property NAME: ").
    std::function<void(size_t question, const std::string& label)> m_temporal;
    // The component report of a kept graph (--graph); a graph kept only for
    // the Ctl questions has none.
    bool m_components = true;
    // Writes the firing lines of the path to a state the result names, for
    // a search whose states are not all in the explorer's table (one over
    // several processes); empty: the explorer finds the paths itself.
    std::function<void(uint32_t number, const std::function<void(const std::string& line)>& line)> m_paths;
};

// What the search says of a question: a property violated or found holds
// for any search, one that held or was not found and a bound only for a
// complete one; Unknown otherwise.
enum class Verdict { Holds, Violated, Found, NotFound, Bounded, Unknown, Temporal };
Verdict VerdictOf(const SearchResult& result, const StateQuestions& questions, size_t q);

// Writes the report line by line as it is made; the paths to the terminal
// states are made together (Explorer::Paths).
void WriteReport(Explorer& explorer, const SearchResult& result, const ReportOptions& options);

// The report's line for a search stopped by the state limit, the one asked
// for or the table's own (StateTable::kMostStates) when that is less.
std::string StateLimitLine(uint64_t maxStates);

// The exit status of a search that asked these questions (null: none),
// but for the Ltl ones, which the product search answers: 4
// when one is violated or not found, else 3 when the search stopped before
// each was answered, else 0; without questions 0 for a complete search and
// 3 for a stopped one.
int SearchStatus(const SearchResult& result, const StateQuestions* questions);

// The most states a DOT picture is drawn for: beyond it no layout is readable.
constexpr uint64_t kMaxDotStates = 2000;
// Writes the graph of a search on one thread that kept the states, line by
// line; the states from `expanded` on (SearchResult::m_expanded) were found
// but not expanded, and are drawn dashed.
void WriteGraph(Explorer& explorer, uint64_t expanded);
