// Output code that reads two words bound by steps (a token passed on and one
// made from two taken) gives the same tokens for the same two words, as code
// of one word does (ScalarSuccessors' one-word memo). Words of such nets run
// past what a table of every pair could hold cheaply, so each program has a
// direct-mapped table: an entry keeps the pair of words that last fell on it,
// as its tag, and their sorted tokens when there are at most Adds of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

template <size_t Adds>
class PairOutputMemo {
public:
    struct Entry {
        uint32_t m_words[2] = {0, 0};
        uint32_t m_adds = kUnknown;  // kUnknown until the entry holds a pair
        uint64_t m_add[Adds] = {};
    };
    static constexpr uint32_t kUnknown = UINT32_MAX;
    // Entries per program: a power of two, room for the two thousand pairs
    // a ring of a dozen processes of a dozen values each meets, with few
    // collisions, at 192 KiB per program when Adds is 4.
    static constexpr uint32_t kEntryBits = 12;
    static constexpr uint32_t kEntries = uint32_t{1} << kEntryBits;

    void Reset(size_t programs) { m_entries.assign(programs * kEntries, Entry()); }
    size_t HeldBytes() const { return m_entries.capacity() * sizeof(Entry); }

    // The entry of the two words: it holds them when m_adds is not
    // kUnknown and m_words are the two; otherwise it is the one to fill.
    Entry& Find(uint32_t program, uint32_t w0, uint32_t w1) {
        // A multiplicative hash of both words: its high bits depend on all of them.
        const uint64_t key = (uint64_t{w0} << 32 | w1) * 0x9E3779B97F4A7C15ull;
        return m_entries[size_t{program} * kEntries + static_cast<size_t>(key >> (64 - kEntryBits))];
    }
    static bool Holds(const Entry& entry, uint32_t w0, uint32_t w1) {
        return entry.m_adds != kUnknown && entry.m_words[0] == w0 && entry.m_words[1] == w1;
    }

private:
    std::vector<Entry> m_entries;
};
