// The end of a search over the ranks of an MPI job: the result brought to
// rank 0, and the paths to the states it shows.
#pragma once

#include <mpi.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "distributed/partition.h"
#include "explore/search.h"

// Each rank's bytes, one after another on rank 0 in `all`, rank r's from
// starts[r], sizes[r] of them (on rank 0 only).
void GatherBytes(MPI_Comm comm, const std::vector<uint8_t>& mine, std::vector<uint8_t>& all, std::vector<int>& starts,
                 std::vector<int>& sizes);

// What every rank found, on rank 0: the counts summed, the bounds and the
// transitions that fired merged, the first `show` terminal states of all the
// ranks, each ShownState::m_number an index into `owners`, which holds the
// state's (rank << 32 | number). The others' result is left as it was.
void ReduceResult(MPI_Comm comm, SearchResult& result, size_t show, std::vector<uint64_t>& owners);

// On every rank but 0, after ReduceResult: answers rank 0's questions for
// states and their parents until it has no more (PathAsker's end).
void ServePaths(MPI_Comm comm, const Explorer& explorer, const RankPartner& partner);

// On rank 0: the firing lines of the path to a state, found by asking its
// owner for it and its parent, that parent's owner in turn, and so on to the
// first state; then fired forward here. Its end lets the others go.
class PathAsker {
public:
    PathAsker(MPI_Comm comm, Explorer& explorer, const RankPartner& partner)
        : m_comm(comm), m_explorer(explorer), m_partner(partner) {}
    ~PathAsker();
    PathAsker(const PathAsker&) = delete;
    PathAsker& operator=(const PathAsker&) = delete;
    void Write(uint64_t owner, const std::function<void(const std::string& line)>& line);

private:
    MPI_Comm m_comm;
    Explorer& m_explorer;
    const RankPartner& m_partner;
};
