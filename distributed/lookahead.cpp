#include "distributed/lookahead.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "distributed/partition.h"
#include "explore/state.h"
#include "explore/state_table.h"
#include "net/transition.h"

namespace {

void PutWord(uint8_t* out, size_t& at, uint32_t word) {
    std::memcpy(out + at, &word, sizeof word);
    at += sizeof word;
}
uint32_t TakeWord(const uint8_t*& in) {
    uint32_t word;
    std::memcpy(&word, in, sizeof word);
    in += sizeof word;
    return word;
}

// A record of a found state sent to its owner: its levels past the
// frontier, whether it is terminal, its length, then its bytes.
constexpr size_t kFoundHead = 3 * sizeof(uint32_t);
// A frontier state gathered on rank 0: its number and length, its bytes.
constexpr size_t kFrontierHead = 2 * sizeof(uint32_t);
constexpr uint32_t kNone = UINT32_MAX;

}  // namespace

LevelLookahead::LevelLookahead(MPI_Comm comm, AheadLimits limits) : m_comm(comm), m_limits(limits) {
    MPI_Comm_rank(comm, &m_rank);
    MPI_Comm_size(comm, &m_ranks);
    m_firstAlternative.push_back(0);
    for (const Transition* transition : g_transitions)
        m_firstAlternative.push_back(m_firstAlternative.back() + static_cast<uint32_t>(transition->m_alternatives.size()));
    m_levelFired.assign(m_firstAlternative.back(), 0);
    m_fired.assign(m_firstAlternative.back(), 0);
    m_counts.assign(static_cast<size_t>(m_ranks), 0);
    m_starts.assign(static_cast<size_t>(m_ranks), 0);
}

bool LevelLookahead::Wanted(uint64_t found, uint64_t states, uint64_t maxStates) const {
    return m_ranks > 1 && m_limits.m_levels > 0 && m_limits.m_states > 0 && found > 0 && found <= kNarrowLevel &&
           states < maxStates;
}

bool LevelLookahead::Add(const uint8_t* bytes, size_t length, uint64_t hash, uint32_t level, uint32_t parent,
                         uint32_t owner, uint32_t number) {
    switch (m_seen->Insert(0, bytes, length, hash, 0)) {
    case StateTable::Outcome::Known: return false;
    case StateTable::Outcome::Added: break;
    // Past the round's room or the budget: the level goes back to the owners.
    case StateTable::Outcome::Full:
    case StateTable::Outcome::NoMemory: throw std::bad_alloc();
    }
    m_found.push_back(Found{static_cast<uint32_t>(length), level, parent, 0, owner, number});
    return true;
}

uint32_t LevelLookahead::Search(uint64_t most, LevelExpander& expander) {
    const uint64_t frontier = m_found.size();
    std::fill(m_fired.begin(), m_fired.end(), 0);
    uint32_t done = 0;
    try {
        m_levelStart.assign({0, frontier});
        for (uint32_t j = 0; j < m_limits.m_levels; ++j) {
            const uint64_t first = m_levelStart[j];
            const uint64_t end = m_levelStart[j + 1];
            std::fill(m_levelFired.begin(), m_levelFired.end(), 0);
            bool within = true;
            for (uint64_t k = first; k < end && within; ++k) {
                // A table's records stay where they are while it grows.
                size_t length = 0;
                const uint8_t* const state = m_seen->Get(static_cast<uint32_t>(k), length);
                uint32_t arcs = 0;
                expander.Expand(state, length, [&](const FiredMode& mode) {
                    ++arcs;
                    m_levelFired[m_firstAlternative[mode.m_transition] + mode.m_alternative] = 1;
                    Add(mode.m_bytes, mode.m_length, mode.m_hash, j + 1, static_cast<uint32_t>(k),
                        static_cast<uint32_t>(OwnerOf(mode.m_hash, m_ranks)), kNone);
                    return true;
                });
                m_found[k].m_arcs = arcs;
                within = m_found.size() - frontier <= most && m_seen->Bytes() <= kAheadBytes;
            }
            // A level that passed the limits is left to the owners' search,
            // its states not sent.
            if (!within) break;
            m_levelStart.push_back(m_found.size());
            for (size_t a = 0; a < m_fired.size(); ++a) m_fired[a] |= m_levelFired[a];
            done = j + 1;
            // Nothing past this level, or a level wide enough for the
            // ranks to share: the search goes on from it as usual.
            if (m_found.size() == end || m_found.size() - end > kNarrowLevel) break;
        }
    } catch (const std::bad_alloc&) {
        // Rank 0 short of memory, or a firing past a place's tokens: the
        // levels done are kept, and the owners meet the rest as usual.
    } catch (const PlaceTokenLimit&) {
    }
    m_found.resize(std::min<uint64_t>(m_found.size(), m_levelStart.size() > done + 1 ? m_levelStart[done + 1] : frontier));
    return done;
}

uint8_t* LevelLookahead::Room(Bytes& buffer, size_t size, bool& held) {
    try {
        buffer.resize(size);
        return buffer.data();
    } catch (const std::bad_alloc&) {
        // Past the budget: a message must be taken all the same, for its
        // sender, and is then dropped.
        held = false;
        m_spill.resize(size);
        return m_spill.data();
    }
}

LevelsAhead LevelLookahead::Run(StateTable& table, uint64_t begin, uint32_t depth, LevelExpander& expander,
                                RankPartner& partner) {
    const size_t ranks = static_cast<size_t>(m_ranks);
    const bool root = m_rank == 0;
    // The frontier to rank 0; a rank that has no room for it sends -1, and
    // nothing is looked ahead.
    int size = 0;
    try {
        size_t bytes = 0;
        for (uint64_t n = begin; n < table.Size(); ++n) {
            size_t length = 0;
            table.Get(static_cast<uint32_t>(n), length);
            bytes += kFrontierHead + length;
        }
        m_out.resize(bytes);
        size_t at = 0;
        for (uint64_t n = begin; n < table.Size(); ++n) {
            size_t length = 0;
            const uint8_t* data = table.Get(static_cast<uint32_t>(n), length);
            PutWord(m_out.data(), at, static_cast<uint32_t>(n));
            PutWord(m_out.data(), at, static_cast<uint32_t>(length));
            if (length != 0) std::memcpy(m_out.data() + at, data, length);
            at += length;
        }
        size = static_cast<int>(bytes);
    } catch (const std::bad_alloc&) {
        size = -1;
    }
    MPI_Gather(&size, 1, MPI_INT, m_counts.data(), 1, MPI_INT, 0, m_comm);
    bool gathered = true;
    if (root) {
        int total = 0;
        for (size_t r = 0; r < ranks; ++r) {
            if (m_counts[r] < 0) gathered = false;
            m_counts[r] = std::max(m_counts[r], 0);
            m_starts[r] = total;
            total += m_counts[r];
        }
    }
    uint8_t* gather = root ? Room(m_in, static_cast<size_t>(m_starts[ranks - 1] + m_counts[ranks - 1]), gathered) : nullptr;
    MPI_Gatherv(m_out.data(), std::max(size, 0), MPI_BYTE, gather, m_counts.data(), m_starts.data(), MPI_BYTE, 0, m_comm);

    // Rank 0 searches from the frontier and writes each owner's message:
    // the numbers of its frontier states that are terminal (a count first),
    // then the states found that it owns, level by level.
    uint32_t levels = 0;
    std::vector<uint64_t> heads;  // per rank: the levels, the message's bytes
    if (root) {
        heads.assign(2 * ranks, 0);
        m_found.clear();
        m_seen.reset();
        uint64_t frontier = 0;
        // Found past the limit, all the ranks' states would pass it: the
        // level that does is met as usual, and stops the search there.
        const uint64_t room = partner.MaxStates() - partner.States();
        const uint64_t most = std::min(m_limits.m_states, room);
        try {
            // The frontier is a narrow level; a level found past `most`
            // is dropped however far past it a state's successors go.
            m_seen = std::make_unique<StateTable>(1, kNarrowLevel + most + 1, false);
            m_seen->Begin(0);
            for (size_t r = 0; r < ranks && gathered; ++r) {
                const uint8_t* in = gather + m_starts[r];
                const uint8_t* const end = in + m_counts[r];
                while (in < end) {
                    const uint32_t number = TakeWord(in);
                    const uint32_t length = TakeWord(in);
                    Add(in, length, HashState(in, length), 0, kNone, static_cast<uint32_t>(r), number);
                    in += length;
                }
            }
            frontier = m_found.size();
        } catch (const std::bad_alloc&) {
            gathered = false;
        }
        if (gathered) levels = Search(most, expander);
        if (m_seen != nullptr) m_seen->End(0);
        std::fill(m_counts.begin(), m_counts.end(), 0);
        if (levels > 0) {
            for (size_t r = 0; r < ranks; ++r) m_counts[r] = sizeof(uint32_t);
            for (uint64_t k = 0; k < m_found.size(); ++k) {
                const Found& found = m_found[k];
                if (k < frontier) m_counts[found.m_owner] += found.m_arcs == 0 ? sizeof(uint32_t) : 0;
                else m_counts[found.m_owner] += static_cast<int>(kFoundHead + found.m_length);
            }
        }
        int total = 0;
        for (size_t r = 0; r < ranks; ++r) {
            m_starts[r] = total;
            total += m_counts[r];
            heads[2 * r] = levels;
            heads[2 * r + 1] = static_cast<uint64_t>(m_counts[r]);
        }
        try {
            m_out.resize(static_cast<size_t>(total));
        } catch (const std::bad_alloc&) {
            levels = 0;
            for (size_t r = 0; r < ranks; ++r) heads[2 * r] = heads[2 * r + 1] = m_counts[r] = m_starts[r] = 0;
        }
        if (levels > 0) {
            std::vector<size_t> at(m_starts.begin(), m_starts.end());
            std::vector<uint32_t> terminal(ranks, 0);
            for (uint64_t k = 0; k < frontier; ++k)
                if (m_found[k].m_arcs == 0) ++terminal[m_found[k].m_owner];
            for (size_t r = 0; r < ranks; ++r) PutWord(m_out.data(), at[r], terminal[r]);
            for (uint64_t k = 0; k < m_found.size(); ++k) {
                const Found& found = m_found[k];
                size_t& to = at[found.m_owner];
                if (k < frontier) {
                    if (found.m_arcs == 0) PutWord(m_out.data(), to, found.m_number);
                    continue;
                }
                PutWord(m_out.data(), to, found.m_level);
                PutWord(m_out.data(), to, found.m_level < levels && found.m_arcs == 0 ? 1 : 0);
                PutWord(m_out.data(), to, found.m_length);
                size_t length = 0;
                const uint8_t* const bytes = m_seen->Get(static_cast<uint32_t>(k), length);
                if (length != 0) std::memcpy(m_out.data() + to, bytes, length);
                to += found.m_length;
            }
        }
    }
    uint64_t head[2] = {0, 0};
    MPI_Scatter(heads.data(), 2, MPI_UINT64_T, head, 2, MPI_UINT64_T, 0, m_comm);
    levels = static_cast<uint32_t>(head[0]);
    if (levels == 0) return {};
    ++m_rounds;
    m_levels += levels;
    // The bytes sent, for the figures: the frontier and the answers from
    // each rank, the states found and their parents from rank 0.
    if (!root) partner.CountSent(static_cast<uint64_t>(std::max(size, 0)));
    else partner.CountSent(m_out.size() - static_cast<size_t>(m_counts[0]));
    int reason = 0;
    // Rank 0 keeps its own part where it wrote it.
    uint8_t* mine = m_out.data() + (root ? m_starts[0] : 0);
    if (!root) {
        bool held = true;
        mine = Room(m_in, static_cast<size_t>(head[1]), held);
        // Taken all the same, and its states dropped.
        if (!held) reason = static_cast<int>(SearchStop::Memory);
    }
    MPI_Scatterv(m_out.data(), m_counts.data(), m_starts.data(), MPI_BYTE, root ? MPI_IN_PLACE : mine,
                 static_cast<int>(head[1]), MPI_BYTE, 0, m_comm);

    // Each owner keeps the states it did not have, and answers for each
    // its number (kNone for one it had), written over the message's start:
    // the k-th answer ends before the k-th record begins.
    uint64_t frontier = table.Size();  // of the new frontier
    uint64_t newFrontier = 0;
    uint32_t deepest = 0;
    size_t answers = 0;
    m_added.clear();
    {
        const uint8_t* in = mine;
        const uint8_t* const end = mine + head[1];
        for (uint32_t t = TakeWord(in); t > 0; --t) {
            const uint32_t number = TakeWord(in);
            try {
                if (reason == 0) expander.Terminal(number, depth);
            } catch (const std::bad_alloc&) {
                reason = static_cast<int>(SearchStop::Memory);
            }
        }
        size_t records = 0;
        for (const uint8_t* scan = in; scan < end; ++records) {
            scan += 2 * sizeof(uint32_t);
            const uint32_t length = TakeWord(scan);
            scan += length;
        }
        try {
            m_added.reserve(records);
        } catch (const std::bad_alloc&) {
            reason = static_cast<int>(SearchStop::Memory);
        }
        bool frontierMet = false;
        table.Begin(0);
        while (in < end) {
            const uint32_t level = TakeWord(in);
            const uint32_t terminal = TakeWord(in);
            const uint32_t length = TakeWord(in);
            const uint8_t* const bytes = in;
            in += length;
            if (level == levels && !frontierMet) {
                frontierMet = true;
                frontier = table.Size();
            }
            uint32_t number = kNone;
            if (reason == 0) {
                switch (table.Insert(0, bytes, length, HashState(bytes, length), 0)) {
                case StateTable::Outcome::Known: break;
                case StateTable::Outcome::Full: reason = static_cast<int>(SearchStop::StateLimit); break;
                case StateTable::Outcome::NoMemory: reason = static_cast<int>(SearchStop::Memory); break;
                case StateTable::Outcome::Added:
                    number = table.Added(0);
                    m_added.push_back(number);
                    deepest = std::max(deepest, level);
                    if (level == levels) ++newFrontier;
                    try {
                        if (terminal != 0) expander.Terminal(number, depth + level);
                    } catch (const std::bad_alloc&) {
                        reason = static_cast<int>(SearchStop::Memory);
                    }
                    break;
                }
            }
            size_t at = answers * sizeof(uint32_t);
            PutWord(mine, at, number);
            ++answers;
        }
        table.End(0);
        if (!frontierMet) frontier = table.Size();
    }
    // The answers to rank 0, each rank's where its message was.
    if (root) {
        for (size_t r = 0; r < ranks; ++r) m_counts[r] = 0;
        for (uint64_t k = m_levelStart[1]; k < m_found.size(); ++k) m_counts[m_found[k].m_owner] += sizeof(uint32_t);
        MPI_Gatherv(MPI_IN_PLACE, 0, MPI_BYTE, m_out.data(), m_counts.data(), m_starts.data(), MPI_BYTE, 0, m_comm);
    } else {
        MPI_Gatherv(mine, static_cast<int>(answers * sizeof(uint32_t)), MPI_BYTE, nullptr, nullptr, nullptr, MPI_BYTE, 0,
                    m_comm);
        partner.CountSent(answers * sizeof(uint32_t));
    }

    // Rank 0 counts what the states expanded ahead gave, of those that were
    // new (the others were expanded before), and sends each new state's
    // parent, its rank and number, to its owner.
    if (root) {
        std::vector<size_t> at(m_starts.begin(), m_starts.end());
        const uint64_t frontierEnd = m_levelStart[1];
        for (uint64_t k = frontierEnd; k < m_found.size(); ++k) {
            const uint8_t* in = m_out.data() + at[m_found[k].m_owner];
            m_found[k].m_number = TakeWord(in);
            at[m_found[k].m_owner] += sizeof(uint32_t);
        }
        uint64_t states = 0, arcs = 0;
        for (uint64_t k = 0; k < m_levelStart[levels]; ++k) {
            if (k >= frontierEnd && m_found[k].m_number == kNone) continue;
            ++states;
            arcs += m_found[k].m_arcs;
        }
        expander.Expanded(states, arcs);
        for (size_t t = 0; t + 1 < m_firstAlternative.size(); ++t)
            for (uint32_t a = m_firstAlternative[t]; a < m_firstAlternative[t + 1]; ++a)
                if (m_fired[a] != 0) expander.Fired(t, a - m_firstAlternative[t]);
        std::fill(m_counts.begin(), m_counts.end(), 0);
        for (uint64_t k = frontierEnd; k < m_found.size(); ++k)
            if (m_found[k].m_number != kNone) m_counts[m_found[k].m_owner] += 2 * sizeof(uint32_t);
        int total = 0;
        for (size_t r = 0; r < ranks; ++r) {
            m_starts[r] = total;
            total += m_counts[r];
        }
        partner.CountSent(static_cast<uint64_t>(total - m_counts[0]));
        // No larger than the answers it replaces: a record is larger than two words.
        at.assign(m_starts.begin(), m_starts.end());
        for (uint64_t k = frontierEnd; k < m_found.size(); ++k) {
            const Found& found = m_found[k];
            if (found.m_number == kNone) continue;
            const Found& parent = m_found[found.m_parent];
            PutWord(m_out.data(), at[found.m_owner], parent.m_owner);
            PutWord(m_out.data(), at[found.m_owner], parent.m_number);
        }
    }
    // Over the answers on the others: two words a new state, fewer than
    // its record took.
    const int parents = static_cast<int>(m_added.size() * 2 * sizeof(uint32_t));
    uint8_t* const links = root ? m_out.data() + m_starts[0] : mine;
    MPI_Scatterv(m_out.data(), m_counts.data(), m_starts.data(), MPI_BYTE, root ? MPI_IN_PLACE : links, parents,
                 MPI_BYTE, 0, m_comm);
    try {
        const uint8_t* in = links;
        for (const uint32_t number : m_added) {
            const uint32_t rank = TakeWord(in);
            table.SetParent(number, TakeWord(in));
            partner.SetParentRank(number, static_cast<int>(rank));
        }
    } catch (const std::bad_alloc&) {
        reason = static_cast<int>(SearchStop::Memory);
    }

    uint64_t sums[2] = {newFrontier, table.Size()};
    uint64_t most[2] = {deepest, static_cast<uint64_t>(reason)};
    MPI_Allreduce(MPI_IN_PLACE, sums, 2, MPI_UINT64_T, MPI_SUM, m_comm);
    MPI_Allreduce(MPI_IN_PLACE, most, 2, MPI_UINT64_T, MPI_MAX, m_comm);
    partner.SetStates(sums[1]);
    LevelsAhead ahead;
    ahead.m_levels = levels;
    ahead.m_frontier = frontier;
    ahead.m_found = sums[0];
    ahead.m_deepest = static_cast<uint32_t>(most[0]);
    ahead.m_reason = static_cast<int>(most[1]);
    if (ahead.m_reason == 0 && sums[1] > partner.MaxStates()) ahead.m_reason = static_cast<int>(SearchStop::StateLimit);
    return ahead;
}
