// The value index of a scalar place: where the binding search finds the held
// tokens of one value without scanning the place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "types/token.h"

// The held tokens of a scalar place grouped by value, for the binding search:
// how many tokens hold each value and, while they are few, their positions in
// ascending order, so that a step that needs one value visits exactly the
// tokens the plain scan would accept, in the same order. Held tokens never
// change their value (the machine changes only tokens it has taken out of
// places), so the index changes only where the place adds or removes tokens.
class ValueIndex {
public:
    // Beyond this many tokens of one value the positions are not kept: such
    // a value is common enough that scanning the place finds it quickly,
    // and keeping them sorted under swap-with-last removal would not be cheap.
    static constexpr uint32_t kMaxPositions = 64;

    struct Bucket {
        uint32_t m_count = 0;
        bool m_dense = false;               // positions not kept
        std::vector<uint32_t> m_positions;  // ascending, while not dense
    };

    const Bucket* Find(uint32_t value) const {
        auto it = m_buckets.find(value);
        return it == m_buckets.end() ? nullptr : &it->second;
    }
    uint32_t Count(uint32_t value) const {
        const Bucket* bucket = Find(value);
        return bucket == nullptr ? 0 : bucket->m_count;
    }
    size_t Size() const { return m_size; }

    // A token of the value at a position beyond every indexed one.
    void Append(uint32_t value, uint32_t position);
    // The token of `value` at `position` leaves; the last token, of value
    // `lastValue` at `last`, fills its place unless it is the one leaving.
    // False when the index does not know these tokens (a held token changed
    // behind the place's back); it is then to be dropped.
    bool Remove(uint32_t value, uint32_t position, uint32_t lastValue, uint32_t last);

private:
    std::unordered_map<uint32_t, Bucket> m_buckets;
    size_t m_size = 0;
};

// The word the index files a token under: the scalar value. False for a
// token of another class, which a place with an index never holds.
// The type_info objects are compared by address: ScalarToken has a key
// function, so the program holds one of them, while type_info's operator==
// falls back to comparing names, which cost most of a record net's search.
inline bool IndexedValue(const Token* token, uint32_t& value) {
    if (&typeid(*token) != &typeid(ScalarToken)) return false;
    value = static_cast<const ScalarToken*>(token)->Value();
    return true;
}
