// The values whose candidates led nowhere at each step of a search. Another
// candidate of such a value leaves the same multiset of free tokens to the
// steps after it, so it would fail the same way and is passed over. Kept for
// scalar tokens, which are filed by their one word; of other tokens (records,
// arrays) the last few distinct ones are kept and compared by value, which
// takes the search past places whose few values come interleaved.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/value_index.h"

// Each search has its stamps; the table is shared, since one search runs at a
// time and a search needs none of the entries of the searches before it.
// The last step keeps no values: a candidate there costs one guard, less
// than keeping and looking up its value, so it is compared with the last
// failed candidate only.
class FailedValues {
public:
    // What Resize takes per step (the shared table aside).
    static constexpr size_t BytesPerStep();
    void Resize(size_t steps) {
        m_stamp.assign(steps, 0);
        m_count.assign(steps, 0);
        m_tokens.assign(steps, {});
        m_tokenCount.assign(steps, 0);
    }
    bool Keeps(size_t k) const { return k + 1 < m_stamp.size(); }
    // Step k starts afresh: what it had is forgotten.
    void Restart(size_t k) {
        m_stamp[k] = ++Shared().m_clock;
        m_count[k] = 0;
        m_tokenCount[k] = 0;
    }
    bool Contains(size_t k, uint32_t value) const {
        const Table& shared = Shared();
        if (m_count[k] == 0) return false;
        const uint64_t stamp = m_stamp[k];
        for (size_t i = Slot(stamp, value);; i = (i + 1) & (shared.m_entries.size() - 1)) {
            const Entry& entry = shared.m_entries[i];
            if (entry.m_stamp == 0) return false;
            if (entry.m_stamp == stamp && entry.m_value == value) return true;
        }
    }
    // For tokens without a word: equal to one kept at step k.
    bool ContainsToken(size_t k, const Token& token) const {
        const uint32_t kept = std::min<uint32_t>(m_tokenCount[k], kKeptTokens);
        for (uint32_t i = 0; i < kept; ++i)
            if (token.Equals(*m_tokens[k][i])) return true;
        return false;
    }
    void AddToken(size_t k, const Token* token) {
        if (!Keeps(k)) return;
        m_tokens[k][m_tokenCount[k]++ % kKeptTokens] = token;
    }
    void Add(size_t k, uint32_t value) {
        if (!Keeps(k)) return;
        ++m_count[k];
        Table& shared = Shared();
        if (2 * (shared.m_used + 1) > shared.m_entries.size()) Rebuild();
        Put({m_stamp[k], static_cast<uint32_t>(k), value});
        ++shared.m_used;
    }

private:
    struct Entry {
        uint64_t m_stamp = 0;  // 0: empty
        uint32_t m_step = 0;
        uint32_t m_value = 0;
    };

    struct Table {
        std::vector<Entry> m_entries;  // open addressing, a power of two in size
        std::vector<Entry> m_live;     // scratch of Rebuild, kept so it allocates once
        size_t m_used = 0;             // entries in the table
        uint64_t m_clock = 0;          // the last stamp given
    };
    static Table& Shared() {
        static thread_local Table table;  // per thread, as g_tokens is
        return table;
    }

    static size_t Slot(uint64_t stamp, uint32_t value) {
        const uint64_t h = (stamp * 0x9E3779B97F4A7C15ull) ^ (value * 0xC2B2AE3D27D4EB4Full);
        return static_cast<size_t>(h ^ (h >> 29)) & (Shared().m_entries.size() - 1);
    }
    static void Put(const Entry& entry) {
        std::vector<Entry>& entries = Shared().m_entries;
        size_t i = Slot(entry.m_stamp, entry.m_value);
        while (entries[i].m_stamp != 0) i = (i + 1) & (entries.size() - 1);
        entries[i] = entry;
    }
    // Keeps the entries of this search's steps as they are now, drops the
    // rest, and makes room for as many again as are kept.
    void Rebuild() const {
        Table& shared = Shared();
        shared.m_live.clear();
        for (const Entry& entry : shared.m_entries)
            if (entry.m_stamp != 0 && entry.m_step < m_stamp.size() && m_stamp[entry.m_step] == entry.m_stamp)
                shared.m_live.push_back(entry);
        size_t size = 16;
        while (size < 4 * (shared.m_live.size() + 1)) size *= 2;
        shared.m_entries.assign(size, Entry());
        for (const Entry& entry : shared.m_live) Put(entry);
        shared.m_used = shared.m_live.size();
    }

    std::vector<uint64_t> m_stamp;  // per step: the stamp of its current start
    std::vector<uint32_t> m_count;  // per step: values kept since then
    // Enough for the few values that repeat, few enough that comparing a
    // token that repeats none costs little.
    static constexpr uint32_t kKeptTokens = 4;
    std::vector<std::array<const Token*, kKeptTokens>> m_tokens;  // per step, the last ones, round
    std::vector<uint32_t> m_tokenCount;                          // per step: tokens kept since its start
};

constexpr size_t FailedValues::BytesPerStep() {
    return sizeof(uint64_t) + 2 * sizeof(uint32_t) + sizeof(std::array<const Token*, kKeptTokens>);
}

// Whether a candidate of step k is equal to one that led nowhere there;
// `failed` is the last such candidate, or null when there was none.
inline bool FailedBefore(const FailedValues& values, size_t k, const Token* failed, const Token* token) {
    if (failed == nullptr) return false;
    uint32_t value = 0;
    if (!IndexedValue(token, value)) return values.Keeps(k) ? values.ContainsToken(k, *token) : token->Equals(*failed);
    if (values.Keeps(k)) return values.Contains(k, value);
    uint32_t last = 0;
    return IndexedValue(failed, last) && last == value;
}

// Notes that `token` led nowhere at step k.
inline void NoteFailed(FailedValues& values, size_t k, const Token*& failed, const Token* token) {
    failed = token;
    uint32_t value = 0;
    if (IndexedValue(token, value))
        values.Add(k, value);
    else
        values.AddToken(k, token);
}
