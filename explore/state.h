// States of the explorer: a marking as, for each place, the multiset of its
// tokens' values. A token's value is a few words (its encoding); a place's
// multiset is kept as runs of equal values in one canonical order, which is
// what makes two markings that differ only in token order the same state.
//
// Stored states are packed in 4-bit groups: per scalar place its number of
// tokens, then each token's value as its difference from the one before; per
// other place the number of runs, then each run's count and value. Each
// place starts on a byte, so a successor copies the places a firing leaves
// alone byte for byte. The packed bytes are hashed once and compared whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "types/token.h"

// What the tokens of a place look like, from its type.
enum class ValueShape : uint8_t {
    Empty,   // void: a place that never holds a token
    Scalar,  // one word
    Record,  // a fixed number of words
    Array,   // element count, then (index, word) pairs by ascending index
};

struct PlaceShape {
    ValueShape m_shape = ValueShape::Empty;
    uint32_t m_words = 0;  // a record's field count
    int32_t m_typeId = 0;
};

// The shapes of every place of the assembled net.
std::vector<PlaceShape> PlaceShapes();

// Appends the encoding of a token of a place of that shape.
void EncodeToken(const Token& token, const PlaceShape& shape, std::vector<uint32_t>& words);
// A new token, owned by the caller, of the place's type with that encoding.
Token* DecodeToken(const PlaceShape& shape, const uint32_t* words, uint32_t length);

// The canonical order of encodings: word by word, a shorter one first when
// it is a prefix of the other.
int CompareValues(const uint32_t* a, uint32_t aLength, const uint32_t* b, uint32_t bLength);

// A run: `m_count` tokens of one value, its encoding at m_words[m_offset].
struct ValueRun {
    uint32_t m_offset = 0;
    uint32_t m_length = 0;
    uint32_t m_count = 0;
};

// An unpacked state: each place's runs in canonical order.
class UnpackedState {
public:
    std::vector<uint32_t> m_words;
    std::vector<ValueRun> m_runs;
    std::vector<uint32_t> m_firstRun;  // per place, and one past the last
    std::vector<uint32_t> m_tokens;    // per place: its number of tokens
    // When unpacked: the packed bytes, and where each place's start (and one
    // past the last).
    std::vector<uint8_t> m_packed;
    std::vector<uint32_t> m_placeStart;

    size_t Places() const { return m_tokens.size(); }
    const uint32_t* Words(const ValueRun& run) const { return m_words.data() + run.m_offset; }
    // The run of place p holding that value, or -1.
    int64_t Find(size_t p, const uint32_t* words, uint32_t length) const;
    int64_t FindScalar(size_t p, uint32_t value) const;
};

// Packs and unpacks states. Not shared between threads.
class StateCodec {
public:
    explicit StateCodec(std::vector<PlaceShape> shapes) : m_shapes(std::move(shapes)) {}
    const std::vector<PlaceShape>& Shapes() const { return m_shapes; }

    // Packing, one place after the other in place order.
    void Begin() {
        m_bytes.clear();
        m_nibbles = 0;
    }
    // A place given as runs in canonical order (counts of 0 are skipped).
    void AddPlace(size_t p, const uint32_t* words, const ValueRun* runs, size_t count);
    // A scalar place value by value, ascending, without runs: first the
    // number of tokens, then each value with its count.
    void StartScalars(uint32_t tokens) {
        m_nibbles = 2 * m_bytes.size();
        Put(tokens);
        m_previous = 0;
    }
    void PutScalars(uint32_t value, uint32_t count) {
        Put(value - m_previous);
        for (uint32_t i = 1; i < count; ++i) Put(0);
        m_previous = value;
    }
    // A place as it was packed in an unpacked state.
    void CopyPlace(const UnpackedState& state, size_t p) {
        const uint8_t* bytes = state.m_packed.data();
        m_bytes.insert(m_bytes.end(), bytes + state.m_placeStart[p], bytes + state.m_placeStart[p + 1]);
        m_nibbles = 2 * m_bytes.size();
    }
    const std::vector<uint8_t>& Packed() const { return m_bytes; }

    // Fills `marking` from packed bytes.
    void Unpack(const uint8_t* bytes, size_t length, UnpackedState& marking) const;

private:
    // Three bits of the value per group, low bits first; the fourth bit says
    // that another group follows. Most values of a state are small.
    void Put(uint32_t value) {
        if (value < 8 && (m_nibbles & 1) == 0) {
            m_bytes.push_back(static_cast<uint8_t>(value));
            ++m_nibbles;
            return;
        }
        do {
            uint8_t nibble = value & 7u;
            value >>= 3;
            if (value != 0) nibble |= 8u;
            if ((m_nibbles & 1) == 0)
                m_bytes.push_back(nibble);
            else
                m_bytes.back() |= static_cast<uint8_t>(nibble << 4);
            ++m_nibbles;
        } while (value != 0);
    }
    std::vector<PlaceShape> m_shapes;
    std::vector<uint8_t> m_bytes;
    size_t m_nibbles = 0;
    uint32_t m_previous = 0;
};

// The marking from the places' held tokens (the initial marking).
void StateOfPlaces(const std::vector<PlaceShape>& shapes, UnpackedState& marking);

// 64-bit hash of packed bytes.
uint64_t HashState(const uint8_t* bytes, size_t length);

// The marking report's lines ("=====", then "name: tokens" per place), each
// place's tokens in canonical order (scalars by signed value).
std::vector<std::string> MarkingLines(const std::vector<PlaceShape>& shapes, const UnpackedState& marking);
