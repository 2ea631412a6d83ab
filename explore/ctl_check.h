// Branching-time properties checked on the graph a complete search kept:
// bottom-up over the subformulas, one bit per state for each, by the
// backward fixpoints over the reversed arcs. A terminal state has itself
// as its only successor, so that a path that ends there stays there.
#pragma once

#include <cstdint>
#include <vector>

#include "explore/questions.h"

class Explorer;
class StateTable;
struct KeptGraph;
struct PlaceShape;
struct SearchResult;

// What the check found for one formula, for its initial state (state 0).
struct CtlVerdict {
    bool m_holds = false;
    // The subformula whose value in the initial state decided the verdict,
    // followed from the whole one through the connectives, and that value.
    uint32_t m_decider = 0;
    bool m_deciderHolds = false;
    // Of an AG that fails in the initial state or an EF that holds there: a
    // shallowest state where its argument fails or holds.
    bool m_hasWitness = false;
    uint32_t m_witness = 0;
};

// Each formula's verdict, its atoms asked through `asker` of every state.
// The graph's adjacency is made if no pass made it. Throws OutOfMemory
// past the memory budget.
std::vector<CtlVerdict> CheckCtl(KeptGraph& graph, const StateTable& table, const std::vector<PlaceShape>& shapes,
                                 const std::vector<const CtlFormula*>& formulas, QuestionAsker& asker);

// After a search: checks its Ctl questions on its graph, when it was kept
// and the search complete, into result.m_answers; notes the time taken, or
// that the check passed the memory budget.
void CheckCtlQuestions(Explorer& explorer, SearchResult& result, const StateQuestions& questions);
