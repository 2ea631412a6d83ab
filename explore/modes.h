// The modes of a transition in a state: every binding of its first
// alternative that has one, as distinct values for the input items.
// The search runs over the distinct values of each place with their counts,
// so two bindings that differ only in which of two equal tokens they take
// are one mode by construction. A step needing one value (a literal, a
// variable bound before, or a condition x == e whose e is known by then)
// looks that value up instead of trying every value of its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "code/alternative.h"
#include "code/code.h"
#include "explore/state.h"
#include "explore/word_code.h"

struct StepPlan {
    int32_t m_kind = 0;
    int32_t m_place = 0;
    int32_t m_value = 0;       // STEP_VALUE: the word; otherwise the variable
    int32_t m_bindStep = -1;   // STEP_MATCH: the step that binds its variable
    int32_t m_condition = -1;  // STEP_BIND: the code whose value its token must have
    // With m_condition: 0, or the R of a condition "x / R == e" (unsigned),
    // whose token lies in [e·R, e·R + R), one range of the ascending runs;
    // only the fast path looks the range up, and the guard still decides.
    uint32_t m_range = 0;
};

// A conjunct of a guard that the fast path checks as soon as the steps up
// to m_step have chosen their tokens, before the later steps try theirs.
struct GuardFilter {
    Code m_code;
    int32_t m_step = 0;
};

struct AlternativePlan {
    const Alternative* m_alternative = nullptr;
    size_t m_transition = 0;
    size_t m_index = 0;  // among the transition's alternatives
    std::vector<StepPlan> m_steps;
    std::vector<Code> m_conditions;
    bool m_guardHolds = false;  // for every binding the conditions let through
    bool m_keepsBound = false;  // the output code assigns no bound variable
    // A guard made of top-level conjuncts of straight-line code: then the
    // fast path checks m_filters, by step, in place of the guard; they are
    // the conjuncts that no lookup of a step proves.
    bool m_splitGuard = false;
    std::vector<GuardFilter> m_filters;
    std::vector<std::pair<int32_t, uint32_t>> m_need;  // (place, steps taking from it)
    std::vector<int32_t> m_boundVariables;             // of its STEP_BIND steps
    std::vector<std::pair<int32_t, int32_t>> m_bindings;  // (variable, its STEP_BIND step), by variable
    std::vector<int32_t> m_changedPlaces;              // taken from or added to, ascending
    std::vector<std::vector<int32_t>> m_stepsOf;       // per changed place: the steps taking from it
    // The output code on words, when it can run so; then per slot of it the
    // step that binds its variable, or -1.
    WordCode m_wordOutput;
    std::vector<int32_t> m_slotStep;

    // The step that binds the variable, or -1 when none does.
    int32_t BindingStep(int32_t variable) const;
};

// Made once after assembly and then only read, by every worker.
struct NetPlan {
    std::vector<std::vector<AlternativePlan>> m_transitions;
};
NetPlan MakeNetPlan(const std::vector<PlaceShape>& shapes);

class ModeVisitor {
public:
    virtual ~ModeVisitor() = default;
    // A mode: the finder's Taken() says how many tokens of each run it
    // takes, and g_tokens holds the values of its bound variables.
    virtual void Visit(const AlternativePlan& plan) = 0;
};

// One per thread: the bound variables' tokens and the search's cursors.
class ModeFinder {
public:
    ModeFinder(const NetPlan& plan, const std::vector<PlaceShape>& shapes);
    ~ModeFinder();
    ModeFinder(const ModeFinder&) = delete;
    ModeFinder& operator=(const ModeFinder&) = delete;

    // Before the first transition of a state.
    void Start(const UnpackedState& marking);
    // Visits the modes of the transition in the marking given to Start;
    // returns how many there were.
    size_t Modes(size_t transition, ModeVisitor& visitor);
    // The alternative whose modes the last Modes visited (0 when it had none).
    size_t ModesAlternative() const { return m_modesAlternative; }

    const std::vector<uint32_t>& Taken() const { return m_taken; }
    // Its buffers' bytes, its tokens' aside (those are charged as tokens).
    size_t HeldBytes() const;
    // While a mode is visited: per step, the run of the marking it takes.
    const std::vector<int64_t>& Choice() const { return m_choice; }
    // The token a bound variable holds while a mode is visited; the finder
    // owns it and needs it back in g_tokens after the visit.
    Token* Scratch(int32_t variable) const { return m_scratch[variable]; }

private:
    size_t Enumerate(const AlternativePlan& plan, ModeVisitor& visitor);
    int64_t FirstCandidate(const AlternativePlan& plan, size_t k);
    void BindTo(int32_t variable, size_t place, const ValueRun& run);

    const NetPlan& m_plan;
    const std::vector<PlaceShape>& m_shapes;
    const UnpackedState* m_marking = nullptr;
    std::vector<uint32_t> m_taken;       // per run of the marking
    std::vector<int64_t> m_choice;       // per step: its run
    std::vector<int64_t> m_cursor;       // per step: the next run to try, or -1
    std::vector<int64_t> m_end;          // per step: one past its last run
    std::vector<Token*> m_scratch;       // per variable
    size_t m_steps = 0;                  // the most of any alternative
    size_t m_modesAlternative = 0;
};
