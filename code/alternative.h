// One compiled alternative of a transition: its binding steps, guard and output code.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "code/code.h"
#include "code/deadline.h"
#include "code/failed_values.h"
#include "types/token.h"

class ValueIndex;

enum : int32_t {
    STEP_VALUE = 0,  // a free token whose element 0 equals m_value
    STEP_BIND = 1,   // any free token, bound to variable m_value
    STEP_MATCH = 2,  // a free token equal to the one variable m_value is bound to
};

struct BindStep {
    int32_t m_kind = 0;
    int32_t m_place = 0;
    int32_t m_value = 0;
};

class Alternative {
public:
    std::vector<BindStep> m_bindSteps;
    Code m_guard;
    Code m_output;
    // Where the guard's compiler stopped in the condition's text: at its end,
    // or at the text it left unread.
    size_t m_guardEnd = 0;

    bool ParseInputTag(int32_t place, const std::string& text);
    // Appends a step, charging its room to the memory budget first: a tag
    // of a million items makes a million steps.
    void AddStep(const BindStep& step);
    // Once the alternative is compiled: works out the variables a firing
    // must release, the fused forms of its codes (code/alternative.cpp) and
    // the plan of its search.
    void Prepare();
    // The variables its steps bind and its output code gives a token, each
    // once; before Prepare, worked out at every call.
    const std::vector<int32_t>& Releases() const {
        if (!m_prepared) ListReleases();
        return m_releases;
    }

    // The plain search, which defines the binding found: depth-first over
    // the steps from `first` on, each trying the free tokens of its place in
    // held order, the guard once every step has a token (bind.cpp).
    // Every search polls g_searchDeadline once per candidate and throws
    // SearchStopped when it has passed.
    bool Bind(uint32_t first);

    // Fixes what the faster searches know of the steps (bind_plan.cpp);
    // Prepare calls it, and Search on first use.
    void PlanSearch();
    // The binding Bind(0) finds, found the fastest way the steps allow.
    bool Search() {
        if (!m_planned) PlanSearch();
        if (!m_direct) return SearchPruned();
        return m_bindSteps.size() == 1 ? SearchOne() : SearchDirect();
    }
    // Whether every step binds a variable and no two steps share a place.
    // Search then sets no mark: every claimed token is bound, and each
    // place gives up exactly the one position the search took in it.
    bool Direct() const { return m_direct; }

    // After a successful search: the position in its place's held tokens of
    // the token claimed by each step.
    const std::vector<uint32_t>& ClaimedPositions() const { return m_cursor; }
    // How many times the last search claimed a token, counting every
    // candidate it tried: a measure of the work it did.
    uint64_t Claims() const { return m_claims; }

    // A candidate counts one unit of work for g_searchDeadline, and one more
    // for every kInstructionsPerUnit of the guard it may run: a guard of a
    // million instructions polls as often in time as a short one.
    static constexpr size_t kInstructionsPerUnit = 32;

private:
    // What the pruned search knows of each step beforehand.
    struct StepPlan {
        int32_t m_bindStep = -1;    // STEP_MATCH: the earlier step binding its variable
        int32_t m_likeStep = -1;    // value or match step: the last earlier one on its place needing the same value
        uint32_t m_placeSlot = 0;   // the step's place among m_planPlaces
        bool m_recheck = false;     // STEP_BIND whose token can make a later value step hopeless
    };

    // Lets go of the tokens steps `first` to k - 1 claimed (`marked`: with
    // marks) and the variables steps `first` to k bound, then throws
    // SearchStopped.
    [[noreturn]] void AbandonSearch(size_t first, size_t k, bool marked);
    bool SearchDirect();  // bind_direct.cpp
    bool SearchOne();
    bool SearchPruned();  // bind_pruned.cpp
    bool KnownValue(size_t step, size_t before, uint32_t& value) const;
    // The units of work a candidate counts for g_searchDeadline (PollUnits).
    uint32_t PollUnits() const;
    bool Feasible(size_t first);
    bool EnoughOfValue(size_t slot, uint32_t value, size_t first, size_t k) const;
    bool StillFeasible(size_t k, size_t first) const;
    void StartStep(size_t k);
    void NextCandidate(size_t k);

    void ListReleases() const;
    mutable std::vector<int32_t> m_releases;
    ChargedBytes m_stepCharge;  // for m_bindSteps
    ChargedBytes m_planCharge;  // for the plan and the search state below
    bool m_prepared = false;

    bool m_planned = false;
    bool m_direct = false;
    std::vector<StepPlan> m_plan;
    std::vector<int32_t> m_planPlaces;  // the distinct places of the steps
    std::vector<bool> m_wantsIndex;     // per place: a value or match step draws on it
    bool m_anyValueSteps = false;
    uint32_t m_pollUnits = 1;  // PollUnits, as planned
    uint64_t m_claims = 0;

    // Search state, sized with the plan so that a search allocates nothing.
    std::vector<uint32_t> m_cursor;                       // position of each step's token
    std::vector<uint32_t> m_rank;                         // its rank among the bucket's positions
    std::vector<const Token*> m_failed;                   // the step's last candidate that led nowhere
    FailedValues m_failedValues;                          // and the values of all of them
    std::vector<const std::vector<uint32_t>*> m_bucket;   // positions to visit; null: scan the place
    std::vector<const ValueIndex*> m_indexes;             // per place, this search
    std::vector<uint32_t> m_need;                         // per place, scratch
    std::vector<std::pair<uint32_t, uint32_t>> m_demands; // (place, value), scratch
};

// For the searches: whether a token fits a step (the variable of a match step
// bound), and whether the guard holds for the variables as bound.
inline bool StepFits(const BindStep& step, const Token* token) {
    switch (step.m_kind) {
    case STEP_VALUE: {
        uint32_t word = 0;
        token->GetValue(0, word);
        return word == static_cast<uint32_t>(step.m_value);
    }
    case STEP_MATCH:
        return token->Equals(*g_tokens[step.m_value]);
    default:
        return true;
    }
}
inline bool GuardHolds(const Code& guard) { return guard.Empty() || guard.RunFused() != 0; }

// ReleaseBindings for the variables one alternative can have given a token
// (Releases). After a firing no other entry refers to a token, so this does
// the same at a cost that grows with the variables the alternative touches,
// not with the number the net declares or the length of its code. Inline:
// a firing usually has one or two variables to let go of.
inline void ReleaseBindingsOf(const Alternative& alternative) {
    Token** const vars = g_tokens.data();
    for (int32_t v : alternative.Releases()) {
        Token*& entry = vars[v];
        if (entry != nullptr && entry->GetMark() == MARK_FREE) delete entry;
        entry = nullptr;
    }
}
