#include "explore/scalar_successors.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "types/memory_budget.h"

namespace {

// Each worker keeps results for this many programs of each kind (outputs;
// guards, filters and conditions), the first of the net:
// a net with thousands of transitions would otherwise get a large memo.
constexpr uint32_t kMemoPrograms = 256;

// Code whose slots are bound by one step or none keeps its results
// (ScalarSuccessors::Load): the others start at 0 at every run.
void Memoise(ScalarNet::Program& program, uint32_t& memos) {
    int32_t bound = -1;
    for (size_t i = 0; i < program.m_slotStep.size(); ++i) {
        if (program.m_slotStep[i] < 0) continue;
        if (bound >= 0) return;
        bound = static_cast<int32_t>(i);
    }
    if (memos == kMemoPrograms) return;
    program.m_memo = memos++;
    program.m_memoStep = bound < 0 ? -1 : program.m_slotStep[static_cast<size_t>(bound)];
}

// Each worker keeps whether they hold for this many filters of two words,
// the first of the net: 16 KiB each.
constexpr uint32_t kPairMemoPrograms = 16;
// And the tokens of this many output programs of two words: 192 KiB each.
constexpr uint32_t kOutputPairPrograms = 8;

// A program whose slots are bound by two steps, with no memo of one word,
// keeps its results for pairs of their words, up to `most` programs: a
// filter whether it holds (ScalarSuccessors::Holds), output code its tokens
// (ScalarSuccessors::PairOutput).
void MemoisePair(ScalarNet::Program& program, uint32_t& memos, uint32_t most) {
    if (program.m_memo != ScalarNet::kNoMemo || memos == most) return;
    size_t bound = 0;
    for (const int32_t step : program.m_slotStep) {
        if (step < 0) continue;
        if (bound == 2) return;
        program.m_pairSteps[bound++] = step;
    }
    if (bound == 2) program.m_pairMemo = memos++;
}

// Each worker indexes the ranges of this many pairs of place and R, the
// first of the net: 260 bytes each.
constexpr uint32_t kRangeIndexes = 64;

// A guard, filter or condition: its memo keeps values (m_valueMemos).
bool Prepare(ScalarNet::Program& program, const Code& code, const AlternativePlan& plan,
             const std::vector<PlaceShape>& shapes, uint32_t& memos) {
    if (!program.m_code.Compile(code, shapes)) return false;
    for (const int32_t v : program.m_code.Variables()) program.m_slotStep.push_back(plan.BindingStep(v));
    Memoise(program, memos);
    return true;
}

}  // namespace

std::unique_ptr<ScalarNet> ScalarNet::Make(const NetPlan& plan, const std::vector<PlaceShape>& shapes) {
    for (const PlaceShape& shape : shapes)
        if (shape.m_shape != ValueShape::Scalar && shape.m_shape != ValueShape::Empty) return nullptr;
    auto net = std::make_unique<ScalarNet>();
    net->m_shapes = shapes;
    std::vector<std::pair<int32_t, uint32_t>> ranges;  // per RangeIndex: its place and R
    for (const std::vector<AlternativePlan>& alternatives : plan.m_transitions) {
        std::vector<Alternative>& out = net->m_transitions.emplace_back();
        for (const AlternativePlan& alternative : alternatives) {
            Alternative& a = out.emplace_back();
            a.m_plan = &alternative;
            const Code& guard = alternative.m_alternative->m_guard;
            if (alternative.m_splitGuard) {
                a.m_filtersAt.assign(alternative.m_steps.size() + 1, 0);
                for (const GuardFilter& filter : alternative.m_filters) {
                    if (!Prepare(a.m_filters.emplace_back(), filter.m_code, alternative, shapes, net->m_valueMemos))
                        return nullptr;
                    if (!a.m_filters.back().m_code.Adds())
                        MemoisePair(a.m_filters.back(), net->m_pairMemos, kPairMemoPrograms);
                    ++a.m_filtersAt[static_cast<size_t>(filter.m_step) + 1];
                }
                for (size_t k = 1; k < a.m_filtersAt.size(); ++k) a.m_filtersAt[k] += a.m_filtersAt[k - 1];
            } else if (!guard.Empty() && !alternative.m_guardHolds &&
                       !Prepare(a.m_guard, guard, alternative, shapes, net->m_valueMemos)) {
                return nullptr;
            }
            for (const StepPlan& step : alternative.m_steps) {
                uint32_t index = kNoMemo;
                if (step.m_condition >= 0 && step.m_range > 0) {
                    const std::pair<int32_t, uint32_t> key(step.m_place, step.m_range);
                    const auto found = std::find(ranges.begin(), ranges.end(), key);
                    if (found != ranges.end())
                        index = static_cast<uint32_t>(found - ranges.begin());
                    else if (ranges.size() < kRangeIndexes)
                        index = static_cast<uint32_t>(ranges.size()), ranges.push_back(key);
                }
                a.m_rangeIndex.push_back(index);
                a.m_indexed = a.m_indexed || index != kNoMemo;
            }
            for (const Code& condition : alternative.m_conditions)
                if (!Prepare(a.m_conditions.emplace_back(), condition, alternative, shapes, net->m_valueMemos))
                    return nullptr;
            const int32_t looked = alternative.m_steps.size() == 2 ? alternative.m_steps[1].m_condition : -1;
            const Program* condition = looked >= 0 ? &a.m_conditions[static_cast<size_t>(looked)] : nullptr;
            a.m_join = MakeSetJoin(alternative, shapes, !a.m_guard.m_code.Compiled() && a.m_filters.empty(),
                                   condition ? &condition->m_code : nullptr, condition ? &condition->m_slotStep : nullptr);
            net->m_setJoins += a.m_join.m_on;
            // The plan has the output on words already.
            if (!alternative.m_wordOutput.Compiled()) return nullptr;
            a.m_output.m_code = alternative.m_wordOutput;
            a.m_output.m_slotStep = alternative.m_slotStep;
            Memoise(a.m_output, net->m_memos);
            MemoisePair(a.m_output, net->m_outputPairMemos, kOutputPairPrograms);
            for (size_t c = 0; c < alternative.m_changedPlaces.size(); ++c) {
                Changed changed;
                changed.m_place = static_cast<uint32_t>(alternative.m_changedPlaces[c]);
                changed.m_firstStep = static_cast<uint32_t>(a.m_changedSteps.size());
                changed.m_steps = static_cast<uint32_t>(alternative.m_stepsOf[c].size());
                changed.m_empty = shapes[changed.m_place].m_shape == ValueShape::Empty;
                for (const int32_t k : alternative.m_stepsOf[c]) a.m_changedSteps.push_back(static_cast<uint32_t>(k));
                a.m_changed.push_back(changed);
            }
            if (!a.m_changed.empty() && a.m_changed.size() <= kMostSetPlaces) {
                a.m_changedSets = 0;
                for (const Changed& c : a.m_changed)
                    a.m_changedSets |= c.m_empty || c.m_place >= kSetPlaces ? kNoSets : uint64_t{1} << c.m_place;
            }
        }
    }
    net->m_rangeIndexes = static_cast<uint32_t>(ranges.size());
    return net;
}

ScalarSuccessors::ScalarSuccessors(const ScalarNet& net) : m_net(net) {
    const size_t places = net.m_shapes.size();
    m_places.assign(places + 1, Place());
    m_tokens.assign(places, 0);
    size_t steps = 0;
    size_t slots = 0;
    for (const auto& alternatives : net.m_transitions) {
        for (const ScalarNet::Alternative& a : alternatives) {
            steps = std::max(steps, a.m_plan->m_steps.size());
            slots = std::max({slots, a.m_guard.m_slotStep.size(), a.m_output.m_slotStep.size()});
            for (const ScalarNet::Program& c : a.m_conditions) slots = std::max(slots, c.m_slotStep.size());
            for (const ScalarNet::Program& f : a.m_filters) slots = std::max(slots, f.m_slotStep.size());
        }
    }
    m_choice.assign(steps, -1);
    m_cursor.assign(steps, -1);
    m_end.assign(steps, -1);
    m_slots.assign(slots, 0);
    m_memo.assign(static_cast<size_t>(net.m_memos) * kMemoWords, Memo());
    m_valueMemo.assign(static_cast<size_t>(net.m_valueMemos) * kValueMemoWords, 0);
    m_pairMemo.assign(static_cast<size_t>(net.m_pairMemos) * kPairMemoWords * kPairMemoWords / 4, 0);
    m_outputPairMemo.Reset(net.m_outputPairMemos);
    m_ranges.Reset(net.m_rangeIndexes);
}

size_t ScalarSuccessors::HeldBytes() const {
    return sizeof *this + ::HeldBytes(m_memo) + ::HeldBytes(m_valueMemo) + ::HeldBytes(m_pairMemo) +
           m_outputPairMemo.HeldBytes() + m_ranges.HeldBytes() + ::HeldBytes(m_value) +
           ::HeldBytes(m_count) + ::HeldBytes(m_taken) + ::HeldBytes(m_group) + ::HeldBytes(m_tokens) + ::HeldBytes(m_places) +
           ::HeldBytes(m_state) + ::HeldBytes(m_mergeValues) + ::HeldBytes(m_mergeCounts) + ::HeldBytes(m_choice) +
           ::HeldBytes(m_cursor) + ::HeldBytes(m_end) + ::HeldBytes(m_slots) + ::HeldBytes(m_added);
}

// Bytes a copy of a few places may read past the state.
constexpr size_t kReadSlack = 8;

void ScalarSuccessors::Start(const uint8_t* bytes, size_t length) {
    m_state.resize(length + kReadSlack);
    if (length != 0) std::memcpy(m_state.data(), bytes, length);
    std::memset(m_state.data() + length, 0, kReadSlack);
    m_packed = m_state.data();
    m_length = length;
    const size_t places = m_net.m_shapes.size();
    // A mask gives at most kMaskValues runs; otherwise each run takes a group.
    const size_t most = kMaskValues * places + 2 * length;
    if (m_value.size() < most) {
        m_value.resize(most);
        m_count.resize(most);
        m_taken.resize(most);
        m_group.resize(most);
    }
    uint32_t* const value = m_value.data();
    uint32_t* const count = m_count.data();
    uint32_t* const group = m_group.data();
    uint32_t runs = 0;
    uint64_t sets = 0;  // m_setPlaces
    // The zeros past the state read as its end, a word at a time.
    NibbleReader in(m_packed, length + kReadSlack);
    for (size_t p = 0; p < places; ++p) {
        Place& place = m_places[p];
        place.m_first = runs;
        place.m_byte = static_cast<uint32_t>(in.AlignToByte());
        m_tokens[p] = 0;
        if (m_net.m_shapes[p].m_shape == ValueShape::Empty) continue;
        // An empty place is the empty set: a firing may add to its mask.
        const uint32_t head = in.Get();
        place.m_set = head == 0 || (head & 3) == 1;
        if (p < ScalarNet::kSetPlaces) sets |= uint64_t{place.m_set} << p;
        if ((head & 3) == 1) {
            // A set: its values are the mask's bits.
            const uint32_t mask = head >> 2;
            uint64_t groups = kSetForm;
            for (uint32_t bits = mask; bits != 0; bits &= bits - 1) {
                const uint32_t v = static_cast<uint32_t>(std::countr_zero(bits));
                value[runs] = v;
                count[runs++] = 1;
                groups |= kSetBits[v];
            }
            place.m_mask = mask;
            place.m_setGroups = groups;
            m_tokens[p] = runs - place.m_first;
            continue;
        }
        uint32_t mask = 0;
        // In the difference form each run's first group is kept, so that
        // Fire copies the runs before the first one a firing changes.
        const uint32_t tokens = DecodeScalarRuns(in, head, [&](uint32_t v, uint32_t n, size_t at) {
            value[runs] = v;
            group[runs] = static_cast<uint32_t>(at);
            count[runs++] = n;
            if (v < kMaskValues) mask |= 1u << v;
        });
        place.m_endGroup = static_cast<uint32_t>(in.Position());
        place.m_mask = mask;
        place.m_setGroups = kSetForm;  // read only when the place is empty, a set
        m_tokens[p] = tokens;
    }
    m_places[places].m_first = runs;
    m_places[places].m_byte = static_cast<uint32_t>(in.AlignToByte());
    m_ranges.Start();
    m_setPlaces = sets;
    // Enumerate leaves the taken counts at 0, unless it was cut short.
    if (!m_takenClear) {
        std::fill(m_taken.begin(), m_taken.end(), 0);
        m_takenClear = true;
    }
}

size_t ScalarSuccessors::Modes(size_t transition, SuccessorBatch& batch) {
    const std::vector<ScalarNet::Alternative>& alternatives = m_net.m_transitions[transition];
    for (size_t a = 0; a < alternatives.size(); ++a) {
        const ScalarNet::Alternative& alternative = alternatives[a];
        // Apart, so that the search of the others stays as it was.
        const size_t modes = alternative.m_join.m_on ? JoinOrEnumerate(alternative, batch)
                             : alternative.m_indexed ? Enumerate<true>(alternative, batch)
                                                     : Enumerate<false>(alternative, batch);
        if (modes > 0) {
            m_modesAlternative = a;
            return modes;
        }
    }
    m_modesAlternative = 0;
    return 0;
}

// The steps below run for every mode: inlined into Enumerate and Fire,
// which GCC does not do on its own.
#define PETRI_INNER [[gnu::always_inline]] inline

namespace {

// The first of the ascending runs from lo to hi whose value is at least
// `x`, or hi.
PETRI_INNER uint32_t FirstRunIn(const uint32_t* value, uint32_t lo, uint32_t hi, uint64_t x) {
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (value[mid] < x)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

}  // namespace

// The first of place p's runs whose value is at least `value`, or its end.
PETRI_INNER int64_t ScalarSuccessors::FirstRunFrom(size_t place, uint64_t value) const {
    return FirstRunIn(m_value.data(), m_places[place].m_first, m_places[place + 1].m_first, value);
}

PETRI_INNER int64_t ScalarSuccessors::FindRun(size_t place, uint32_t value) const {
    // Runs ascend, so the values below kMaskValues come first, one run for
    // each bit of the place's mask: found without a search.
    if (value < kMaskValues) {
        const uint32_t mask = m_places[place].m_mask;
        const uint32_t bit = 1u << value;
        if ((mask & bit) == 0) return -1;
        return int64_t{m_places[place].m_first} + BitsSet(mask & (bit - 1));
    }
    const int64_t run = FirstRunFrom(place, value);
    return run < m_places[place + 1].m_first && m_value[run] == value ? run : -1;
}

// The program's slots from the steps chosen so far.
PETRI_INNER void ScalarSuccessors::FillSlots(const ScalarNet::Program& program) {
    const size_t slots = program.m_slotStep.size();
    for (size_t i = 0; i < slots; ++i) {
        const int32_t step = program.m_slotStep[i];
        m_slots[i] = step < 0 ? 0 : m_value[m_choice[step]];
    }
}

// The program's memo entry for the steps chosen so far, when it has one;
// the slots are filled unless the entry is known.
PETRI_INNER ScalarSuccessors::Memo* ScalarSuccessors::Load(const ScalarNet::Program& program) {
    Memo* memo = nullptr;
    if (program.m_memo != ScalarNet::kNoMemo) {
        const uint32_t word = program.m_memoStep < 0 ? 0 : m_value[m_choice[static_cast<size_t>(program.m_memoStep)]];
        if (word < kMemoWords) {
            memo = &m_memo[program.m_memo * kMemoWords + word];
            if (memo->m_known) return memo;
        }
    }
    FillSlots(program);
    return memo;
}

PETRI_INNER uint32_t ScalarSuccessors::Run(const ScalarNet::Program& program) {
    uint64_t* memo = nullptr;
    if (program.m_memo != ScalarNet::kNoMemo) {
        const uint32_t word = program.m_memoStep < 0 ? 0 : m_value[m_choice[static_cast<size_t>(program.m_memoStep)]];
        if (word < kValueMemoWords) {
            memo = &m_valueMemo[program.m_memo * kValueMemoWords + word];
            if (*memo != 0) return static_cast<uint32_t>(*memo);
        }
    }
    FillSlots(program);
    // Code that adds no token leaves m_added as it is.
    const bool adds = program.m_code.Adds();
    if (adds) m_added.clear();
    const uint32_t value = program.m_code.Run(m_slots.data(), m_added);
    if (memo != nullptr && (!adds || m_added.empty())) *memo = uint64_t{1} << 32 | value;
    return value;
}

PETRI_INNER size_t ScalarSuccessors::Output(const ScalarNet::Program& program, const uint64_t*& added) {
    // Only code without a one-word memo has one of pairs: the one-word memo's
    // test comes first, as before.
    if (program.m_memo == ScalarNet::kNoMemo && program.m_pairMemo != ScalarNet::kNoMemo) [[unlikely]]
        return PairOutput(program, added);
    Memo* const memo = Load(program);
    if (memo != nullptr && memo->m_known) {
        added = memo->m_add;
        return memo->m_adds;
    }
    m_added.clear();
    program.m_code.Run(m_slots.data(), m_added);
    SortAdded(m_added);
    added = m_added.data();
    if (memo != nullptr && m_added.size() <= kMemoAdds) {
        memo->m_known = true;
        memo->m_adds = static_cast<uint8_t>(m_added.size());
        std::copy(m_added.begin(), m_added.end(), memo->m_add);
        added = memo->m_add;
    }
    return m_added.size();
}

size_t ScalarSuccessors::PairOutput(const ScalarNet::Program& program, const uint64_t*& added) {
    const uint32_t w0 = m_value[m_choice[static_cast<size_t>(program.m_pairSteps[0])]];
    const uint32_t w1 = m_value[m_choice[static_cast<size_t>(program.m_pairSteps[1])]];
    auto& entry = m_outputPairMemo.Find(program.m_pairMemo, w0, w1);
    if (m_outputPairMemo.Holds(entry, w0, w1)) {
        added = entry.m_add;
        return entry.m_adds;
    }
    FillSlots(program);
    m_added.clear();
    program.m_code.Run(m_slots.data(), m_added);
    SortAdded(m_added);
    added = m_added.data();
    if (m_added.size() <= kMemoAdds) {
        entry.m_words[0] = w0;
        entry.m_words[1] = w1;
        entry.m_adds = static_cast<uint32_t>(m_added.size());
        std::copy(m_added.begin(), m_added.end(), entry.m_add);
        added = entry.m_add;
    }
    return m_added.size();
}

// As ModeFinder::FirstCandidate, for one-word tokens; kIndexed when the
// alternative's range steps have a RangeIndex.
template <bool kIndexed>
PETRI_INNER int64_t ScalarSuccessors::FirstCandidate(const ScalarNet::Alternative& alternative, size_t k) {
    const StepPlan& step = alternative.m_plan->m_steps[k];
    const size_t p = static_cast<size_t>(step.m_place);
    int64_t single = -1;
    switch (step.m_kind) {
    case STEP_VALUE: single = FindRun(p, static_cast<uint32_t>(step.m_value)); break;
    case STEP_MATCH: {
        const size_t bindStep = static_cast<size_t>(step.m_bindStep);
        if (alternative.m_plan->m_steps[bindStep].m_place == step.m_place)
            single = m_choice[bindStep];
        else
            single = FindRun(p, m_value[m_choice[bindStep]]);
        break;
    }
    default:
        if (step.m_condition < 0) {
            m_end[k] = m_places[p + 1].m_first;
            return m_places[p].m_first;
        }
        if (step.m_range == 0) {
            single = FindRun(p, Run(alternative.m_conditions[step.m_condition]));
            break;
        }
        const uint32_t e = Run(alternative.m_conditions[step.m_condition]);
        if constexpr (kIndexed) {
            const uint32_t index = alternative.m_rangeIndex[k];
            int64_t begin = 0;
            if (index != ScalarNet::kNoMemo && m_ranges.Find(index, e, step.m_range, m_value.data(), m_places[p].m_first,
                                                             m_places[p + 1].m_first, begin, m_end[k]))
                return begin;
        }
        // The runs ascend: those of the range are one stretch of them, which
        // the search tries one by one, so a walk finds its end.
        const uint64_t from = uint64_t{e} * step.m_range;
        const int64_t first = FirstRunFrom(p, from);
        const int64_t last = m_places[p + 1].m_first;
        int64_t end = first;
        while (end < last && m_value[end] < from + step.m_range) ++end;
        m_end[k] = end;
        return first;
    }
    // None: an empty range.
    m_end[k] = single + 1;
    return single < 0 ? 0 : single;
}

PETRI_INNER bool ScalarSuccessors::Holds(const ScalarNet::Program& filter) {
    if (filter.m_pairMemo == ScalarNet::kNoMemo) [[likely]]
        return Run(filter) != 0;
    return PairHolds(filter);
}

bool ScalarSuccessors::PairHolds(const ScalarNet::Program& filter) {
    const uint32_t w0 = m_value[m_choice[static_cast<size_t>(filter.m_pairSteps[0])]];
    const uint32_t w1 = m_value[m_choice[static_cast<size_t>(filter.m_pairSteps[1])]];
    if (w0 >= kPairMemoWords || w1 >= kPairMemoWords) return Run(filter) != 0;
    const size_t pair = (size_t{filter.m_pairMemo} * kPairMemoWords + w0) * kPairMemoWords + w1;
    uint8_t& byte = m_pairMemo[pair / 4];
    const unsigned shift = 2 * (pair % 4);
    const unsigned bits = byte >> shift & 3u;
    if (bits != 0) return bits == 3;
    const bool holds = Run(filter) != 0;
    byte = static_cast<uint8_t>(byte | (holds ? 3u : 2u) << shift);
    return holds;
}

PETRI_INNER bool ScalarSuccessors::Passes(const ScalarNet::Alternative& alternative, size_t k) {
    if (alternative.m_filtersAt.empty()) return true;
    const uint32_t end = alternative.m_filtersAt[k + 1];
    for (uint32_t f = alternative.m_filtersAt[k]; f < end; ++f)
        if (!Holds(alternative.m_filters[f])) return false;
    return true;
}

// As ModeFinder::Enumerate: the same modes in the same order, the guard's
// filters refusing bindings before later steps extend them.
template <bool kIndexed>
size_t ScalarSuccessors::Enumerate(const ScalarNet::Alternative& alternative, SuccessorBatch& batch) {
    const AlternativePlan& plan = *alternative.m_plan;
    const uint32_t* const tokens = m_tokens.data();
    for (const auto& [place, need] : plan.m_need)
        if (tokens[place] < need) return 0;
    const bool guarded = alternative.m_guard.m_code.Compiled();
    const size_t n = plan.m_steps.size();
    if (n == 0) {
        if (guarded && Run(alternative.m_guard) == 0) return 0;
        Fire(alternative, batch);
        return 1;
    }
    int64_t* const cursor = m_cursor.data();
    const int64_t* const end = m_end.data();
    int64_t* const choice = m_choice.data();
    uint32_t* const taken = m_taken.data();
    const uint32_t* const count = m_count.data();
    size_t modes = 0;
    size_t k = 0;
    m_takenClear = false;
    cursor[0] = FirstCandidate<kIndexed>(alternative, 0);
    for (;;) {
        int64_t run = cursor[k];
        const int64_t last = end[k];
        while (run < last && taken[run] >= count[run]) ++run;
        if (run < last) {
            cursor[k] = run + 1;
            ++taken[run];
            choice[k] = run;
            if (!Passes(alternative, k)) {
                --taken[run];
                continue;
            }
            if (k + 1 < n) {
                ++k;
                cursor[k] = FirstCandidate<kIndexed>(alternative, k);
                continue;
            }
            if (!guarded || Run(alternative.m_guard) != 0) {
                ++modes;
                // Cut short, the taken counts are cleared at the next Start.
                if (!Fire(alternative, batch)) [[unlikely]]
                    return modes;
            }
            --taken[run];
            continue;
        }
        if (k == 0) {
            m_takenClear = true;
            return modes;
        }
        --k;
        --taken[choice[k]];
    }
}

// The join falls back on the search of alternatives without ranges.
template size_t ScalarSuccessors::Enumerate<false>(const ScalarNet::Alternative&, SuccessorBatch&);

bool ScalarSuccessors::Fire(const ScalarNet::Alternative& alternative, SuccessorBatch& batch) {
    const uint64_t* added = nullptr;
    const size_t adds = Output(alternative.m_output, added);
    bool more = true;
    if ((m_setPlaces & alternative.m_changedSets) == alternative.m_changedSets &&
        PackOnSets(alternative, added, adds, batch, more))
        return more;
    const ScalarNet::Changed* const changes = alternative.m_changed.data();
    const size_t changed = alternative.m_changed.size();
    // The parent's bytes, a changed place's growth and the added tokens; a
    // place that leaves a mask form gets more below.
    size_t room = StateCodec::SuccessorRoom(m_length, changed, adds, 0);
    uint8_t* begin = batch.Room(room);
    // Everything read below in locals: the packed bytes written could
    // otherwise be any of them, to be read again after every write.
    const uint32_t* const value = m_value.data();
    const uint32_t* const count = m_count.data();
    const uint32_t* const taken = m_taken.data();
    const uint32_t* const steps = alternative.m_changedSteps.data();
    const Place* const places = m_places.data();
    const int64_t* const choice = m_choice.data();
    const uint8_t* const packed = m_packed;
    NibbleWriter out(begin);
    // Places copied whole: a word at a time, reading a little past them.
    auto copy = [&](size_t from, size_t to) {
        const size_t first = places[from].m_byte;
        const size_t length = places[to].m_byte - first;
        uint8_t* const at = out.Out();
        for (size_t i = 0; i < length; i += 8) std::memcpy(at + i, packed + first + i, 8);
        out.Skip(length);
    };
    size_t next = 0;  // the first place not packed yet
    size_t a = 0;
    for (size_t c = 0; c < changed; ++c) {
        const ScalarNet::Changed& change = changes[c];
        const size_t p = change.m_place;
        copy(next, p);
        next = p + 1;
        size_t addEnd = a;
        while (addEnd < adds && (added[addEnd] >> 32) == p) ++addEnd;
        if (change.m_empty) continue;
        const Place& place = places[p];
        if (place.m_set) {
            // A set stays a set when the values added are small and new:
            // only bits of its mask form change.
            uint64_t groups = place.m_setGroups;
            const uint32_t* const taking = steps + change.m_firstStep;
            for (uint32_t i = 0; i < change.m_steps; ++i) groups &= ~kSetBits[value[choice[taking[i]]]];
            bool set = true;
            for (size_t i = a; i < addEnd && set; ++i) {
                const uint32_t v = static_cast<uint32_t>(added[i]);
                set = v < kMaskValues && (groups & kSetBits[v]) == 0;
                groups |= set ? kSetBits[v] : 0;
            }
            if (set) {
                // No value left: an empty place, 0.
                if (groups == kSetForm)
                    out.Put(0);
                else
                    out.PutGroups(groups);
                out.Align();
                a = addEnd;
                continue;
            }
        }
        // A place in the difference form (its head even) may keep runs.
        // Between places the writer holds nothing: the place is written
        // on by one of its own, and `out` stays in registers.
        const uint8_t* end = nullptr;
        if ((packed[place.m_byte] & 1) == 0 &&
            (end = KeptLeadingRuns(out.Out(), p, steps + change.m_firstStep, change.m_steps, added + a, addEnd - a))) {
            out.Skip(static_cast<size_t>(end - out.Out()));
            a = addEnd;
            continue;
        }
        // Otherwise the runs less the taken tokens, merged with the added values.
        const uint32_t first = place.m_first;
        const size_t runs = places[p + 1].m_first - first;
        if (addEnd > a) {
            const size_t more =
                StateCodec::LeavingMaskRoom(packed[place.m_byte], static_cast<uint32_t>(added[addEnd - 1]), runs, m_tokens[p]);
            if (more != 0) {
                // Between places the writer holds nothing: it moves with the room.
                const size_t at = static_cast<size_t>(out.Out() - begin);
                room += more;
                begin = batch.Room(room);
                out = NibbleWriter(begin + at);
            }
        }
        if (m_mergeValues.size() < runs + (addEnd - a)) {
            m_mergeValues.resize(runs + (addEnd - a));
            m_mergeCounts.resize(runs + (addEnd - a));
        }
        MergeScalarPlace(
            out, p, runs, [&](size_t i) { return value[first + i]; },
            [&](size_t i) { return count[first + i] - taken[first + i]; }, addEnd - a,
            [&](size_t i) { return static_cast<uint32_t>(added[a + i]); }, m_mergeValues.data(), m_mergeCounts.data());
        a = addEnd;
    }
    copy(next, m_places.size() - 1);
    return batch.Add(static_cast<size_t>(out.Out() - begin));
}

// A place in the difference form that keeps its number of tokens and some
// value past the mask's keeps its head, the groups of the runs below the
// least value whose count the firing changes, and those past the run after
// the greatest: those are copied, and only the runs between are written
// again, as MergeScalarPlace would write them.
uint8_t* ScalarSuccessors::KeptLeadingRuns(uint8_t* to, size_t p, const uint32_t* taking, size_t steps,
                                           const uint64_t* added, size_t adds) const {
    const Place& place = m_places[p];
    if (steps != adds || adds > kLeadingRunSteps) return nullptr;
    const uint32_t first = place.m_first;
    const uint32_t runs = m_places[p + 1].m_first - first;
    if (runs == 0) return nullptr;  // empty, the set of no values
    const uint32_t* const value = m_value.data() + first;
    const uint32_t* const count = m_count.data() + first;
    const uint32_t* const taken = m_taken.data() + first;
    const uint32_t* const group = m_group.data() + first;
    // Some value past the mask's stays, so the place stays in this form.
    const uint32_t last = runs - 1;
    if (!(value[last] >= kMaskValues && count[last] > taken[last]) &&
        !(adds > 0 && static_cast<uint32_t>(added[adds - 1]) >= kMaskValues))
        return nullptr;
    // The runs taken, sorted (as their values are), beside the values
    // added: where the two first and last differ are the least and greatest
    // values whose counts change.
    uint32_t took[kLeadingRunSteps];
    for (size_t i = 0; i < steps; ++i) {
        const uint32_t r = static_cast<uint32_t>(m_choice[taking[i]]) - first;
        size_t j = i;
        for (; j > 0 && took[j - 1] > r; --j) took[j] = took[j - 1];
        took[j] = r;
    }
    auto add = [added](size_t i) { return static_cast<uint32_t>(added[i]); };
    size_t low = 0;
    while (low < adds && value[took[low]] == add(low)) ++low;
    const uint8_t* const packed = m_packed + place.m_byte;
    if (low == adds) {
        // The same tokens: the same bytes.
        const size_t length = m_places[p + 1].m_byte - place.m_byte;
        for (size_t i = 0; i < length; i += 8) std::memcpy(to + i, packed + i, 8);
        return to + length;
    }
    size_t high = adds - 1;
    while (value[took[high]] == add(high)) --high;
    // The runs of the least and past the greatest: a run taken, or found
    // between the runs taken on either side.
    const uint32_t least = std::min(value[took[low]], add(low));
    const uint32_t greatest = std::max(value[took[high]], add(high));
    const uint32_t from =
        value[took[low]] <= add(low) ? took[low] : FirstRunIn(value, low > 0 ? took[low - 1] : 0, took[low], least);
    const uint32_t past = value[took[high]] >= add(high)
                              ? took[high] + 1
                              : FirstRunIn(value, took[high] + 1, high + 1 < adds ? took[high + 1] + 1 : runs,
                                           uint64_t{greatest} + 1);
    // The head and the runs below `from`, whole bytes and then a half.
    const size_t start = 2 * size_t{place.m_byte};
    const size_t groups = (from < runs ? group[from] : place.m_endGroup) - start;
    for (size_t i = 0; i < groups / 2; i += 8) std::memcpy(to + i, packed + i, 8);
    NibbleWriter out(to + groups / 2);
    if ((groups & 1) != 0) out.Group(packed[groups / 2]);
    // The runs from `from` to `past` less their taken tokens, merged with
    // the values added from `least` to `greatest`, each token its difference.
    uint32_t previous = from > 0 ? value[from - 1] : 0;
    size_t r = from;
    size_t i = 0;
    while (add(i) < least) ++i;
    size_t end = i;
    while (end < adds && add(end) <= greatest) ++end;
    while (r < past || i < end) {
        if (r < past && (i == end || value[r] <= add(i))) {
            if (const uint32_t left = count[r] - taken[r]) {
                out.Put(value[r] - previous);
                out.Zeros(left - 1);
                previous = value[r];
            }
            ++r;
        } else {
            out.Put(add(i) - previous);
            previous = add(i++);
        }
    }
    if (past < runs) {
        // The next run's tokens are as they were, its difference new; the
        // groups past it are copied as they are, at most 15 at once.
        out.Put(value[past] - previous);
        out.Zeros(count[past] - 1);
        size_t next = past + 1 < runs ? group[past + 1] : place.m_endGroup;
        size_t rest = place.m_endGroup - next;
        while (rest > 0) {
            const uint32_t take = static_cast<uint32_t>(std::min<size_t>(rest, 15));
            uint64_t word;
            std::memcpy(&word, m_packed + next / 2, sizeof word);
            word >>= 4 * (next & 1);
            out.Groups(word & ((uint64_t{1} << (4 * take)) - 1), take);
            next += take;
            rest -= take;
        }
    }
    out.Align();
    return out.Out();
}
