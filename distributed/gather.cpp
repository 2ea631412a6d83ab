// What the ranks found, brought to rank 0, and the paths to the states it
// shows, rebuilt by asking each state's owner for it and its parent in turn.
#include <algorithm>
#include <cstring>

#include "distributed/gather.h"
#include "types/budget_allocator.h"

namespace {

constexpr int kAskTag = 10;     // rank 0 asks for a state: its number
constexpr int kAnswerTag = 11;  // its parent's rank and number, then its bytes
constexpr int kDoneTag = 12;    // no more questions

template <typename T>
void ReduceTo0(MPI_Comm comm, T* data, size_t count, MPI_Datatype type, MPI_Op op) {
    int rank = 0;
    MPI_Comm_rank(comm, &rank);
    const int n = static_cast<int>(count);
    if (rank == 0) MPI_Reduce(MPI_IN_PLACE, data, n, type, op, 0, comm);
    else MPI_Reduce(data, nullptr, n, type, op, 0, comm);
}

// The order of the states shown, as the threaded search has it: the
// deadlocks first, each by depth, then by value.
bool ShownBefore(const ShownState& a, const ShownState& b) {
    if (a.m_accepted != b.m_accepted) return b.m_accepted;
    if (a.m_depth != b.m_depth) return a.m_depth < b.m_depth;
    return a.m_bytes < b.m_bytes;
}

void Put(std::vector<uint8_t>& out, uint32_t word) {
    uint8_t bytes[sizeof word];
    std::memcpy(bytes, &word, sizeof word);
    out.insert(out.end(), bytes, bytes + sizeof word);
}
uint32_t Take(const uint8_t*& in) {
    uint32_t word;
    std::memcpy(&word, in, sizeof word);
    in += sizeof word;
    return word;
}

}  // namespace

void GatherBytes(MPI_Comm comm, const std::vector<uint8_t>& mine, std::vector<uint8_t>& all, std::vector<int>& starts,
                 std::vector<int>& sizes) {
    int rank = 0, ranks = 1;
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &ranks);
    int size = static_cast<int>(mine.size());
    sizes.assign(static_cast<size_t>(ranks), 0);
    starts.assign(static_cast<size_t>(ranks), 0);
    MPI_Gather(&size, 1, MPI_INT, sizes.data(), 1, MPI_INT, 0, comm);
    if (rank == 0) {
        int total = 0;
        for (int r = 0; r < ranks; ++r) {
            starts[static_cast<size_t>(r)] = total;
            total += sizes[static_cast<size_t>(r)];
        }
        all.resize(static_cast<size_t>(total));
    }
    MPI_Gatherv(mine.data(), size, MPI_BYTE, all.data(), sizes.data(), starts.data(), MPI_BYTE, 0, comm);
}

void ReduceResult(MPI_Comm comm, SearchResult& result, size_t show, std::vector<uint64_t>& owners) {
    int rank = 0, ranks = 1;
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &ranks);
    uint64_t sums[] = {result.m_states, result.m_arcs, result.m_terminal, result.m_accepted, result.m_expanded,
                       result.m_storedBytes};
    ReduceTo0(comm, sums, std::size(sums), MPI_UINT64_T, MPI_SUM);
    // A place past its tokens is known only to the ranks that met it; the
    // others, stopped with them, say place 0.
    uint64_t most[] = {result.m_depth, static_cast<uint64_t>(result.m_stop), static_cast<uint64_t>(result.m_shortOf),
                       result.m_fullPlace};
    ReduceTo0(comm, most, std::size(most), MPI_UINT64_T, MPI_MAX);
    ReduceTo0(comm, &result.m_seconds, 1, MPI_DOUBLE, MPI_MAX);
    ReduceTo0(comm, result.m_least.data(), result.m_least.size(), MPI_UINT64_T, MPI_MIN);
    ReduceTo0(comm, result.m_most.data(), result.m_most.size(), MPI_UINT64_T, MPI_MAX);
    ReduceTo0(comm, result.m_leastValue.data(), result.m_leastValue.size(), MPI_INT64_T, MPI_MIN);
    ReduceTo0(comm, result.m_mostValue.data(), result.m_mostValue.size(), MPI_INT64_T, MPI_MAX);
    ReduceTo0(comm, &result.m_leastTotal, 1, MPI_UINT64_T, MPI_MIN);
    ReduceTo0(comm, &result.m_mostTotal, 1, MPI_UINT64_T, MPI_MAX);
    std::vector<uint8_t> fired;
    for (const std::vector<bool>& alternatives : result.m_fired)
        for (bool a : alternatives) fired.push_back(a ? 1 : 0);
    ReduceTo0(comm, fired.data(), fired.size(), MPI_UINT8_T, MPI_MAX);

    // Each rank's states to show, as they come: depth, number, accepted,
    // length, bytes.
    std::vector<uint8_t> mine;
    for (const ShownState& state : result.m_shown) {
        Put(mine, state.m_depth);
        Put(mine, state.m_number);
        Put(mine, state.m_accepted ? 1 : 0);
        Put(mine, static_cast<uint32_t>(state.m_bytes.size()));
        mine.insert(mine.end(), state.m_bytes.begin(), state.m_bytes.end());
    }
    std::vector<uint8_t> all;
    std::vector<int> starts, sizes;
    GatherBytes(comm, mine, all, starts, sizes);
    if (rank != 0) return;

    result.m_states = sums[0];
    result.m_arcs = sums[1];
    result.m_terminal = sums[2];
    result.m_accepted = sums[3];
    result.m_expanded = sums[4];
    result.m_storedBytes = static_cast<size_t>(sums[5]);
    result.m_depth = static_cast<uint32_t>(most[0]);
    result.m_stop = static_cast<SearchStop>(most[1]);
    result.m_shortOf = static_cast<MemoryUser>(most[2]);
    result.m_fullPlace = static_cast<size_t>(most[3]);
    size_t at = 0;
    for (std::vector<bool>& alternatives : result.m_fired)
        for (size_t a = 0; a < alternatives.size(); ++a) alternatives[a] = fired[at++] != 0;

    std::vector<std::pair<ShownState, uint64_t>> shown;
    for (int r = 0; r < ranks; ++r) {
        const uint8_t* in = all.data() + starts[static_cast<size_t>(r)];
        const uint8_t* const end = in + sizes[static_cast<size_t>(r)];
        while (in < end) {
            ShownState state;
            state.m_depth = Take(in);
            const uint32_t number = Take(in);
            state.m_accepted = Take(in) != 0;
            const uint32_t length = Take(in);
            state.m_bytes.assign(in, in + length);
            in += length;
            shown.emplace_back(std::move(state), uint64_t(static_cast<uint32_t>(r)) << 32 | number);
        }
    }
    std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return ShownBefore(a.first, b.first); });
    if (shown.size() > show) shown.resize(show);
    result.m_shown.clear();
    owners.clear();
    for (auto& [state, owner] : shown) {
        state.m_number = static_cast<uint32_t>(owners.size());
        owners.push_back(owner);
        result.m_shown.push_back(std::move(state));
    }
}

namespace {

// A state's parent and bytes, from this rank's table; of a compact table
// (that kept the links) the low 32 bits of its hash in place of the bytes.
void LookUp(const Explorer& explorer, const RankPartner& partner, uint32_t number, uint64_t& parent,
            std::vector<uint8_t>& bytes) {
    const StateTable& table = *explorer.Table();
    if (table.Compact()) {
        bytes.clear();
        Put(bytes, table.HashLow(number));
    } else {
        size_t length = 0;
        const uint8_t* data = table.Get(number, length);
        bytes.assign(data, data + length);
    }
    parent = uint64_t(static_cast<uint32_t>(partner.ParentRank(number))) << 32 | table.Parent(number);
}

}  // namespace

void ServePaths(MPI_Comm comm, const Explorer& explorer, const RankPartner& partner) {
    std::vector<uint8_t> bytes, answer;
    for (;;) {
        MPI_Status status;
        uint32_t number = 0;
        MPI_Recv(&number, 1, MPI_UINT32_T, 0, MPI_ANY_TAG, comm, &status);
        if (status.MPI_TAG == kDoneTag) return;
        uint64_t parent = 0;
        LookUp(explorer, partner, number, parent, bytes);
        answer.clear();
        Put(answer, static_cast<uint32_t>(parent >> 32));
        Put(answer, static_cast<uint32_t>(parent));
        answer.insert(answer.end(), bytes.begin(), bytes.end());
        MPI_Send(answer.data(), static_cast<int>(answer.size()), MPI_BYTE, 0, kAnswerTag, comm);
    }
}

PathAsker::~PathAsker() {
    int ranks = 1;
    MPI_Comm_size(m_comm, &ranks);
    const uint32_t none = 0;
    for (int r = 1; r < ranks; ++r) MPI_Send(&none, 1, MPI_UINT32_T, r, kDoneTag, m_comm);
}

void PathAsker::Write(uint64_t owner, const std::function<void(const std::string& line)>& line) {
    // The states from the target back to the first, each from its owner;
    // held one after another, charged to the budget.
    std::vector<uint8_t, BudgetAllocator<uint8_t>> chain;
    std::vector<size_t, BudgetAllocator<size_t>> ends;
    std::vector<uint8_t> bytes, answer;
    for (;;) {
        const int rank = static_cast<int>(owner >> 32);
        const uint32_t number = static_cast<uint32_t>(owner);
        uint64_t parent = 0;
        if (rank == 0) {
            LookUp(m_explorer, m_partner, number, parent, bytes);
        } else {
            MPI_Send(&number, 1, MPI_UINT32_T, rank, kAskTag, m_comm);
            MPI_Status status;
            MPI_Probe(rank, kAnswerTag, m_comm, &status);
            int size = 0;
            MPI_Get_count(&status, MPI_BYTE, &size);
            answer.resize(static_cast<size_t>(size));
            MPI_Recv(answer.data(), size, MPI_BYTE, rank, kAnswerTag, m_comm, MPI_STATUS_IGNORE);
            const uint8_t* in = answer.data();
            const uint32_t parentRank = Take(in);
            parent = uint64_t{parentRank} << 32 | Take(in);
            bytes.assign(in, static_cast<const uint8_t*>(answer.data() + answer.size()));
        }
        chain.insert(chain.end(), bytes.begin(), bytes.end());
        ends.push_back(chain.size());
        // Only the first state is its own parent.
        if (parent == owner) break;
        owner = parent;
    }
    // Forward from the first state: each step the first mode, in the
    // search's order, that reaches the next state on the chain (state j
    // ends at ends[j], the target being state 0).
    auto start = [&ends](size_t j) { return j == 0 ? size_t{0} : ends[j - 1]; };
    if (m_explorer.Table()->Compact()) {
        // The states are not kept, only their hashes' low bits: the step is
        // the first mode whose successor has the next one's, as the
        // explorer follows a compact path.
        std::vector<uint8_t, BudgetAllocator<uint8_t>> state(m_explorer.Initial().begin(), m_explorer.Initial().end());
        std::vector<uint8_t, BudgetAllocator<uint8_t>> next;
        for (size_t j = ends.size() - 1; j > 0; --j) {
            const uint8_t* in = chain.data() + start(j - 1);
            const uint32_t want = Take(in);
            std::string step;
            // No successor has the hash: the path cannot be followed on.
            if (!m_explorer.StepByHash(state.data(), state.size(), want, next, &step)) break;
            line(step);
            state.swap(next);
        }
        return;
    }
    for (size_t j = ends.size() - 1; j > 0; --j) {
        const uint8_t* const child = chain.data() + start(j - 1);
        const size_t childLength = ends[j - 1] - start(j - 1);
        m_explorer.EachModeOf(chain.data() + start(j), ends[j] - start(j), [&](const FiredMode& mode) {
            if (mode.m_length != childLength || std::memcmp(mode.m_bytes, child, childLength) != 0) return true;
            line(mode.Line());
            return false;
        });
    }
}
