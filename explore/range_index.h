// A step whose token must lie in [e·R, e·R + R) (StepPlan::m_range) finds
// that stretch of its place's ascending runs. A ring of processes, each
// token process·R + local, looks up one range for each token of the step
// before: a search for each would cost more than one walk of the place,
// which gives the first run of every range at once. So the first lookup of
// a (place, R) in a state walks its runs, and the later ones read them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

class RangeIndex {
public:
    // Ranges e below kBuckets are kept: the walk goes at most that far.
    static constexpr uint32_t kBuckets = 64;
    // And only for places of at most kRuns runs, so that the walk costs no
    // more than a few searches would.
    static constexpr uint32_t kRuns = 64;

    // Room for `indexes` pairs of place and R.
    void Reset(size_t indexes) {
        m_first.assign(indexes * (kBuckets + 1), 0);
        m_index.assign(indexes, Index());
    }
    // A new state: every index is to be walked again.
    void Start() { ++m_state; }
    size_t HeldBytes() const {
        return m_first.capacity() * sizeof(uint32_t) + m_index.capacity() * sizeof(Index);
    }

    // Range e of R of the ascending runs value[first, last) of the place
    // index stands for: true with its first run and one past its last, or
    // false when it lies past what the index keeps.
    bool Find(uint32_t index, uint64_t e, uint32_t range, const uint32_t* value, uint32_t first, uint32_t last,
              int64_t& begin, int64_t& end) {
        Index& at = m_index[index];
        uint32_t* const runs = &m_first[size_t{index} * (kBuckets + 1)];
        if (at.m_state != m_state) Walk(at, runs, range, value, first, last);
        if (e < at.m_buckets) {
            begin = runs[e];
            end = runs[e + 1];
            return true;
        }
        if (!at.m_whole) return false;
        begin = end = last;
        return true;
    }

private:
    struct Index {
        uint64_t m_state = 0;    // the state it was walked in
        uint32_t m_buckets = 0;  // ranges kept: m_first holds one more run
        bool m_whole = false;    // the ranges kept reach past the greatest value
    };
    // Once a state: not inlined, so that the search around Find stays small.
    [[gnu::noinline]] void Walk(Index& at, uint32_t* runs, uint32_t range, const uint32_t* value, uint32_t first,
                                uint32_t last) {
        at.m_state = m_state;
        at.m_buckets = 0;
        at.m_whole = false;
        if (last - first > kRuns) return;
        // Ranges up to the one of the greatest value, one past it ending
        // at the last run; past those, every range is empty.
        const uint64_t span = first == last ? 0 : uint64_t{value[last - 1]} / range + 1;
        at.m_buckets = static_cast<uint32_t>(std::min<uint64_t>(span, kBuckets));
        at.m_whole = span <= kBuckets;
        // A run's range is its value / R, by a multiply: for words of
        // 32 bits, the high word of value · (2^64 / R + 1) is exact; R = 1
        // would need 2^64.
        const uint64_t inverse = range == 1 ? 0 : UINT64_MAX / range + 1;
        uint32_t b = 0;
        for (uint32_t r = first; r < last && b <= at.m_buckets; ++r) {
            const uint64_t of = range == 1 ? value[r]
                                           : static_cast<uint64_t>(static_cast<unsigned __int128>(inverse) * value[r] >> 64);
            while (b <= of && b <= at.m_buckets) runs[b++] = r;
        }
        while (b <= at.m_buckets) runs[b++] = last;
    }
    std::vector<uint32_t> m_first;  // per index, per range kept and one more: its first run
    std::vector<Index> m_index;
    uint64_t m_state = 1;
};
