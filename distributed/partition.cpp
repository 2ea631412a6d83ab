#include "distributed/partition.h"

#include <algorithm>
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
    : m_comm(comm), m_maxStates(maxStates), m_sendEarly(workers == 1 || callsFromThreads),
      m_batches(workers), m_sending(workers) {
    MPI_Comm_rank(comm, &m_rank);
    MPI_Comm_size(comm, &m_ranks);
    for (auto& batches : m_batches) batches.resize(static_cast<size_t>(m_ranks));
    MPI_Type_contiguous(3, MPI_UINT64_T, &m_sumsType);
    MPI_Type_commit(&m_sumsType);
    MPI_Op_create(SumLevels, 1, &m_sumsOp);
}

RankPartner::~RankPartner() {
    for (auto& sends : m_sending) Finished(sends, true);
    MPI_Op_free(&m_sumsOp);
    MPI_Type_free(&m_sumsType);
}

void RankPartner::Finished(std::vector<InFlight>& sends, bool wait) {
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
        }
    }
    sends.resize(kept);
}

void RankPartner::Send(size_t worker, int to, int tag) {
    std::vector<InFlight>& sends = m_sending[worker];
    Finished(sends, false);
    Bytes& batch = m_batches[worker][static_cast<size_t>(to)];
    sends.push_back(InFlight{std::move(batch), MPI_REQUEST_NULL});
    batch = Bytes();
    InFlight& sent = sends.back();
    m_bytesSent += sent.m_bytes.size();
    MPI_Isend(sent.m_bytes.data(), static_cast<int>(sent.m_bytes.size()), MPI_BYTE, to, tag, m_comm,
              &sent.m_request);
}

bool RankPartner::Keep(size_t worker, const uint8_t* bytes, size_t length, uint64_t hash, uint32_t from) {
    const int owner = OwnerOf(hash, m_ranks);
    if (owner == m_rank) return true;
    Bytes& batch = m_batches[worker][static_cast<size_t>(owner)];
    const size_t at = batch.size();
    batch.resize(at + kRecordHead + length);
    const uint32_t head[2] = {from, static_cast<uint32_t>(length)};
    std::memcpy(batch.data() + at, head, kRecordHead);
    if (length != 0) std::memcpy(batch.data() + at + kRecordHead, bytes, length);
    if (batch.size() >= kBatchBytes && m_sendEarly) Send(worker, owner, kStatesTag);
    return false;
}

void RankPartner::Insert(StateTable& table, int from, const uint8_t* data, size_t size) {
    for (size_t at = 0; at + kRecordHead <= size && m_reason == 0;) {
        uint32_t head[2];
        std::memcpy(head, data + at, kRecordHead);
        const uint8_t* bytes = data + at + kRecordHead;
        at += kRecordHead + head[1];
        switch (table.Insert(0, bytes, head[1], HashState(bytes, head[1]), head[0])) {
        case StateTable::Outcome::Known: break;
        case StateTable::Outcome::Full: m_reason = static_cast<int>(SearchStop::StateLimit); break;
        case StateTable::Outcome::NoMemory: m_reason = static_cast<int>(SearchStop::Memory); break;
        case StateTable::Outcome::Added: {
            const uint32_t number = table.Added(0);
            if (m_parentRank.size() <= number) m_parentRank.resize(size_t{number} + 1, static_cast<uint16_t>(m_rank));
            m_parentRank[number] = static_cast<uint16_t>(from);
            break;
        }
        }
    }
}

uint64_t RankPartner::EndLevel(StateTable& table, uint64_t begin, int& reason) {
    // The rest of every batch, each worker's to a rank before the last
    // message to it, which MPI delivers after them.
    for (int to = 0; to < m_ranks; ++to) {
        if (to == m_rank) continue;
        for (size_t w = 0; w < m_batches.size(); ++w)
            if (!m_batches[w][static_cast<size_t>(to)].empty()) Send(w, to, kStatesTag);
        Send(0, to, kLastTag);
    }
    table.Begin(0);
    for (int ends = 0; ends < m_ranks - 1;) {
        MPI_Status status;
        MPI_Probe(MPI_ANY_SOURCE, MPI_ANY_TAG, m_comm, &status);
        int size = 0;
        MPI_Get_count(&status, MPI_BYTE, &size);
        try {
            if (m_received.size() < static_cast<size_t>(size)) m_received.resize(static_cast<size_t>(size));
            MPI_Recv(m_received.data(), size, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG, m_comm, MPI_STATUS_IGNORE);
            Insert(table, status.MPI_SOURCE, m_received.data(), static_cast<size_t>(size));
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
        if (status.MPI_TAG == kLastTag) ++ends;
    }
    table.End(0);
    for (auto& sends : m_sending) Finished(sends, true);
    try {
        if (m_parentRank.size() < table.Size()) m_parentRank.resize(table.Size(), static_cast<uint16_t>(m_rank));
    } catch (const std::bad_alloc&) {
        m_reason = static_cast<int>(SearchStop::Memory);
    }

    if (reason == 0) reason = m_reason;
    LevelSums sums{table.Size() - begin, table.Size(), static_cast<uint64_t>(reason)};
    LevelSums all{};
    MPI_Allreduce(&sums, &all, 1, m_sumsType, m_sumsOp, m_comm);
    reason = static_cast<int>(all.m_reason);
    // The limit is of all the states: the search stops at the end of the
    // level that passed it.
    if (reason == 0 && all.m_states > m_maxStates) reason = static_cast<int>(SearchStop::StateLimit);
    return all.m_found;
}
