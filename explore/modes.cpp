#include "explore/modes.h"

#include <algorithm>

#include "net/place.h"
#include "net/transition.h"
#include "types/memory_budget.h"
#include "types/type.h"

namespace {

// The words an instruction leaves on the stack in straight-line expression
// code, or false for an instruction that is not such code.
bool StackEffect(int32_t op, int& effect) {
    switch (op) {
    case LOD:
    case LODC: effect = 1; return true;
    case LODX:
    case NOT:
    case NEG:
    case BNOT: effect = 0; return true;
    case EQ: case NEQ: case LT: case GT: case NLT: case NGT: case ADD: case SUB: case LEFT: case RIGHT:
    case MUL: case DIV: case MOD: case BAND: case BOR: case BXOR: effect = -1; return true;
    default: return false;
    }
}

// The fast path's filters (AlternativePlan::m_filters) from the guard's
// conjuncts, cut at `cuts`. A conjunct that a step's lookup makes is proved
// by the token found: an exact one has x == e; a range one holds tokens in
// [e·R, e·R + R), which are those with x / R == e as unsigned words. The
// others are checked once their variables are bound: nothing in
// straight-line code stops the machine, division by 0 included, but a
// division or remainder by a variable is checked last all the same, as the
// guard would be.
void SplitGuard(const std::vector<Instruction>& code, const std::vector<size_t>& cuts,
                const std::vector<int32_t>& lookupOf, AlternativePlan& plan, const std::vector<int32_t>& bindStepOf) {
    const int32_t last = static_cast<int32_t>(plan.m_steps.size()) - 1;
    if (last < 0) return;
    std::vector<bool> proved(cuts.size(), false);
    for (const int32_t conjunct : lookupOf)
        if (conjunct >= 0) proved[static_cast<size_t>(conjunct)] = true;
    size_t begin = 0;
    for (size_t c = 0; c < cuts.size(); ++c) {
        const size_t from = begin;
        begin = cuts[c] + 1;
        if (proved[c]) continue;
        GuardFilter filter;
        for (size_t i = from; i < cuts[c]; ++i) {
            const Instruction& at = code[i];
            filter.m_code.Append(at);
            if (at.m_op == LOD || at.m_op == LODX) {
                const int32_t v = at.m_param;
                if (v >= 0 && static_cast<size_t>(v) < bindStepOf.size())
                    filter.m_step = std::max(filter.m_step, bindStepOf[static_cast<size_t>(v)]);
            }
            if ((at.m_op == DIV || at.m_op == MOD) && (i == from || code[i - 1].m_op != LODC)) filter.m_step = last;
        }
        plan.m_filters.push_back(std::move(filter));
    }
    std::stable_sort(plan.m_filters.begin(), plan.m_filters.end(),
                     [](const GuardFilter& x, const GuardFilter& y) { return x.m_step < y.m_step; });
    plan.m_splitGuard = true;
}

// The conditions "x == e" among the top-level conjuncts of a guard made only
// of conjuncts and straight-line expressions. Each gives the step that binds
// x the value its token must have, when e reads only variables bound before.
// bindStepOf gives each variable's binding step, -1 for none.
void FindConditions(const Alternative& alternative, AlternativePlan& plan, const std::vector<PlaceShape>& shapes,
                    const std::vector<int32_t>& bindStepOf) {
    const std::vector<Instruction>& code = alternative.m_guard.Instructions();
    if (code.empty()) return;
    std::vector<size_t> cuts;
    for (size_t i = 0; i < code.size(); ++i) {
        int effect = 0;
        if (code[i].m_op == AND) {
            if (static_cast<size_t>(code[i].m_param) != code.size()) return;
            cuts.push_back(i);
        } else if (!StackEffect(code[i].m_op, effect)) {
            return;
        }
    }
    cuts.push_back(code.size());

    size_t covered = 0;
    size_t begin = 0;
    // Per step, the conjunct whose lookup it makes, or -1: a later exact
    // condition takes the place of a range.
    std::vector<int32_t> lookupOf(plan.m_steps.size(), -1);
    for (size_t c = 0; c < cuts.size(); ++c) {
        const size_t end = cuts[c];  // the conjunct is [begin, end)
        const size_t from = begin;
        begin = end + 1;
        const int32_t conjunct = static_cast<int32_t>(c);
        if (end < from + 3 || code[end - 1].m_op != EQ) continue;
        // The left operand ends at the last point where one word is on the stack.
        int depth = 0;
        size_t split = end;
        for (size_t i = from; i + 1 < end; ++i) {
            int effect = 0;
            StackEffect(code[i].m_op, effect);
            depth += effect;
            if (depth == 1) split = i + 1;
        }
        if (depth != 2 || split >= end - 1) continue;
        const std::pair<size_t, size_t> sides[2][2] = {{{from, split}, {split, end - 1}},
                                                       {{split, end - 1}, {from, split}}};
        for (const auto& side : sides) {
            const auto [lodFrom, lodEnd] = side[0];
            const auto [exprFrom, exprEnd] = side[1];
            if (code[lodFrom].m_op != LOD || code[lodFrom].m_param2 != 0) continue;
            // x alone, or x / R: a tuple's leading components, in mixed radix.
            uint32_t range = 0;
            if (lodEnd == lodFrom + 3 && code[lodFrom + 1].m_op == LODC && code[lodFrom + 2].m_op == DIV &&
                code[lodFrom + 1].m_param2 > 0)
                range = static_cast<uint32_t>(code[lodFrom + 1].m_param2);
            else if (lodEnd != lodFrom + 1)
                continue;
            const int32_t x = code[lodFrom].m_param;
            if (x < 0 || static_cast<size_t>(x) >= g_varIds.size()) continue;
            const int32_t k = bindStepOf[x];
            // An exact lookup takes the place of a range.
            if (k < 0 || (plan.m_steps[k].m_condition >= 0 && (range > 0 || plan.m_steps[k].m_range == 0))) continue;
            if (shapes[plan.m_steps[k].m_place].m_shape != ValueShape::Scalar) continue;
            bool known = true;
            for (size_t i = exprFrom; i < exprEnd && known; ++i) {
                if (code[i].m_op != LOD && code[i].m_op != LODX) continue;
                const int32_t v = code[i].m_param;
                const int32_t bound = v >= 0 && static_cast<size_t>(v) < g_varIds.size() ? bindStepOf[v] : -1;
                // A variable no step binds reads 0 now as it will then.
                known = v != x && bound < k;
            }
            if (!known) continue;
            Code condition;
            for (size_t i = exprFrom; i < exprEnd; ++i) condition.Append(code[i]);
            plan.m_steps[k].m_condition = static_cast<int32_t>(plan.m_conditions.size());
            plan.m_steps[k].m_range = range;
            plan.m_conditions.push_back(std::move(condition));
            lookupOf[static_cast<size_t>(k)] = conjunct;
            // A range narrows the plain search's tokens tried; its guard still runs.
            if (range == 0) ++covered;
            break;
        }
    }
    // Every conjunct is a lookup: a binding that the lookups let through
    // makes each of them 1, so the guard holds without being run.
    plan.m_guardHolds = covered == cuts.size();
    SplitGuard(code, cuts, lookupOf, plan, bindStepOf);
}

}  // namespace

int32_t AlternativePlan::BindingStep(int32_t variable) const {
    const auto at = std::lower_bound(m_bindings.begin(), m_bindings.end(), std::pair<int32_t, int32_t>(variable, -1));
    return at != m_bindings.end() && at->first == variable ? at->second : -1;
}

NetPlan MakeNetPlan(const std::vector<PlaceShape>& shapes) {
    NetPlan net;
    // Per variable its latest binding step, per place its entry in m_need
    // and its index among the changed places, -1 for none: each step is
    // planned without a scan of those before it, and only the entries an
    // alternative set are cleared after it.
    std::vector<int32_t> bindStepOf(g_varIds.size(), -1);
    std::vector<int32_t> needOf(g_places.size(), -1);
    std::vector<int32_t> changedOf(g_places.size(), -1);
    auto variable = [&](int32_t v) { return v >= 0 && static_cast<size_t>(v) < bindStepOf.size(); };
    for (size_t t = 0; t < g_transitions.size(); ++t) {
        const Transition& transition = *g_transitions[t];
        std::vector<AlternativePlan>& alternatives = net.m_transitions.emplace_back();
        for (size_t a = 0; a < transition.m_alternatives.size(); ++a) {
            const Alternative& alternative = *transition.m_alternatives[a];
            AlternativePlan plan;
            plan.m_alternative = &alternative;
            plan.m_transition = t;
            plan.m_index = a;
            std::vector<int32_t> changed;
            for (const BindStep& step : alternative.m_bindSteps) {
                StepPlan s;
                s.m_kind = step.m_kind;
                s.m_place = step.m_place;
                s.m_value = step.m_value;
                const int32_t k = static_cast<int32_t>(plan.m_steps.size());
                if (step.m_kind == STEP_MATCH && variable(step.m_value)) s.m_bindStep = bindStepOf[step.m_value];
                if (step.m_kind == STEP_BIND) {
                    plan.m_boundVariables.push_back(step.m_value);
                    plan.m_bindings.emplace_back(step.m_value, k);
                    if (variable(step.m_value)) bindStepOf[step.m_value] = k;
                }
                plan.m_steps.push_back(s);
                changed.push_back(step.m_place);
                int32_t& need = needOf[static_cast<size_t>(step.m_place)];
                if (need < 0) {
                    need = static_cast<int32_t>(plan.m_need.size());
                    plan.m_need.emplace_back(step.m_place, 0);
                }
                ++plan.m_need[static_cast<size_t>(need)].second;
            }
            // By variable, the first binding step of each first.
            std::stable_sort(plan.m_bindings.begin(), plan.m_bindings.end(),
                             [](const auto& x, const auto& y) { return x.first < y.first; });
            plan.m_keepsBound = true;
            for (const Instruction& c : alternative.m_output.Instructions()) {
                if (c.m_op == TADE || c.m_op == TADD || c.m_op == TADS) changed.push_back(c.m_param);
                if ((c.m_op == STO || c.m_op == STOX || c.m_op == TCPY) && variable(c.m_param) &&
                    bindStepOf[c.m_param] >= 0)
                    plan.m_keepsBound = false;
            }
            std::sort(changed.begin(), changed.end());
            changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
            plan.m_changedPlaces = std::move(changed);
            plan.m_stepsOf.resize(plan.m_changedPlaces.size());
            for (size_t c = 0; c < plan.m_changedPlaces.size(); ++c)
                changedOf[static_cast<size_t>(plan.m_changedPlaces[c])] = static_cast<int32_t>(c);
            for (size_t k = 0; k < plan.m_steps.size(); ++k)
                plan.m_stepsOf[static_cast<size_t>(changedOf[static_cast<size_t>(plan.m_steps[k].m_place)])].push_back(
                    static_cast<int32_t>(k));

            FindConditions(alternative, plan, shapes, bindStepOf);
            for (Code& condition : plan.m_conditions) condition.Fuse();
            if (plan.m_wordOutput.Compile(alternative.m_output, shapes)) {
                for (int32_t v : plan.m_wordOutput.Variables()) {
                    const int32_t step = plan.BindingStep(v);
                    // A variable bound from a place of another shape is not one word.
                    if (step >= 0 && shapes[plan.m_steps[step].m_place].m_shape != ValueShape::Scalar) {
                        plan.m_wordOutput = WordCode();
                        plan.m_slotStep.clear();
                        break;
                    }
                    plan.m_slotStep.push_back(step);
                }
            }
            for (const StepPlan& step : plan.m_steps) {
                if (step.m_kind == STEP_BIND && variable(step.m_value)) bindStepOf[step.m_value] = -1;
                needOf[static_cast<size_t>(step.m_place)] = -1;
            }
            for (int32_t place : plan.m_changedPlaces) changedOf[static_cast<size_t>(place)] = -1;
            alternatives.push_back(std::move(plan));
        }
    }
    return net;
}

ModeFinder::ModeFinder(const NetPlan& plan, const std::vector<PlaceShape>& shapes)
    : m_plan(plan), m_shapes(shapes), m_scratch(g_varIds.size(), nullptr) {
    for (const auto& alternatives : plan.m_transitions)
        for (const AlternativePlan& alternative : alternatives) m_steps = std::max(m_steps, alternative.m_steps.size());
}

size_t ModeFinder::HeldBytes() const {
    return ::HeldBytes(m_taken) + ::HeldBytes(m_choice) + ::HeldBytes(m_cursor) + ::HeldBytes(m_end) +
           ::HeldBytes(m_scratch);
}

ModeFinder::~ModeFinder() {
    for (Token* token : m_scratch) delete token;
}

void ModeFinder::Start(const UnpackedState& marking) {
    m_marking = &marking;
    m_taken.assign(marking.m_runs.size(), 0);
    // Made at the first state: a worker on the fast path never needs them.
    if (m_choice.size() < m_steps) {
        m_choice.assign(m_steps, -1);
        m_cursor.assign(m_steps, -1);
        m_end.assign(m_steps, -1);
    }
}

size_t ModeFinder::Modes(size_t transition, ModeVisitor& visitor) {
    const std::vector<AlternativePlan>& alternatives = m_plan.m_transitions[transition];
    for (size_t a = 0; a < alternatives.size(); ++a) {
        const size_t modes = Enumerate(alternatives[a], visitor);
        if (modes > 0) {
            m_modesAlternative = a;
            return modes;
        }
    }
    m_modesAlternative = 0;
    return 0;
}

void ModeFinder::BindTo(int32_t variable, size_t place, const ValueRun& run) {
    Token*& token = m_scratch[variable];
    const PlaceShape& shape = m_shapes[place];
    if (shape.m_shape == ValueShape::Scalar && token != nullptr) {
        token->SetValue(0, m_marking->m_words[run.m_offset]);
    } else {
        delete token;
        token = DecodeToken(shape, m_marking->Words(run), run.m_length);
    }
    g_tokens[variable] = token;
}

// Sets up step k: either a range of runs to try or the one run that can
// serve. Returns the run to try first, or -1.
int64_t ModeFinder::FirstCandidate(const AlternativePlan& plan, size_t k) {
    const StepPlan& step = plan.m_steps[k];
    const UnpackedState& marking = *m_marking;
    const size_t p = static_cast<size_t>(step.m_place);
    int64_t single = -1;
    bool lookup = true;
    switch (step.m_kind) {
    case STEP_VALUE:
        if (m_shapes[p].m_shape == ValueShape::Scalar) {
            single = marking.FindScalar(p, static_cast<uint32_t>(step.m_value));
        } else {
            // Element 0 of a token that is not a scalar: try every run.
            lookup = false;
        }
        break;
    case STEP_MATCH: {
        const size_t bindStep = static_cast<size_t>(step.m_bindStep);
        const ValueRun& bound = marking.m_runs[m_choice[bindStep]];
        if (plan.m_steps[bindStep].m_place == step.m_place)
            single = m_choice[bindStep];
        else
            single = marking.Find(p, marking.Words(bound), bound.m_length);
        break;
    }
    default:
        // The plain search tries every token of a range step.
        if (step.m_condition >= 0 && step.m_range == 0)
            single = marking.FindScalar(p, plan.m_conditions[step.m_condition].RunFused());
        else
            lookup = false;
        break;
    }
    if (lookup) {
        m_end[k] = single + 1;
        return single;
    }
    m_end[k] = marking.m_firstRun[p + 1];
    return marking.m_firstRun[p];
}

static bool ElementZeroIs(const UnpackedState& marking, const ValueRun& run, ValueShape shape, uint32_t value) {
    const uint32_t* words = marking.Words(run);
    uint32_t word = 0;
    if (shape == ValueShape::Array) {
        for (uint32_t i = 1; i + 1 < run.m_length; i += 2)
            if (words[i] == 0) word = words[i + 1];
    } else if (run.m_length > 0) {
        word = words[0];
    }
    return word == value;
}

size_t ModeFinder::Enumerate(const AlternativePlan& plan, ModeVisitor& visitor) {
    const UnpackedState& marking = *m_marking;
    for (const auto& [place, need] : plan.m_need)
        if (marking.m_tokens[place] < need) return 0;
    const Code& guard = plan.m_alternative->m_guard;
    const size_t n = plan.m_steps.size();
    if (n == 0) {
        if (!guard.Empty() && guard.RunFused() == 0) return 0;
        visitor.Visit(plan);
        return 1;
    }
    size_t modes = 0;
    size_t k = 0;
    m_cursor[0] = FirstCandidate(plan, 0);
    for (;;) {
        const StepPlan& step = plan.m_steps[k];
        // The next run of step k with a token left.
        int64_t run = m_cursor[k];
        while (run >= 0 && run < m_end[k]) {
            const ValueRun& candidate = marking.m_runs[run];
            if (m_taken[run] < candidate.m_count &&
                (step.m_kind != STEP_VALUE || m_shapes[step.m_place].m_shape == ValueShape::Scalar ||
                 ElementZeroIs(marking, candidate, m_shapes[step.m_place].m_shape,
                               static_cast<uint32_t>(step.m_value))))
                break;
            ++run;
        }
        if (run >= 0 && run < m_end[k]) {
            m_cursor[k] = run + 1;
            ++m_taken[run];
            m_choice[k] = run;
            if (step.m_kind == STEP_BIND) BindTo(step.m_value, static_cast<size_t>(step.m_place), marking.m_runs[run]);
            if (k + 1 < n) {
                ++k;
                m_cursor[k] = FirstCandidate(plan, k);
                continue;
            }
            if (plan.m_guardHolds || guard.Empty() || guard.RunFused() != 0) {
                visitor.Visit(plan);
                ++modes;
            }
            --m_taken[run];
            continue;
        }
        if (step.m_kind == STEP_BIND) g_tokens[step.m_value] = nullptr;
        if (k == 0) return modes;
        --k;
        --m_taken[m_choice[k]];
    }
}
