// The explorer's state encoding alone, without a net: random markings of
// places of one-word tokens and of two-word records are packed, unpacked and
// hashed, and a random firing (some tokens taken, some added) is packed as
// the search packs a successor: the places it leaves copied, the changed
// ones merged by MergeScalarPlace or StateCodec::AddPlace into room sized by
// the search's own functions, held to exactly that size so that a byte past
// it is an AddressSanitizer report. Everything is checked against a plain
// model: per place its values ascending, each with its count.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "explore/state.h"

namespace {

constexpr size_t kMaxPlaces = 6;
constexpr size_t kRecordWords = 2;
// The most tokens a place of one-word tokens may have in the difference
// form here: a group each, they make states of tens of kilobytes.
constexpr uint64_t kMostDifferenceTokens = 100000;
// Values at each edge of each form: one group, the mask's last value and the
// first past it, the writer's two-to-five-group fast case, and the word's ends.
constexpr uint32_t kEdges[] = {0, 1, 2, 7, 8, 9, 28, 29, 30, 31, 63, 64, 511, 512, 32767, 32768,
                               0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};

// A value: the words of its token (one for a scalar).
using Value = std::vector<uint32_t>;
// A place: its distinct values ascending, each with its count.
using Place = std::vector<std::pair<Value, uint64_t>>;
using Model = std::vector<Place>;

[[noreturn]] void Fail(const char* what, size_t place) {
    std::fprintf(stderr, "state fuzzer: %s (place %zu)\n", what, place);
    std::abort();
}

uint32_t Word(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return kEdges[in.ConsumeIntegralInRange<size_t>(0, std::size(kEdges) - 1)];
    case 1: return in.ConsumeIntegralInRange<uint32_t>(0, 40);
    case 2: return kEdges[in.ConsumeIntegralInRange<size_t>(0, std::size(kEdges) - 1)] + in.ConsumeIntegralInRange<uint32_t>(0, 3) - 1;
    default: return in.ConsumeIntegral<uint32_t>();
    }
}

Value MakeValue(FuzzedDataProvider& in, const PlaceShape& shape) {
    Value value(shape.m_shape == ValueShape::Record ? kRecordWords : 1);
    for (uint32_t& word : value) word = Word(in);
    return value;
}

// A count: mostly one or a few, up to the thousands; a place whose tokens
// cost nothing each (a mask form, records) may get one near the limit.
uint64_t Count(FuzzedDataProvider& in, bool cheap) {
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: return in.ConsumeIntegralInRange<uint64_t>(2, 3000);
    case 1:
        if (cheap) return kMaxPlaceTokens - in.ConsumeIntegralInRange<uint64_t>(0, 3000);
        return in.ConsumeIntegralInRange<uint64_t>(1, 40);
    case 2: return in.ConsumeIntegralInRange<uint64_t>(1, 9);
    default: return 1;
    }
}

uint64_t Tokens(const Place& place) {
    uint64_t tokens = 0;
    for (const auto& run : place) tokens += run.second;
    return tokens;
}

void Normalise(Place& place) {
    std::sort(place.begin(), place.end());
    Place joined;
    for (auto& run : place) {
        if (run.second == 0) continue;
        if (!joined.empty() && joined.back().first == run.first)
            joined.back().second += run.second;
        else
            joined.push_back(std::move(run));
    }
    place.swap(joined);
}

// A place of at most kMaxPlaceTokens tokens, as a state holds.
Place MakePlace(FuzzedDataProvider& in, const PlaceShape& shape) {
    std::vector<Value> values(in.ConsumeIntegralInRange<size_t>(0, in.ConsumeBool() ? 40 : 6));
    for (Value& value : values) value = MakeValue(in, shape);
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    const bool cheap = shape.m_shape == ValueShape::Record ||
                       std::all_of(values.begin(), values.end(), [](const Value& value) { return value[0] < kMaskValues; });
    Place place;
    uint64_t tokens = 0;
    for (Value& value : values) {
        const uint64_t count = Count(in, cheap);
        if (tokens + count > kMaxPlaceTokens) break;
        tokens += count;
        place.emplace_back(std::move(value), count);
    }
    return place;
}

// The model as the codec takes it.
UnpackedState Unpacked(const Model& model) {
    UnpackedState state;
    state.m_firstRun.push_back(0);
    for (const Place& place : model) {
        uint32_t tokens = 0;
        for (const auto& [value, count] : place) {
            state.m_runs.push_back({static_cast<uint32_t>(state.m_words.size()), static_cast<uint32_t>(value.size()),
                                    static_cast<uint32_t>(count)});
            state.m_words.insert(state.m_words.end(), value.begin(), value.end());
            tokens += static_cast<uint32_t>(count);
        }
        state.m_tokens.push_back(tokens);
        state.m_firstRun.push_back(static_cast<uint32_t>(state.m_runs.size()));
    }
    return state;
}

// Reads packed bytes back and checks them against the model.
void ExpectModel(const StateCodec& codec, const std::vector<uint8_t>& bytes, const Model& model, const char* what) {
    UnpackedState state;
    codec.Unpack(bytes.data(), bytes.size(), state);
    if (state.m_placeStart.back() != bytes.size()) Fail(what, model.size());
    for (size_t p = 0; p < model.size(); ++p) {
        if (state.m_tokens[p] != Tokens(model[p])) Fail(what, p);
        if (state.m_firstRun[p + 1] - state.m_firstRun[p] != model[p].size()) Fail(what, p);
        for (size_t r = 0; r < model[p].size(); ++r) {
            const ValueRun& run = state.m_runs[state.m_firstRun[p] + r];
            const Value& value = model[p][r].first;
            if (run.m_count != model[p][r].second || run.m_length != value.size() ||
                !std::equal(value.begin(), value.end(), state.Words(run)))
                Fail(what, p);
        }
    }
}

// Room of exactly `bytes`, grown as SuccessorBatch::Room grows its own,
// keeping what was written.
class Room {
public:
    uint8_t* Get(size_t bytes) {
        std::unique_ptr<uint8_t[]> grown(new uint8_t[bytes]);
        if (m_bytes != 0) std::memcpy(grown.get(), m_data.get(), m_bytes);
        m_data = std::move(grown);
        m_bytes = bytes;
        return m_data.get();
    }

private:
    std::unique_ptr<uint8_t[]> m_data;
    size_t m_bytes = 0;
};

struct Firing {
    std::vector<bool> m_changed;                  // per place
    std::vector<std::vector<uint64_t>> m_taken;   // per place, per run of the parent
    std::vector<std::vector<Value>> m_added;      // per place, ascending
};

// The successor as Worker::Pack and ScalarSuccessors::Fire pack it; throws
// PlaceTokenLimit as they do.
std::vector<uint8_t> PackSuccessor(const StateCodec& codec, const UnpackedState& parent, const Firing& firing) {
    size_t changed = 0;
    size_t adds = 0;
    size_t addedWords = 0;
    for (size_t p = 0; p < parent.Places(); ++p) {
        changed += firing.m_changed[p];
        adds += firing.m_added[p].size();
        for (const Value& value : firing.m_added[p]) addedWords += value.size();
    }
    const std::vector<PlaceShape>& shapes = codec.Shapes();
    // The fast path gives no words for one-word tokens; the plain path all.
    const bool scalarNet = std::all_of(shapes.begin(), shapes.end(), [](const PlaceShape& shape) {
        return shape.m_shape == ValueShape::Scalar;
    });
    size_t room = StateCodec::SuccessorRoom(parent.m_packed.size(), changed, adds, scalarNet ? 0 : addedWords);
    Room buffer;
    uint8_t* begin = buffer.Get(room);
    NibbleWriter out(begin);
    std::vector<uint32_t> values, counts, words;
    std::vector<ValueRun> runs;
    for (size_t p = 0; p < parent.Places(); ++p) {
        const uint8_t* const place = parent.m_packed.data() + parent.m_placeStart[p];
        if (!firing.m_changed[p]) {
            out.Copy(place, parent.m_placeStart[p + 1] - parent.m_placeStart[p]);
            continue;
        }
        const uint32_t first = parent.m_firstRun[p];
        const size_t count = parent.m_firstRun[p + 1] - first;
        const std::vector<Value>& added = firing.m_added[p];
        const std::vector<uint64_t>& taken = firing.m_taken[p];
        if (shapes[p].m_shape == ValueShape::Scalar) {
            const size_t more = added.empty() ? 0
                                              : StateCodec::LeavingMaskRoom(place[0], added.back()[0], count, parent.m_tokens[p]);
            if (more != 0) {
                const size_t at = static_cast<size_t>(out.Out() - begin);
                room += more;
                begin = buffer.Get(room);
                out = NibbleWriter(begin + at);
            }
            values.resize(count + added.size());
            counts.resize(count + added.size());
            MergeScalarPlace(
                out, p, count, [&](size_t r) { return parent.m_words[parent.m_runs[first + r].m_offset]; },
                [&](size_t r) { return parent.m_runs[first + r].m_count - static_cast<uint32_t>(taken[r]); }, added.size(),
                [&](size_t i) { return added[i][0]; }, values.data(), counts.data());
            continue;
        }
        // Records: the runs left merged with the added ones, as Worker::MergePlace merges them.
        Place merged;
        for (size_t r = 0; r < count; ++r) {
            const ValueRun& run = parent.m_runs[first + r];
            merged.emplace_back(Value(parent.Words(run), parent.Words(run) + run.m_length), run.m_count - taken[r]);
        }
        for (const Value& value : added) merged.emplace_back(value, 1);
        Normalise(merged);
        words.clear();
        runs.clear();
        for (const auto& [value, n] : merged) {
            runs.push_back({static_cast<uint32_t>(words.size()), static_cast<uint32_t>(value.size()), static_cast<uint32_t>(n)});
            words.insert(words.end(), value.begin(), value.end());
        }
        codec.AddPlace(out, p, words.data(), runs.data(), runs.size());
    }
    return std::vector<uint8_t>(begin, out.Out());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    std::vector<PlaceShape> shapes(in.ConsumeIntegralInRange<size_t>(1, kMaxPlaces));
    const bool records = in.ConsumeBool();
    for (PlaceShape& shape : shapes) {
        shape.m_shape = records && in.ConsumeIntegralInRange<int>(0, 2) == 0 ? ValueShape::Record : ValueShape::Scalar;
        shape.m_words = shape.m_shape == ValueShape::Record ? kRecordWords : 0;
    }
    const StateCodec codec(shapes);
    Model model;
    for (const PlaceShape& shape : shapes) model.push_back(MakePlace(in, shape));

    // The parent: packed whole, read back, hashed the same when packed again.
    const std::vector<uint8_t> bytes = codec.Pack(Unpacked(model));
    ExpectModel(codec, bytes, model, "a packed marking reads back otherwise");
    UnpackedState parent;
    codec.Unpack(bytes.data(), bytes.size(), parent);
    if (codec.Pack(parent) != bytes) Fail("a marking read back packs otherwise", 0);

    // A firing and the successor the model says it makes.
    Firing firing;
    Model successor = model;
    size_t over = shapes.size();  // the first place past the limit
    for (size_t p = 0; p < shapes.size(); ++p) {
        firing.m_changed.push_back(in.ConsumeBool());
        firing.m_taken.emplace_back(model[p].size(), 0);
        firing.m_added.emplace_back();
        if (!firing.m_changed[p]) continue;
        for (size_t r = 0; r < model[p].size(); ++r) {
            const uint64_t count = model[p][r].second;
            uint64_t& taken = firing.m_taken[p][r];
            switch (in.ConsumeIntegralInRange<int>(0, 3)) {
            case 0: taken = count; break;
            case 1: taken = in.ConsumeIntegralInRange<uint64_t>(0, count); break;
            case 2: taken = std::min<uint64_t>(count, in.ConsumeIntegralInRange<uint64_t>(0, 3)); break;
            default: break;
            }
            successor[p][r].second -= taken;
        }
        // A place near the limit stays a mask: in the difference form its
        // tokens would take a gigabyte.
        const bool mask = shapes[p].m_shape == ValueShape::Scalar && Tokens(model[p]) > kMostDifferenceTokens;
        const size_t distinct = in.ConsumeIntegralInRange<size_t>(0, 4);
        for (size_t i = 0; i < distinct; ++i) {
            Value value = MakeValue(in, shapes[p]);
            if (mask) value[0] %= kMaskValues;
            const size_t n = in.ConsumeBool() ? 1 : in.ConsumeIntegralInRange<size_t>(1, 3000);
            for (size_t k = 0; k < n; ++k) firing.m_added[p].push_back(value);
            successor[p].emplace_back(value, n);
        }
        std::sort(firing.m_added[p].begin(), firing.m_added[p].end());
        Normalise(successor[p]);
        if (over == shapes.size() && Tokens(successor[p]) > kMaxPlaceTokens) over = p;
    }

    std::vector<uint8_t> packed;
    try {
        packed = PackSuccessor(codec, parent, firing);
    } catch (const PlaceTokenLimit& full) {
        if (full.m_place != over) Fail("the token limit was met at another place", full.m_place);
        return 0;
    }
    if (over != shapes.size()) Fail("a place past the token limit was packed", over);
    ExpectModel(codec, packed, successor, "a successor reads back otherwise");
    // One marking, one packing: what the table compares and hashes.
    const std::vector<uint8_t> whole = codec.Pack(Unpacked(successor));
    if (packed != whole) Fail("a successor packs otherwise than its marking", 0);
    if (HashState(packed.data(), packed.size()) != HashState(whole.data(), whole.size())) Fail("hashes differ", 0);
    if ((successor == model) != (packed == bytes)) Fail("equal markings and equal bytes disagree", 0);
    return 0;
}
