// The search's fast path for nets whose tokens are all one word. A state is
// decoded into plain arrays of values and counts, modes are found over them
// with the general path's plan, code runs on words (explore/word_code.h), and
// each successor is packed straight from the arrays. It gives the same
// successors, in the same order, as the general path (ModeFinder,
// Worker::Fire and Worker::Pack in explore/search.cpp), which stays the
// definition; a test holds the two to the same state tables on random nets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "explore/modes.h"
#include "explore/pair_output_memo.h"
#include "explore/range_index.h"
#include "explore/set_join.h"
#include "explore/state.h"
#include "explore/successor_batch.h"
#include "explore/word_code.h"

// Made once from the net's plan, then only read by every worker.
class ScalarNet {
public:
    // Null unless every place holds one-word tokens or none, and every
    // alternative's guard, lookups and output code run on words.
    static std::unique_ptr<ScalarNet> Make(const NetPlan& plan, const std::vector<PlaceShape>& shapes);

    // Code on words, and per slot the step that binds its variable, or -1.
    struct Program {
        WordCode m_code;
        std::vector<int32_t> m_slotStep;
        uint32_t m_memo = kNoMemo;  // its results for small words, when one step or none binds its slots
        int32_t m_memoStep = -1;      // that step
        // A filter of two slots bound by steps: whether it holds, for pairs
        // of small words; output code of two: its tokens (PairOutputMemo).
        // And the two steps.
        uint32_t m_pairMemo = kNoMemo;
        int32_t m_pairSteps[2] = {-1, -1};
    };
    static constexpr uint32_t kNoMemo = UINT32_MAX;
    // A place the alternative takes from or adds to, as Fire reads it.
    struct Changed {
        uint32_t m_place = 0;
        uint32_t m_firstStep = 0;  // its steps: m_changedSteps[m_firstStep, + m_steps)
        uint32_t m_steps = 0;
        bool m_empty = false;      // holds no tokens
    };
    struct Alternative {
        const AlternativePlan* m_plan = nullptr;
        std::vector<Changed> m_changed;
        std::vector<uint32_t> m_changedSteps;
        Program m_guard;                    // not compiled: no guard, or its filters
        // The plan's m_filters; those checked at step k are
        // m_filters[m_filtersAt[k], m_filtersAt[k + 1]).
        std::vector<Program> m_filters;
        std::vector<uint32_t> m_filtersAt;
        std::vector<Program> m_conditions;  // as the plan's m_conditions
        // Per step: for one of a range, its place and R's RangeIndex, or kNoMemo.
        std::vector<uint32_t> m_rangeIndex;
        bool m_indexed = false;  // some step has one
        Program m_output;
        SetJoin m_join;  // its modes found with masks, where it can
        // When its changed places are few, none of them empty, all among
        // the first kSetPlaces: their bits; its successor may be packed by
        // ScalarSuccessors::PackOnSets when all of them are sets. Otherwise
        // kNoSets.
        uint64_t m_changedSets = kNoSets;
    };
    // The places whose being sets a state keeps as bits of a word; the
    // word's last bit, never set, stands for a place past them.
    static constexpr size_t kSetPlaces = 63;
    static constexpr uint64_t kNoSets = uint64_t{1} << kSetPlaces;
    // The most changed places PackOnSets writes, each with a word of
    // room: a firing of a few arcs changes few places.
    static constexpr size_t kMostSetPlaces = 8;
    std::vector<std::vector<Alternative>> m_transitions;
    std::vector<PlaceShape> m_shapes;
    uint32_t m_memos = 0;       // output programs with m_memo
    uint32_t m_valueMemos = 0;  // guards, filters and conditions with m_memo
    uint32_t m_pairMemos = 0;   // filters with m_pairMemo
    uint32_t m_outputPairMemos = 0;  // output programs with m_pairMemo
    uint32_t m_rangeIndexes = 0;     // pairs of place and R of range steps
    uint32_t m_setJoins = 0;         // alternatives with m_join on
};

// One per worker.
class ScalarSuccessors {
public:
    explicit ScalarSuccessors(const ScalarNet& net);
    // Decodes a packed state, which must outlive the calls to Modes.
    void Start(const uint8_t* bytes, size_t length);
    // Fires every mode of the transition in the started state; returns how
    // many there were.
    size_t Modes(size_t transition, SuccessorBatch& batch);
    // The alternative whose modes the last Modes fired (0 when it had none).
    size_t ModesAlternative() const { return m_modesAlternative; }
    const std::vector<uint32_t>& Tokens() const { return m_tokens; }
    // The started state's runs' values, in canonical order; place p's are
    // those from FirstRun(p) to FirstRun(p + 1).
    const uint32_t* Values() const { return m_value.data(); }
    uint32_t FirstRun(size_t p) const { return m_places[p].m_first; }
    // And their counts.
    const uint32_t* Counts() const { return m_count.data(); }
    // Its buffers' bytes.
    size_t HeldBytes() const;
    // The modes found so far with masks (SetJoin), for tests.
    size_t JoinedModes() const { return m_joinedModes; }

private:
    template <bool kIndexed>
    size_t Enumerate(const ScalarNet::Alternative& alternative, SuccessorBatch& batch);
    // For an alternative with m_join on (which has no range step): its
    // modes found with masks when both places are sets, else by Enumerate
    // (explore/set_join.cpp).
    size_t JoinOrEnumerate(const ScalarNet::Alternative& alternative, SuccessorBatch& batch);
    template <bool kIndexed>
    int64_t FirstCandidate(const ScalarNet::Alternative& alternative, size_t k);
    // False when a filter checked at step k refuses the steps chosen so far.
    bool Passes(const ScalarNet::Alternative& alternative, size_t k);
    // Whether a filter holds for the steps chosen so far; PairHolds for one
    // with m_pairMemo, not inlined, so that Enumerate stays as it was for
    // the others.
    bool Holds(const ScalarNet::Program& filter);
    [[gnu::noinline]] bool PairHolds(const ScalarNet::Program& filter);
    int64_t FirstRunFrom(size_t place, uint64_t value) const;
    // A guard's or condition's value.
    uint32_t Run(const ScalarNet::Program& program);
    // The output code's tokens, sorted (SortAdded); returns how many.
    size_t Output(const ScalarNet::Program& program, const uint64_t*& added);
    // Output for a program with m_pairMemo; not inlined, so that Fire stays
    // as it was for the others.
    [[gnu::noinline]] size_t PairOutput(const ScalarNet::Program& program, const uint64_t*& added);
    int64_t FindRun(size_t place, uint32_t value) const;
    // Packs changed place p, in the difference form, of `steps` steps
    // taking from it (`taking`) and `adds` values added, at `to` by copying
    // the runs it keeps, where it can: the end of what it wrote, or null
    // when it wrote nothing. Not inlined: Fire's writer would no longer
    // stay in registers.
    [[gnu::noinline]] uint8_t* KeptLeadingRuns(uint8_t* to, size_t p, const uint32_t* taking, size_t steps,
                                               const uint64_t* added, size_t adds) const;
    // The most steps taking from a place for which KeptLeadingRuns sorts
    // their values: one at a time, as few tokens as a firing moves.
    static constexpr size_t kLeadingRunSteps = 8;
    // False when the search has stopped (SuccessorBatch::Add).
    bool Fire(const ScalarNet::Alternative& alternative, SuccessorBatch& batch);
    // Packs the successor as the parent's bytes with the changed places'
    // mask forms written again, when every changed place is a set that
    // stays a set; `more` as Fire returns. False, with no successor added,
    // otherwise (explore/set_successor.cpp).
    bool PackOnSets(const ScalarNet::Alternative& alternative, const uint64_t* added, size_t adds, SuccessorBatch& batch,
                    bool& more);

    // A program reads its slots and nothing else, so one whose slots are
    // bound by a single step gives the same value and tokens for the same
    // word: those for words below kMemoWords are kept, when there are at
    // most kMemoAdds tokens, the tokens sorted.
    static constexpr uint32_t kMemoWords = 64;
    static constexpr size_t kMemoAdds = 4;
    struct Memo {
        bool m_known = false;
        uint8_t m_adds = 0;
        uint32_t m_value = 0;
        uint64_t m_add[kMemoAdds] = {};
    };
    std::vector<Memo> m_memo;  // per output program with m_memo, per word
    // A value alone takes a word, (1 << 32 | value), 0 when not known: a
    // guard's, filter's or condition's memo takes more words in less room.
    static constexpr uint32_t kValueMemoWords = 256;
    std::vector<uint64_t> m_valueMemo;  // per such program with m_memo, per word
    // A filter of two words keeps, for words below kPairMemoWords, two bits
    // a pair: known, and holds. 16 KiB a filter.
    static constexpr uint32_t kPairMemoWords = 256;
    std::vector<uint8_t> m_pairMemo;  // per filter with m_pairMemo, per pair, four pairs a byte
    Memo* Load(const ScalarNet::Program& program);
    void FillSlots(const ScalarNet::Program& program);

    const ScalarNet& m_net;
    const uint8_t* m_packed = nullptr;
    size_t m_length = 0;
    // The started state: per run its value and count; per place its tokens,
    // and what a firing reads of it together, in one record.
    std::vector<uint32_t> m_value;
    std::vector<uint32_t> m_count;
    std::vector<uint32_t> m_taken;  // per run, by the steps chosen so far
    // Per run of a place in the difference form: the group its first token
    // starts at, counted from the state's first byte.
    std::vector<uint32_t> m_group;
    bool m_takenClear = true;       // all of m_taken is 0
    std::vector<uint32_t> m_tokens;
    size_t m_modesAlternative = 0;
    size_t m_joinedModes = 0;
    uint64_t m_setPlaces = 0;  // of the started state, per place below kSetPlaces: packed as a set
    struct Place {
        uint64_t m_setGroups = 0;  // its mask form's groups (SetBit), were it a set
        uint32_t m_byte = 0;       // its first packed byte
        uint32_t m_first = 0;      // its first run
        uint32_t m_mask = 0;       // bit v for each value v below kMaskValues
        uint32_t m_endGroup = 0;   // in the difference form: the group past its last token
        uint8_t m_set = 0;         // packed as a set
    };
    std::vector<Place> m_places;  // and one past the last: its m_byte and m_first
    std::vector<uint8_t> m_state;  // the started state's bytes, and some to read past them
    std::vector<uint32_t> m_mergeValues;
    std::vector<uint32_t> m_mergeCounts;
    std::vector<int64_t> m_choice;  // per step: its run
    std::vector<int64_t> m_cursor;  // per step: the next run to try
    std::vector<int64_t> m_end;     // per step: one past its last run
    std::vector<uint32_t> m_slots;
    std::vector<uint64_t> m_added;
    // Last, so that the members Enumerate and Fire read keep their offsets.
    PairOutputMemo<kMemoAdds> m_outputPairMemo;
    RangeIndex m_ranges;
};
