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
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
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

static_assert(std::endian::native == std::endian::little, "packed states are written a word at a time");

// Writes packed values: three bits of a value per four-bit group, low bits
// first, the fourth bit saying that another group follows (most values of a
// state are small). The first group of a byte is its low half. Groups gather
// in a word that goes out whole, so the caller gives room for what it writes
// plus kWriterSlack bytes.
constexpr size_t kWriterSlack = 16;
// The most bytes one value takes: eleven groups.
constexpr size_t kValueBytes = 6;

class NibbleWriter {
public:
    explicit NibbleWriter(uint8_t* out) : m_out(out) {}
    [[gnu::always_inline]] void Put(uint32_t value) {
        if (value < 8) {
            Nibble(value);
        } else if (value < 64) {
            // Two groups, the commonest difference between values past the mask's.
            Append((value & 7u) | (value & 0x38u) << 1 | 8u, 8);
        } else if (value < (1u << 15)) {
            // Two to five groups at once: each three bits into a nibble of
            // their own, the fourth bit set on all but the last.
            const uint32_t groups = (static_cast<uint32_t>(std::bit_width(value)) + 2) / 3;
            uint64_t spread = (value & 7u) | (value & 0x38u) << 1 | (value & 0x1C0u) << 2 | (value & 0xE00u) << 3 |
                              static_cast<uint64_t>(value & 0x7000u) << 4;
            spread |= 0x8888u & ((1u << (4 * (groups - 1))) - 1);
            Append(spread, 4 * groups);
        } else {
            while (value >= 8) {
                Nibble((value & 7u) | 8u);
                value >>= 3;
            }
            Nibble(value);
        }
    }
    // A value already in groups, as SpreadGroups gives them, not 0.
    void PutGroups(uint64_t groups) {
        uint32_t count = 0;
        const uint64_t marked = MarkedGroups(groups, count);
        Append(marked, 4 * count);
    }
    // The nibbles PutGroups writes of the groups, low first: each group
    // with the bit for "more" on all but the last; `count` of them.
    static uint64_t MarkedGroups(uint64_t groups, uint32_t& count) {
        count = static_cast<uint32_t>(63 - std::countl_zero(groups)) / 4 + 1;
        return groups | (0x8888888888888888ull & ((uint64_t{1} << (4 * (count - 1))) - 1));
    }
    // `count` groups of 0.
    void Zeros(uint32_t count) {
        while (count > 0) {
            const uint32_t fit = std::min<uint32_t>(count, (64 - m_bits) / 4);
            m_bits += 4 * fit;
            count -= fit;
            if (m_bits == 64) Spill();
        }
    }
    // Ends a place: the next one starts on a byte.
    void Align() {
        if (m_bits == 0) return;
        std::memcpy(m_out, &m_acc, sizeof m_acc);
        m_out += (m_bits + 7) / 8;
        m_acc = 0;
        m_bits = 0;
    }
    // Whole places, copied after Align.
    void Copy(const uint8_t* bytes, size_t length) {
        if (length == 0) return;  // the places may be none, and `bytes` null
        std::memcpy(m_out, bytes, length);
        m_out += length;
    }
    uint8_t* Out() const { return m_out; }
    // After the caller wrote `length` bytes at Out(), on a byte.
    void Skip(size_t length) { m_out += length; }
    // One group as it is, its fourth bit included: the odd half byte of
    // groups copied from a packed place.
    void Group(uint32_t nibble) { Nibble(nibble & 15u); }
    // `count` groups as they are, at most 15, the first in the low bits.
    void Groups(uint64_t groups, uint32_t count) { Append(groups, 4 * count); }

private:
    void Nibble(uint32_t nibble) {
        m_acc |= static_cast<uint64_t>(nibble) << m_bits;
        m_bits += 4;
        if (m_bits == 64) Spill();
    }
    // `count` bits, at most 60.
    void Append(uint64_t bits, uint32_t count) {
        const uint32_t had = m_bits;
        m_acc |= bits << had;
        m_bits += count;
        if (m_bits >= 64) {
            // had > 0 here, since count < 64.
            std::memcpy(m_out, &m_acc, sizeof m_acc);
            m_out += sizeof m_acc;
            m_acc = bits >> (64 - had);
            m_bits -= 64;
        }
    }
    void Spill() {
        std::memcpy(m_out, &m_acc, sizeof m_acc);
        m_out += sizeof m_acc;
        m_acc = 0;
        m_bits = 0;
    }
    uint8_t* m_out;
    uint64_t m_acc = 0;
    uint32_t m_bits = 0;
};

// Reads what a NibbleWriter wrote; past the end it reads 0. Given zero bytes
// past the end as part of its length, it reads a word at a time throughout.
class NibbleReader {
public:
    NibbleReader(const uint8_t* bytes, size_t length) : m_bytes(bytes), m_length(length) {}
    uint32_t Get() {
        const size_t at = m_nibble >> 1;
        if (at + sizeof(uint64_t) <= m_length) {
            // A word at a time, while one fits: the groups up to the first
            // without the fourth bit, their three bits each side by side.
            uint64_t word;
            std::memcpy(&word, m_bytes + at, sizeof word);
            word >>= 4 * (m_nibble & 1);
            if ((word & 8u) == 0) {
                ++m_nibble;
                return static_cast<uint32_t>(word & 7u);
            }
            const uint64_t ends = ~word & 0x88888888888ull;  // the most groups a value takes
            if (ends != 0) {
                const unsigned groups = static_cast<unsigned>(std::countr_zero(ends)) / 4 + 1;
                m_nibble += groups;
                uint64_t x = word & ((uint64_t{1} << (4 * groups)) - 1);
                x = (x & 0x0707070707070707ull) | ((x & 0x7070707070707070ull) >> 1);
                x = (x & 0x003F003F003F003Full) | ((x & 0x3F003F003F003F00ull) >> 2);
                x = (x & 0x00000FFF00000FFFull) | ((x & 0x0FFF00000FFF0000ull) >> 4);
                x = (x & 0xFFFFFFull) | ((x >> 8) & 0xFFFFFF000000ull);
                return static_cast<uint32_t>(x);
            }
        }
        uint32_t value = 0;
        for (unsigned shift = 0;; shift += 3) {
            const size_t byte = m_nibble >> 1;
            if (byte >= m_length) return value;
            const uint8_t nibble = (m_nibble & 1) ? (m_bytes[byte] >> 4) : (m_bytes[byte] & 15u);
            ++m_nibble;
            if (shift < 32) value |= static_cast<uint32_t>(nibble & 7u) << shift;
            if ((nibble & 8u) == 0) return value;
        }
    }

    // The next group, without reading it.
    uint32_t Peek() const {
        const size_t byte = m_nibble >> 1;
        if (byte >= m_length) return 0;
        return (m_nibble & 1) ? (m_bytes[byte] >> 4) : (m_bytes[byte] & 15u);
    }

    // The groups read so far.
    size_t Position() const { return m_nibble; }

    // Skips to the next place's first byte; returns its offset.
    size_t AlignToByte() {
        m_nibble = (m_nibble + 1) & ~size_t{1};
        return m_nibble >> 1;
    }

private:
    const uint8_t* m_bytes;
    size_t m_length;
    size_t m_nibble = 0;
};

// A place of one-word tokens, given as runs of distinct values ascending
// (runs of count 0 are skipped). Its first value says how the rest reads:
//   tokens << 1        then each token's difference from the one before;
//   mask << 2 | 1      a set of values below kMaskValues: bit v for value v;
//   mask << 2 | 3      a multiset of them: the mask, then each count - 1.
// The mask forms make a set of small numbers (ids, indices) a few groups,
// and a firing that moves one of them changes a bit of the mask, without a
// merge. They are taken whenever every value is below kMaskValues: the mask
// may be a few groups longer than the differences, which costs less than
// re-encoding the place at every firing.
constexpr uint32_t kMaskValues = 30;  // so that the mask and its form fit a word

// The bits set of a mask: a set's values below v are its runs before v's.
// Without a popcount instruction in the baseline, GCC would call libgcc.
inline uint32_t BitsSet(uint32_t x) {
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0Fu;
    return (x * 0x01010101u) >> 24;
}

// The most tokens a place holds: the difference form's head, tokens << 1,
// is one word. Counts stay below it wherever they are kept, so that no sum
// of them wraps.
constexpr uint64_t kMaxPlaceTokens = (uint64_t{1} << 31) - 1;

// Thrown, before anything of the place is written, when a place being
// packed would hold more than kMaxPlaceTokens tokens; the search stops there.
struct PlaceTokenLimit {
    size_t m_place;
    // "place P would hold more than ... tokens"
    std::string Message() const;
};

// A value's 3-bit groups, each in a nibble of its own, without the bits that
// say another follows: what NibbleWriter::PutGroups writes as Put(value).
// A set's mask form is the OR of its values' bits, so a firing that moves a
// value changes one bit of it (kSetForm | SetBit(v) for each v).
constexpr uint64_t SpreadGroups(uint32_t value) {
    uint64_t groups = 0;
    for (unsigned g = 0; value != 0; ++g, value >>= 3) groups |= static_cast<uint64_t>(value & 7u) << (4 * g);
    return groups;
}
constexpr uint64_t kSetForm = SpreadGroups(1);
constexpr uint64_t SetBit(uint32_t v) { return SpreadGroups(1u << (v + 2)); }
// Each value's SetBit, looked up rather than spread at every firing.
constexpr std::array<uint64_t, kMaskValues> MakeSetBits() {
    std::array<uint64_t, kMaskValues> bits{};
    for (uint32_t v = 0; v < kMaskValues; ++v) bits[v] = SetBit(v);
    return bits;
}
inline constexpr std::array<uint64_t, kMaskValues> kSetBits = MakeSetBits();

// Packs place `place` of one-word tokens from its runs (value(r), count(r))
// ascending, counts of 0 skipped; past kMaxPlaceTokens it throws
// PlaceTokenLimit before it writes.
template <class Value, class Count>
void WriteScalarPlace(NibbleWriter& out, size_t runs, Value value, Count count, uint64_t tokens, uint32_t mask,
                      bool small, bool set);

template <class Value, class Count>
void EncodeScalarPlace(NibbleWriter& out, size_t place, size_t runs, Value value, Count count) {
    uint64_t tokens = 0;
    uint32_t mask = 0;
    bool small = true;
    bool set = true;
    for (size_t r = 0; r < runs; ++r) {
        const uint32_t n = count(r);
        if (n == 0) continue;
        tokens += n;
        const uint32_t v = value(r);
        if (v < kMaskValues)
            mask |= 1u << v;
        else
            small = false;
        if (n > 1) set = false;
    }
    if (tokens > kMaxPlaceTokens) throw PlaceTokenLimit{place};
    WriteScalarPlace(out, runs, value, count, tokens, mask, small, set);
}

// What EncodeScalarPlace writes of the runs it summed up: their tokens, the
// mask of their values below kMaskValues, whether every value is one of
// those (small) and whether no count is above 1 (set).
template <class Value, class Count>
void WriteScalarPlace(NibbleWriter& out, size_t runs, Value value, Count count, uint64_t tokens, uint32_t mask,
                      bool small, bool set) {
    if (small && tokens != 0) {
        out.Put(mask << 2 | (set ? 1u : 3u));
        if (!set)
            for (size_t r = 0; r < runs; ++r)
                if (const uint32_t n = count(r)) out.Put(n - 1);
        out.Align();
        return;
    }
    out.Put(static_cast<uint32_t>(tokens) << 1);
    uint32_t previous = 0;
    for (size_t r = 0; r < runs; ++r) {
        const uint32_t n = count(r);
        if (n == 0) continue;
        const uint32_t v = value(r);
        out.Put(v - previous);
        out.Zeros(n - 1);
        previous = v;
    }
    out.Align();
}

// Packs a changed place of one-word tokens: its runs 0 to runs - 1, each
// value(r) with left(r) tokens still there, merged with `adds` added values
// added(i), ascending. `values` and `counts` have room for runs + adds.
// The runs' counts are at most kMaxPlaceTokens, so that no sum wraps.
template <class Value, class Left, class Added>
void MergeScalarPlace(NibbleWriter& out, size_t place, size_t runs, Value value, Left left, size_t adds, Added added,
                      uint32_t* values, uint32_t* counts) {
    if (adds > kMaxPlaceTokens) throw PlaceTokenLimit{place};
    if (runs <= 1) {
        // A place of one value, as of equal resource tokens, stays one when
        // the values added are that one: only its count changes.
        const uint32_t one = runs == 1 ? value(0) : adds > 0 ? added(0) : 0;
        bool same = true;
        for (size_t i = 0; i < adds && same; ++i) same = added(i) == one;
        if (same) {
            const uint32_t left0 = runs == 1 ? left(0) : 0;
            const uint32_t tokens = left0 + static_cast<uint32_t>(adds);
            EncodeScalarPlace(
                out, place, 1, [one](size_t) { return one; }, [tokens](size_t) { return tokens; });
            return;
        }
    }
    // Runs with no token left are dropped, and what EncodeScalarPlace sums
    // up is summed up here, on the way.
    size_t n = 0;
    size_t r = 0;
    size_t a = 0;
    uint64_t tokens = adds;
    uint32_t mask = 0;
    bool small = true;
    bool set = true;
    auto note = [&](uint32_t v) {
        if (v < kMaskValues)
            mask |= 1u << v;
        else
            small = false;
    };
    while (r < runs || a < adds) {
        if (r < runs && (a == adds || value(r) <= added(a))) {
            if (const uint32_t count = left(r)) {
                values[n] = value(r);
                counts[n++] = count;
                tokens += count;
                set = set && count == 1;
                note(values[n - 1]);
            }
            ++r;
        } else if (n != 0 && values[n - 1] == added(a)) {
            ++counts[n - 1];
            set = false;
            ++a;
        } else {
            values[n] = added(a++);
            counts[n++] = 1;
            note(values[n - 1]);
        }
    }
    if (tokens > kMaxPlaceTokens) throw PlaceTokenLimit{place};
    WriteScalarPlace(
        out, n, [values](size_t i) { return values[i]; }, [counts](size_t i) { return counts[i]; }, tokens, mask,
        small, set);
}

// Reads the rest of such a place after its first value, `head`, calling
// run(value, count) ascending; returns its tokens. A `run` that takes a
// third argument is also given, in the difference form, the group its
// run's first token starts at (the reader's Position), for a writer that
// copies the runs a firing leaves alone.
template <class Run>
uint32_t DecodeScalarRuns(NibbleReader& in, uint32_t head, Run run) {
    auto call = [&run](uint32_t value, uint32_t n, size_t at) {
        if constexpr (std::is_invocable_v<Run&, uint32_t, uint32_t, size_t>) {
            run(value, n, at);
        } else {
            (void)at;
            run(value, n);
        }
    };
    if ((head & 1) != 0) {
        const bool set = (head & 2) == 0;
        uint32_t tokens = 0;
        for (uint32_t mask = head >> 2; mask != 0; mask &= mask - 1) {
            const size_t at = in.Position();
            const uint32_t n = set ? 1 : in.Get() + 1;
            call(static_cast<uint32_t>(std::countr_zero(mask)), n, at);
            tokens += n;
        }
        return tokens;
    }
    const uint32_t tokens = head >> 1;
    uint32_t value = 0;
    uint32_t n = 0;
    size_t first = 0;  // the group of the run's first token
    for (uint32_t i = 0; i < tokens; ++i) {
        const size_t at = in.Position();
        const uint32_t delta = in.Get();
        if (i > 0 && delta == 0) {
            ++n;
            continue;
        }
        if (n != 0) call(value, n, first);
        value += delta;
        first = at;
        n = 1;
    }
    if (n != 0) call(value, n, first);
    return tokens;
}

// Reads such a place, calling run(value, count) ascending; returns its tokens.
template <class Run>
uint32_t DecodeScalarPlace(NibbleReader& in, Run run) {
    const uint32_t head = in.Get();
    return DecodeScalarRuns(in, head, run);
}

// Packs and unpacks states. Not shared between threads.
class StateCodec {
public:
    explicit StateCodec(std::vector<PlaceShape> shapes) : m_shapes(std::move(shapes)) {}
    const std::vector<PlaceShape>& Shapes() const { return m_shapes; }

    // A place given as runs in canonical order (counts of 0 are skipped),
    // ending on a byte. It writes at most PlaceRoom bytes.
    void AddPlace(NibbleWriter& out, size_t p, const uint32_t* words, const ValueRun* runs, size_t count) const;
    // Either form of a scalar place is a head and at most a value per run
    // and a group per token; records and arrays a value per run and word.
    static size_t PlaceRoom(size_t runs, size_t words, uint64_t tokens) {
        return kValueBytes * (1 + 2 * runs + 2 * words) + static_cast<size_t>(tokens / 2 + 1);
    }
    // The most a changed place takes beyond its bytes in the parent and the
    // room of the tokens added to it, unless it leaves a mask form (below):
    // a mask form is a head and at most a count per mask value; the
    // difference form and the runs of records grow by their head, since a
    // gap that joins two takes no more groups than they did.
    static constexpr size_t kChangedPlaceRoom = kValueBytes * (kMaskValues + 2);
    // The room for a successor of a parent of `parentBytes` bytes: the places
    // copied, the changed ones and the tokens added (with their words).
    static size_t SuccessorRoom(size_t parentBytes, size_t changedPlaces, size_t adds, size_t addedWords) {
        return parentBytes + kWriterSlack + kChangedPlaceRoom * changedPlaces + PlaceRoom(adds, addedWords, adds);
    }
    // What a changed place of one-word tokens, whose packing starts with
    // `firstByte`, needs besides when it gets values up to `largest`: none,
    // unless it is in a mask form (the byte odd) and `largest` is past the
    // mask; then it turns to the difference form, a group a token.
    static size_t LeavingMaskRoom(uint8_t firstByte, uint32_t largest, size_t runs, uint64_t tokens) {
        return (firstByte & 1) != 0 && largest >= kMaskValues ? PlaceRoom(runs, 0, tokens) : 0;
    }
    // A whole marking, as the search stores it.
    std::vector<uint8_t> Pack(const UnpackedState& marking) const;

    // Fills `marking` from packed bytes.
    void Unpack(const uint8_t* bytes, size_t length, UnpackedState& marking) const;

private:
    std::vector<PlaceShape> m_shapes;
};

// The marking from the places' held tokens (the initial marking).
void StateOfPlaces(const std::vector<PlaceShape>& shapes, UnpackedState& marking);

namespace hash_detail {

inline uint64_t Fold(uint64_t a, uint64_t b) {
    const __uint128_t m = static_cast<__uint128_t>(a) * b;
    return static_cast<uint64_t>(m) ^ static_cast<uint64_t>(m >> 64);
}

inline uint64_t Load8(const uint8_t* p) {
    uint64_t k;
    std::memcpy(&k, p, sizeof k);
    return k;
}

inline uint32_t Load4(const uint8_t* p) {
    uint32_t k;
    std::memcpy(&k, p, sizeof k);
    return k;
}

}  // namespace hash_detail

// 64-bit hash of packed bytes; inline, as it runs for every arc.
inline uint64_t HashState(const uint8_t* bytes, size_t length) {
    using namespace hash_detail;
    // Multiply-and-fold of 16 bytes at a time with the length, then a final
    // mix: fast and good enough to spread states over the table and to tell
    // them apart by hash. Loads stay inside the state; most states are
    // 16 bytes or fewer, read in two loads that may overlap.
    constexpr uint64_t kA = 0x9E3779B97F4A7C15ull;
    constexpr uint64_t kB = 0xD6E8FEB86659FD93ull;
    constexpr uint64_t kC = 0xA0761D6478BD642Full;
    uint64_t h = 0x243F6A8885A308D3ull ^ (length * kA);
    size_t i = 0;
    for (; i + 16 < length; i += 16) h = Fold(Load8(bytes + i) ^ kB ^ h, Load8(bytes + i + 8) ^ kC);
    const size_t rest = length - i;
    const uint8_t* const tail = bytes + i;
    uint64_t a = 0;
    uint64_t b = 0;
    if (rest >= 8) {
        a = Load8(tail);
        b = Load8(tail + rest - 8);
    } else if (rest >= 4) {
        a = Load4(tail);
        b = Load4(tail + rest - 4);
    } else if (rest > 0) {
        a = tail[0] | static_cast<uint64_t>(tail[rest / 2]) << 8 | static_cast<uint64_t>(tail[rest - 1]) << 16;
    }
    h = Fold(a ^ kB ^ h, b ^ kC);
    return Fold(h ^ kA, length ^ kB);
}

// The marking report's lines ("=====", then "name: tokens" per place), each
// place's tokens in canonical order (scalars by signed value).
std::vector<std::string> MarkingLines(const std::vector<PlaceShape>& shapes, const UnpackedState& marking);
