#include "distributed/partition.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "explore/state.h"

namespace {

// A batch of states in the middle of a level, and the last one of a level
// (perhaps empty), after which its sender sends no more until the next.
constexpr int kStatesTag = 1;
constexpr int kLastTag = 2;

// A state in a batch: its parent's number on the sender, its length, its bytes.
constexpr size_t kRecordHead = 2 * sizeof(uint32_t);

// The level's end, reduced over the ranks in one call: the new states and
// the states in all, summed, and the greatest stop.
struct LevelSums {
    uint64_t m_found;
    uint64_t m_states;
    uint64_t m_reason;
};

void SumLevels(void* in, void* inout, int* count, MPI_Datatype*) {
    const auto* a = static_cast<const LevelSums*>(in);
    auto* b = static_cast<LevelSums*>(inout);
    for (int i = 0; i < *count; ++i) {
        b[i].m_found += a[i].m_found;
        b[i].m_states += a[i].m_states;
        b[i].m_reason = std::max(b[i].m_reason, a[i].m_reason);
    }
}

}  // namespace

RankPartner::RankPartner(MPI_Comm comm, size_t workers, uint64_t maxStates, bool callsFromThreads)
    : m_comm(comm), m_maxStates(maxStates), m_sendEarly(workers == 1 || callsFromThreads), m_out(workers) {
    MPI_Comm_rank(comm, &m_rank);
    MPI_Comm_size(comm, &m_ranks);
    for (Outbox& box : m_out) box.m_batches.resize(static_cast<size_t>(m_ranks));
    MPI_Type_contiguous(3, MPI_UINT64_T, &m_sumsType);
    MPI_Type_commit(&m_sumsType);
    MPI_Op_create(SumLevels, 1, &m_sumsOp);
}

RankPartner::~RankPartner() {
    for (Outbox& box : m_out) Finished(box, true);
    MPI_Op_free(&m_sumsOp);
    MPI_Type_free(&m_sumsType);
}

size_t RankPartner::PeakBatchBytes() const {
    size_t bytes = 0;
    for (const Outbox& box : m_out) bytes += box.m_peak;
    return bytes;
}

void RankPartner::Finished(Outbox& box, bool wait) {
    std::vector<InFlight>& sends = box.m_sending;
    size_t kept = 0;
    for (size_t i = 0; i < sends.size(); ++i) {
        int done = 0;
        if (wait) {
            MPI_Wait(&sends[i].m_request, MPI_STATUS_IGNORE);
            done = 1;
        } else {
            MPI_Test(&sends[i].m_request, &done, MPI_STATUS_IGNORE);
        }
        if (done == 0) {
            if (kept != i) sends[kept] = std::move(sends[i]);
            ++kept;
        } else if (box.m_spare.size() < static_cast<size_t>(m_ranks)) {
            // Its room serves the next batch, to whichever rank.
            sends[i].m_bytes.clear();
            box.m_spare.push_back(std::move(sends[i].m_bytes));
        }
    }
    sends.resize(kept);
}

void RankPartner::Send(size_t worker, int to, int tag) {
    Outbox& box = m_out[worker];
    Finished(box, false);
    Bytes& batch = box.m_batches[static_cast<size_t>(to)];
    box.m_sending.push_back(InFlight{std::move(batch), MPI_REQUEST_NULL});
    batch = Bytes();
    if (!box.m_spare.empty()) {
        batch = std::move(box.m_spare.back());
        box.m_spare.pop_back();
    }
    InFlight& sent = box.m_sending.back();
    m_bytesSent.fetch_add(sent.m_bytes.size(), std::memory_order_relaxed);
    MPI_Isend(sent.m_bytes.data(), static_cast<int>(sent.m_bytes.size()), MPI_BYTE, to, tag, m_comm,
              &sent.m_request);
    // What the worker's batches hold now, for the figures: at a send they are fullest.
    size_t held = 0;
    for (const Bytes& bytes : box.m_batches) held += bytes.capacity();
    for (const InFlight& flight : box.m_sending) held += flight.m_bytes.capacity();
    for (const Bytes& bytes : box.m_spare) held += bytes.capacity();
    box.m_peak = std::max(box.m_peak, held);
}

bool RankPartner::Keep(size_t worker, const uint8_t* bytes, size_t length, uint64_t hash, uint32_t from) {
    const int owner = OwnerOf(hash, m_ranks);
    if (owner == m_rank) return true;
    // Not sent again once sent: its owner has it by this level's end. A
    // copy into a batch that passes the budget stops the search, so one
    // remembered but not sent is never relied on.
    m_out[worker].m_sent.Offer(bytes, length, hash, static_cast<uint32_t>(owner), from,
                               [&](uint32_t to, uint32_t parent, const uint8_t* state, size_t size) {
                                   Put(worker, static_cast<int>(to), parent, state, size);
                               });
    return false;
}

void RankPartner::Put(size_t worker, int owner, uint32_t from, const uint8_t* bytes, size_t length) {
    Outbox& box = m_out[worker];
    Bytes& batch = box.m_batches[static_cast<size_t>(owner)];
    const size_t at = batch.size();
    // A batch's room is taken once, not grown a state at a time.
    if (batch.capacity() == 0) batch.reserve(kBatchBytes + kRecordHead + length);
    batch.resize(at + kRecordHead + length);
    const uint32_t head[2] = {from, static_cast<uint32_t>(length)};
    std::memcpy(batch.data() + at, head, kRecordHead);
    if (length != 0) std::memcpy(batch.data() + at + kRecordHead, bytes, length);
    if (batch.size() >= kBatchBytes && m_sendEarly) Send(worker, owner, kStatesTag);
}

void RankPartner::Drain() {
    for (size_t w = 0; w < m_out.size(); ++w)
        m_out[w].m_sent.Drain([&](uint32_t to, uint32_t parent, const uint8_t* state, size_t size) {
            Put(w, static_cast<int>(to), parent, state, size);
        });
}

void RankPartner::Insert(StateTable& table, size_t worker, int from, const uint8_t* data, size_t size) {
    // A pipeline: a state is hashed and its table line asked for kAhead
    // states before it is inserted, and the records that line names asked
    // for half-way, as the workers do with their successors: one at a time,
    // each insert would wait for both.
    constexpr size_t kAhead = 16;
    constexpr size_t kRecordsAhead = kAhead / 2;
    struct Record {
        const uint8_t* m_bytes;
        uint32_t m_parent;
        uint32_t m_length;
        uint64_t m_hash;
    };
    Record ring[kAhead];
    size_t parsed = 0;  // records read so far
    size_t at = 0;
    for (size_t next = 0; m_reason == 0; ++next) {
        if (at + kRecordHead <= size) {
            uint32_t head[2];
            std::memcpy(head, data + at, kRecordHead);
            Record& record = ring[parsed % kAhead];
            record.m_bytes = data + at + kRecordHead;
            record.m_parent = head[0];
            record.m_length = head[1];
            at += kRecordHead + head[1];
            record.m_hash = HashState(record.m_bytes, record.m_length);
            table.Prefetch(record.m_hash);
            ++parsed;
        }
        if (next + kRecordsAhead >= kAhead && next + kRecordsAhead - kAhead < parsed)
            table.PrefetchRecords(ring[(next + kRecordsAhead - kAhead) % kAhead].m_hash);
        if (next < kAhead - 1) continue;
        const size_t i = next - (kAhead - 1);
        if (i >= parsed) break;
        const Record& record = ring[i % kAhead];
        switch (table.Insert(worker, record.m_bytes, record.m_length, record.m_hash, record.m_parent)) {
        case StateTable::Outcome::Known: break;
        case StateTable::Outcome::Full: m_reason = static_cast<int>(SearchStop::StateLimit); break;
        case StateTable::Outcome::NoMemory: m_reason = static_cast<int>(SearchStop::Memory); break;
        case StateTable::Outcome::Added: {
            // Only the states of another's parent have an entry; past
            // the last of them, every parent is this rank's.
            const uint32_t number = table.Added(worker);
            if (m_parentRank.capacity() <= number) m_parentRank.reserve(size_t{number} + number / 8 + 1024);
            if (m_parentRank.size() <= number) m_parentRank.resize(size_t{number} + 1, static_cast<uint16_t>(m_rank));
            m_parentRank[number] = static_cast<uint16_t>(from);
            break;
        }
        }
    }
}

void RankPartner::Take(StateTable& table, size_t worker, const MPI_Status& status) {
    int size = 0;
    MPI_Get_count(&status, MPI_BYTE, &size);
    try {
        if (m_received.size() < static_cast<size_t>(size)) m_received.resize(static_cast<size_t>(size));
        MPI_Recv(m_received.data(), size, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG, m_comm, MPI_STATUS_IGNORE);
        Insert(table, worker, status.MPI_SOURCE, m_received.data(), static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        // Past the budget: the message is taken all the same, for its
        // sender, and its states dropped, the search stopping at this
        // level's end.
        m_reason = static_cast<int>(SearchStop::Memory);
        if (m_received.size() < static_cast<size_t>(size)) {
            std::vector<uint8_t> dropped(static_cast<size_t>(size));
            MPI_Recv(dropped.data(), size, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG, m_comm, MPI_STATUS_IGNORE);
        }
    }
    if (status.MPI_TAG == kLastTag) ++m_ends;
}

void RankPartner::Poll(StateTable& table, size_t worker) {
    Finished(m_out[worker], false);
    // Only what has come: the worker has states to expand.
    for (;;) {
        int come = 0;
        MPI_Status status;
        MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, m_comm, &come, &status);
        if (come == 0) break;
        table.Begin(worker);
        Take(table, worker, status);
        table.End(worker);
    }
}

uint64_t RankPartner::EndLevel(StateTable& table, uint64_t begin, int& reason) {
    // The rest of every batch, each worker's to a rank before worker 0's,
    // sent as the last message to it (perhaps empty), which MPI delivers
    // after them; first the states still waiting for the sent filter.
    try {
        Drain();
    } catch (const std::bad_alloc&) {
        // Those left out are not met: the search stops at this level's end.
        if (reason == 0) reason = static_cast<int>(SearchStop::Memory);
    }
    for (int to = 0; to < m_ranks; ++to) {
        if (to == m_rank) continue;
        for (size_t w = 1; w < m_out.size(); ++w)
            if (!m_out[w].m_batches[static_cast<size_t>(to)].empty()) Send(w, to, kStatesTag);
        Send(0, to, kLastTag);
    }
    // Nothing else to do: waiting for the rest is right. What is waited
    // for is the others' lag, not the inserting of what came.
    using Clock = std::chrono::steady_clock;
    Clock::duration waited{};
    table.Begin(0);
    while (m_ends < m_ranks - 1) {
        MPI_Status status;
        const auto asked = Clock::now();
        MPI_Probe(MPI_ANY_SOURCE, MPI_ANY_TAG, m_comm, &status);
        waited += Clock::now() - asked;
        Take(table, 0, status);
    }
    table.End(0);
    m_ends = 0;
    const auto reduced = Clock::now();
    for (Outbox& box : m_out) Finished(box, true);

    if (reason == 0) reason = m_reason;
    LevelSums sums{table.Size() - begin, table.Size(), static_cast<uint64_t>(reason)};
    LevelSums all{};
    MPI_Allreduce(&sums, &all, 1, m_sumsType, m_sumsOp, m_comm);
    reason = static_cast<int>(all.m_reason);
    m_waitSeconds += std::chrono::duration<double>(waited + (Clock::now() - reduced)).count();
    m_states = all.m_states;
    // The limit is of all the states: the search stops at the end of the
    // level that passed it.
    if (reason == 0 && all.m_states > m_maxStates) reason = static_cast<int>(SearchStop::StateLimit);
    return all.m_found;
}

void RankPartner::SetParentRank(uint32_t number, int rank) {
    // Past the last entry every parent is this rank's.
    if (rank == m_rank && number >= m_parentRank.size()) return;
    if (m_parentRank.capacity() <= number) m_parentRank.reserve(size_t{number} + number / 8 + 1024);
    if (m_parentRank.size() <= number) m_parentRank.resize(size_t{number} + 1, static_cast<uint16_t>(m_rank));
    m_parentRank[number] = static_cast<uint16_t>(rank);
}
