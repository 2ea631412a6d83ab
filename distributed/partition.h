// The states of a search shared out among the ranks of an MPI job: each rank
// owns the states whose hash maps to it, keeps them in its own StateTable,
// and sends the successors another rank owns to that rank in batches.
#pragma once

#include <mpi.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "distributed/answers.h"
#include "distributed/lookahead.h"
#include "distributed/sent_filter.h"
#include "explore/search.h"
#include "types/budget_allocator.h"

// Ranks are kept as 16 bits beside each state (its parent's rank).
constexpr int kMostRanks = 65535;

// The rank that owns a state of this hash. The table takes the hash's high
// bits for the slot and its low 16 bits for the tag: the owner comes from all
// of them mixed (splitmix64's finalizer), so that neither is the same for
// every state of a rank and each rank's table stays evenly filled.
inline int OwnerOf(uint64_t hash, int ranks) {
    uint64_t z = hash;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The high word of the product, not the remainder: a division for
    // every successor cost more than its copy into a batch.
    return static_cast<int>((static_cast<__uint128_t>(z) * static_cast<uint64_t>(ranks)) >> 64);
}

// A rank's side of the search: the batches to the other ranks, and the
// rank of each of its states' parents (the table keeps the parent's number
// on that rank), for the paths.
class RankPartner final : public SearchPartner {
public:
    // A batch goes to its rank once it holds this many bytes: large enough
    // that a message's fixed cost is small beside its states, small enough
    // that a rank holds little for each of the others. Each batch is also
    // sent at the end of the level.
    static constexpr size_t kBatchBytes = size_t{64} << 10;

    // `workers` expand states at once; with more than one, batches wait for
    // the end of the level unless MPI takes calls from every thread.
    RankPartner(MPI_Comm comm, size_t workers, uint64_t maxStates, bool callsFromThreads);
    ~RankPartner() override;

    bool Owns(uint64_t hash) const override { return OwnerOf(hash, m_ranks) == m_rank; }
    bool Keep(size_t worker, const uint8_t* bytes, size_t length, uint64_t hash, uint32_t from) override;
    uint64_t EndLevel(StateTable& table, uint64_t begin, int& reason) override;
    void Poll(StateTable& table, size_t worker) override;
    // Worker 0 takes in what comes, when it sends its own batches as they fill.
    bool Polls(size_t worker) const override { return worker == 0 && m_sendEarly && m_ranks > 1; }
    bool OwnsAll() const override { return m_ranks == 1; }
    void AgreeAnswers(std::vector<uint8_t>& answered) override { AgreeOnAnswers(m_comm, answered); }
    // Narrow levels are looked ahead of with `ahead` (null: never), which
    // outlives the search.
    void SetLookahead(LevelLookahead* ahead) { m_ahead = ahead; }
    // Each worker remembers the states it sent in `bytes` (0: none, for
    // the tests), at most its share of SentFilter::kRankBytes; before the
    // search.
    void SetSentFilter(size_t bytes) {
        for (Outbox& box : m_out) box.m_sent.SetRoom(std::min(bytes, SentFilter::kRankBytes / m_out.size()));
    }
    bool LooksAhead(uint64_t found) const override {
        return m_ahead != nullptr && m_ahead->Wanted(found, m_states, m_maxStates);
    }
    LevelsAhead LookAhead(StateTable& table, uint64_t begin, uint32_t depth, LevelExpander& expander) override {
        return m_ahead->Run(table, begin, depth, expander, *this);
    }
    // A state's parent is rank `rank`'s. May throw std::bad_alloc.
    void SetParentRank(uint32_t number, int rank);
    // All the ranks' states at the last level's end, and the most the search takes.
    uint64_t States() const { return m_states; }
    void SetStates(uint64_t states) { m_states = states; }
    uint64_t MaxStates() const { return m_maxStates; }

    // After the search: the rank of a state's parent.
    int ParentRank(uint32_t number) const {
        return number < m_parentRank.size() ? m_parentRank[number] : m_rank;
    }
    int Rank() const { return m_rank; }
    int Ranks() const { return m_ranks; }
    // The time spent at the levels' ends waiting for the others' last
    // batches and in the reduction (not inserting what came): the others'
    // lag, for the figures.
    double WaitSeconds() const { return m_waitSeconds; }
    uint64_t BytesSent() const { return m_bytesSent.load(std::memory_order_relaxed); }
    void CountSent(uint64_t bytes) { m_bytesSent.fetch_add(bytes, std::memory_order_relaxed); }
    // What the parents' ranks take, and the most the batches (being
    // filled, in flight and kept for reuse) ever took.
    size_t ParentBytes() const { return m_parentRank.capacity() * sizeof(uint16_t); }
    size_t PeakBatchBytes() const;

private:
    using Bytes = std::vector<uint8_t, BudgetAllocator<uint8_t>>;
    struct InFlight {
        Bytes m_bytes;
        MPI_Request m_request;
    };
    // A worker's batches, one per rank, the sends not known to be done, and
    // the buffers of those done, for the next batches.
    struct Outbox {
        std::vector<Bytes> m_batches;
        std::vector<InFlight> m_sending;
        std::vector<Bytes> m_spare;
        size_t m_peak = 0;  // the most all of them held at once
        SentFilter m_sent;  // the states sent, not sent again
    };
    void Send(size_t worker, int to, int tag);
    // Copies a state into worker `worker`'s batch to `owner`, sent once full.
    void Put(size_t worker, int owner, uint32_t from, const uint8_t* bytes, size_t length);
    // Puts the states the workers' sent filters hold back.
    void Drain();
    // Receives the message `status` probed and inserts its states as worker `worker`.
    void Take(StateTable& table, size_t worker, const MPI_Status& status);
    void Insert(StateTable& table, size_t worker, int from, const uint8_t* data, size_t size);
    // Forgets the sends that are done, or waits for all of them.
    void Finished(Outbox& box, bool wait);

    MPI_Comm m_comm;
    int m_rank = 0;
    int m_ranks = 1;
    uint64_t m_maxStates;
    bool m_sendEarly;  // a full batch is sent from its worker's thread
    std::vector<Outbox> m_out;  // per worker
    Bytes m_received;
    std::vector<uint16_t, BudgetAllocator<uint16_t>> m_parentRank;  // per state; this rank's past the end
    int m_ends = 0;    // the ranks whose last message of the level came
    int m_reason = 0;  // a stop met while inserting what came
    MPI_Datatype m_sumsType;  // for the one reduction at each level's end
    MPI_Op m_sumsOp;
    std::atomic<uint64_t> m_bytesSent{0};
    double m_waitSeconds = 0;
    LevelLookahead* m_ahead = nullptr;
    uint64_t m_states = 0;  // States()
};
