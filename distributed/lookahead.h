// Narrow levels searched several at a time: when a level's end finds few
// new states on all the ranks together, rank 0 takes them all, searches
// breadth-first from them for many levels on its own, and sends each state
// it found to its owner, who keeps the new ones at the depth found. A deep
// and narrow state space (a counter) then costs a few meetings of the ranks
// for every many thousand levels, not one a level.
//
// Why the depths are exact: every state of the levels to come has a
// shortest path through the frontier (the states of depth d) whose later
// states are all new, so rank 0's search, which goes through every state it
// meets (it does not know which the others have), finds a state of depth
// d + j at j levels past the frontier, and not sooner. An owner drops the
// states it has: each of them has a depth of at most d, and was expanded
// already or is in the frontier, expanded here.
#pragma once

#include <mpi.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "explore/search.h"
#include "types/budget_allocator.h"

class RankPartner;

// A level of at most this many new states on all the ranks together is
// looked ahead of, and rank 0 goes on while the levels it finds are as
// narrow: gathering one on a rank costs little, and a level so narrow
// leaves most ranks idle for its round anyway; a wider one is shared out.
constexpr uint64_t kNarrowLevel = 256;
// Rank 0 searches at most this many levels ahead, and stops after the last
// level that keeps it within this many states found and bytes of them: what
// it holds, sends and has the owners insert stays a few MiB, a round's cost
// small beside the thousands of rounds it saves.
constexpr uint32_t kAheadLevels = 1u << 16;
constexpr uint64_t kAheadStates = uint64_t{1} << 16;
constexpr uint64_t kAheadBytes = uint64_t{64} << 20;

struct AheadLimits {
    uint32_t m_levels = kAheadLevels;
    uint64_t m_states = kAheadStates;
};

class LevelLookahead {
public:
    LevelLookahead(MPI_Comm comm, AheadLimits limits);
    // Whether a level's end that found `found` new states, of `states` in
    // all and at most `maxStates`, is looked ahead of.
    bool Wanted(uint64_t found, uint64_t states, uint64_t maxStates) const;
    // SearchPartner::LookAhead for `partner`, which keeps the parents' ranks.
    LevelsAhead Run(StateTable& table, uint64_t begin, uint32_t depth, LevelExpander& expander, RankPartner& partner);
    // The look aheads that expanded some levels, and those levels.
    uint64_t Rounds() const { return m_rounds; }
    uint64_t Levels() const { return m_levels; }

private:
    using Bytes = std::vector<uint8_t, BudgetAllocator<uint8_t>>;
    template <typename T>
    using Held = std::vector<T, BudgetAllocator<T>>;
    // A state rank 0 found (its bytes are m_seen's of the same number): the
    // levels past the frontier, the state it was first reached from (an
    // index), its successors when expanded, its owner and its number there
    // (UINT32_MAX while unknown, or when the owner had it).
    struct Found {
        uint32_t m_length;
        uint32_t m_level;
        uint32_t m_parent;
        uint32_t m_arcs;
        uint32_t m_owner;
        uint32_t m_number;
    };
    // Rank 0's search from the frontier it gathered: the levels expanded.
    uint32_t Search(uint64_t most, LevelExpander& expander);
    // Whether the state is new to rank 0's search; if so it is added.
    // Throws std::bad_alloc past the budget or m_seen's room.
    bool Add(const uint8_t* bytes, size_t length, uint64_t hash, uint32_t level, uint32_t parent, uint32_t owner,
             uint32_t number);
    // The buffer resized to `size`, or past the budget m_spill, with `held` false.
    uint8_t* Room(Bytes& buffer, size_t size, bool& held);

    MPI_Comm m_comm;
    int m_rank = 0;
    int m_ranks = 1;
    AheadLimits m_limits;
    uint64_t m_rounds = 0;
    uint64_t m_levels = 0;
    std::vector<uint32_t> m_firstAlternative;  // per transition, in a list of all alternatives
    // Rank 0's search: the states it met, numbered as m_found, in a table
    // of a round's own.
    std::unique_ptr<StateTable> m_seen;
    Held<Found> m_found;
    Held<uint64_t> m_levelStart;
    std::vector<uint8_t> m_levelFired, m_fired;  // per alternative
    // The messages, on every rank.
    Bytes m_out, m_in;
    std::vector<uint8_t> m_spill;
    Held<uint32_t> m_added;  // an owner's new states, in the order of its message
    std::vector<int> m_counts, m_starts;
};
