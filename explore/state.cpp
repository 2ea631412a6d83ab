/*
 * Moves markings between four forms: the tokens held by the places in g_places, runs of encoded
 * words, packed bytes and report lines. StateOfPlaces encodes the live tokens, sorts them and
 * merges equal ones into runs; StateCodec::Pack writes such runs through AddPlace, and Unpack
 * reads the bytes back into runs. The order CompareValues defines ties this together: the two
 * lookups search by it and the packed differences count on it. AddPlace and Unpack must agree
 * group for group, so a change to one needs the matching change in the other.
 */
#include "explore/state.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "net/place.h"
#include "types/type.h"

// The result is indexed like g_places, and the rest of the code uses one index p for both. m_words
// is set for records alone; the other shapes leave it 0.
std::vector<PlaceShape> PlaceShapes() {
    std::vector<PlaceShape> shapes(g_places.size());
    for (size_t p = 0; p < g_places.size(); ++p) {
        PlaceShape& shape = shapes[p];
        shape.m_typeId = g_places[p]->GetTypeId();
        const Type* type = g_types[shape.m_typeId];
        if (type->IsArray()) {
            shape.m_shape = ValueShape::Array;
        } else if (!type->IsScalar()) {
            shape.m_shape = ValueShape::Record;
            shape.m_words = static_cast<uint32_t>(static_cast<const ObjectType*>(type)->GetFields().size());
        } else {
            // void makes no token; every other scalar type makes one word.
            Token* probe = type->NewToken();
            shape.m_shape = probe != nullptr ? ValueShape::Scalar : ValueShape::Empty;
            delete probe;
        }
    }
    return shapes;
}

// Appends without clearing, so a caller can gather many tokens in one vector and tell them apart
// by noting its size before each call.
void EncodeToken(const Token& token, const PlaceShape& shape, std::vector<uint32_t>& words) {
    switch (shape.m_shape) {
    case ValueShape::Empty: break;
    case ValueShape::Scalar: {
        uint32_t word = 0;
        token.GetValue(0, word);
        words.push_back(word);
        break;
    }
    case ValueShape::Record:
        for (uint32_t i = 0; i < shape.m_words; ++i) {
            uint32_t word = 0;
            token.GetValue(i, word);
            words.push_back(word);
        }
        break;
    case ValueShape::Array: {
        // The element count is known only after the elements are appended, so a 0 holds its place.
        // The place is kept as an index because appending may reallocate the vector, which would
        // leave a pointer dangling.
        const size_t head = words.size();
        words.push_back(0);
        const uint32_t count = static_cast<const ArrayToken&>(token).AppendElements(words);
        words[head] = count;
        break;
    }
    }
}

// Returns null when the type makes no token, as for void, so callers have to test the result.
Token* DecodeToken(const PlaceShape& shape, const uint32_t* words, uint32_t length) {
    Token* token = g_types[shape.m_typeId]->NewToken();
    if (token == nullptr) return nullptr;
    if (shape.m_shape == ValueShape::Array) {
        // Word 0 is the element count, so the pairs start at 1: the words 2, 0, 7, 3, 9 set
        // element 0 to 7 and element 3 to 9.
        for (uint32_t i = 1; i + 1 < length; i += 2) token->SetValue(words[i], words[i + 1]);
    } else {
        for (uint32_t i = 0; i < length; ++i) token->SetValue(i, words[i]);
    }
    return token;
}

std::string PlaceTokenLimit::Message() const {
    return "place " + g_places[m_place]->GetName() + " would hold more than " + std::to_string(kMaxPlaceTokens) +
           " tokens";
}

// Words compare unsigned, so a scalar -1, stored as 0xFFFFFFFF, sorts after 0 and 1. An array's
// first word is its element count, so arrays with fewer elements come first whatever they hold.
int CompareValues(const uint32_t* a, uint32_t aLength, const uint32_t* b, uint32_t bLength) {
    const uint32_t n = std::min(aLength, bLength);
    for (uint32_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return aLength == bLength ? 0 : (aLength < bLength ? -1 : 1);
}

// A binary search over the half-open range of p's runs, which must be in CompareValues order. The
// result indexes m_runs as a whole, not from the place's first run. An empty place gives -1 at
// once, since lo equals hi.
int64_t UnpackedState::Find(size_t p, const uint32_t* words, uint32_t length) const {
    size_t lo = m_firstRun[p];
    size_t hi = m_firstRun[p + 1];
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        const int c = CompareValues(Words(m_runs[mid]), m_runs[mid].m_length, words, length);
        if (c == 0) return static_cast<int64_t>(mid);
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return -1;
}

// Find for one-word places: it reads just the first word of each run and never its length, so p
// must be a scalar place. The unsigned comparison matches the order CompareValues gives.
int64_t UnpackedState::FindScalar(size_t p, uint32_t value) const {
    size_t lo = m_firstRun[p];
    size_t hi = m_firstRun[p + 1];
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        const uint32_t word = m_words[m_runs[mid].m_offset];
        if (word == value) return static_cast<int64_t>(mid);
        if (word < value)
            lo = mid + 1;
        else
            hi = mid;
    }
    return -1;
}

void StateCodec::AddPlace(NibbleWriter& out, size_t p, const uint32_t* words, const ValueRun* runs, size_t count) const {
    const PlaceShape& shape = m_shapes[p];
    // A place of this shape takes no bytes at all, not even a head; Unpack skips it likewise.
    if (shape.m_shape == ValueShape::Empty) return;
    if (shape.m_shape == ValueShape::Scalar) {
        EncodeScalarPlace(
            out, p, count, [&](size_t r) { return words[runs[r].m_offset]; }, [&](size_t r) { return runs[r].m_count; });
        return;
    }
    // The head must count only the runs written below, as runs of count 0 are skipped and Unpack
    // reads exactly that many. The sum is 64 bits wide so that adding 32-bit counts can't wrap
    // past the limit test.
    uint32_t nonEmpty = 0;
    uint64_t tokens = 0;
    for (size_t r = 0; r < count; ++r) {
        nonEmpty += runs[r].m_count != 0;
        tokens += runs[r].m_count;
    }
    if (tokens > kMaxPlaceTokens) throw PlaceTokenLimit{p};
    out.Put(nonEmpty);
    for (size_t r = 0; r < count; ++r) {
        const ValueRun& run = runs[r];
        if (run.m_count == 0) continue;
        // No run written has count 0, so count - 1 is stored: a single token costs one group of 0,
        // and Unpack adds the 1 back.
        out.Put(run.m_count - 1);
        const uint32_t* value = words + run.m_offset;
        if (shape.m_shape == ValueShape::Record) {
            for (uint32_t i = 0; i < run.m_length; ++i) out.Put(value[i]);
            continue;
        }
        out.Put(value[0]);
        uint32_t lastIndex = 0;
        for (uint32_t i = 1; i + 1 < run.m_length; i += 2) {
            // Indices strictly ascend, so each gap is at least 1 and is stored less 1; the first
            // index has none before it and goes whole. Indices 2, 3, 7 are written as 2, 0, 3, and
            // Unpack rebuilds 2, 2 + 0 + 1 = 3 and 3 + 3 + 1 = 7.
            out.Put(i == 1 ? value[i] : value[i] - lastIndex - 1);
            lastIndex = value[i];
            out.Put(value[i + 1]);
        }
    }
    out.Align();
}

std::vector<uint8_t> StateCodec::Pack(const UnpackedState& marking) const {
    // A group a token only in the difference form, of a place with a value
    // past the mask's: a mask form of many tokens, or records, take a few bytes.
    size_t room = kWriterSlack;
    for (size_t p = 0; p < m_shapes.size(); ++p) {
        const uint32_t first = marking.m_firstRun[p];
        const uint32_t last = marking.m_firstRun[p + 1];
        // Runs ascend, so the last one holds the place's largest value and decides for the whole
        // place. Testing last > first comes first because an empty place has no last run to read.
        const bool differences = m_shapes[p].m_shape == ValueShape::Scalar && last > first &&
                                 marking.m_words[marking.m_runs[last - 1].m_offset] >= kMaskValues;
        room += PlaceRoom(last - first, 0, differences ? marking.m_tokens[p] : 0);
    }
    // The words of all places are added here in one sum, which is why PlaceRoom is given 0 words
    // above.
    room += 2 * kValueBytes * marking.m_words.size();
    std::vector<uint8_t> bytes(room);
    NibbleWriter out(bytes.data());
    for (size_t p = 0; p < m_shapes.size(); ++p)
        AddPlace(out, p, marking.m_words.data(), marking.m_runs.data() + marking.m_firstRun[p],
                 marking.m_firstRun[p + 1] - marking.m_firstRun[p]);
    // Every place written ends in Align, so the writer holds no pending groups here and Out()
    // marks the true end of the state.
    bytes.resize(static_cast<size_t>(out.Out() - bytes.data()));
    return bytes;
}


// Overwrites every field of the marking but keeps its vectors' capacity, so one object can be
// reused from state to state.
void StateCodec::Unpack(const uint8_t* bytes, size_t length, UnpackedState& marking) const {
    marking.m_words.clear();
    marking.m_runs.clear();
    marking.m_firstRun.resize(m_shapes.size() + 1);
    marking.m_tokens.assign(m_shapes.size(), 0);
    marking.m_packed.assign(bytes, bytes + length);
    marking.m_placeStart.resize(m_shapes.size() + 1);
    NibbleReader in(bytes, length);
    for (size_t p = 0; p < m_shapes.size(); ++p) {
        marking.m_firstRun[p] = static_cast<uint32_t>(marking.m_runs.size());
        // Skips the unused half byte a place may end with: after 5 groups the next place starts at
        // group 6, byte 3. An empty-shaped place gets the same start as the place after it.
        marking.m_placeStart[p] = static_cast<uint32_t>(in.AlignToByte());
        const PlaceShape& shape = m_shapes[p];
        if (shape.m_shape == ValueShape::Empty) continue;
        if (shape.m_shape == ValueShape::Scalar) {
            marking.m_tokens[p] = DecodeScalarPlace(in, [&](uint32_t value, uint32_t count) {
                // The offset is the size of m_words before the value is pushed, so the run has to
                // be recorded first.
                marking.m_runs.push_back({static_cast<uint32_t>(marking.m_words.size()), 1, count});
                marking.m_words.push_back(value);
            });
            continue;
        }
        const uint32_t runs = in.Get();
        for (uint32_t r = 0; r < runs; ++r) {
            ValueRun run;
            run.m_count = in.Get() + 1;
            run.m_offset = static_cast<uint32_t>(marking.m_words.size());
            switch (shape.m_shape) {
            case ValueShape::Record:
                for (uint32_t i = 0; i < shape.m_words; ++i) marking.m_words.push_back(in.Get());
                break;
            case ValueShape::Array: {
                const uint32_t elements = in.Get();
                marking.m_words.push_back(elements);
                uint32_t index = 0;
                for (uint32_t e = 0; e < elements; ++e) {
                    const uint32_t delta = in.Get();
                    index = e == 0 ? delta : index + delta + 1;
                    marking.m_words.push_back(index);
                    marking.m_words.push_back(in.Get());
                }
                break;
            }
            case ValueShape::Scalar:
            case ValueShape::Empty: break;
            }
            // The length is taken from what was appended, since an array's varies from run to run:
            // 1 + 2 * elements words.
            run.m_length = static_cast<uint32_t>(marking.m_words.size()) - run.m_offset;
            marking.m_tokens[p] += run.m_count;
            marking.m_runs.push_back(run);
        }
    }
    marking.m_firstRun[m_shapes.size()] = static_cast<uint32_t>(marking.m_runs.size());
    marking.m_placeStart[m_shapes.size()] = static_cast<uint32_t>(in.AlignToByte());
}

// Builds the runs only; m_packed and m_placeStart are left as they were.
void StateOfPlaces(const std::vector<PlaceShape>& shapes, UnpackedState& marking) {
    marking.m_words.clear();
    marking.m_runs.clear();
    marking.m_firstRun.assign(shapes.size() + 1, 0);
    marking.m_tokens.assign(shapes.size(), 0);
    std::vector<uint32_t> words;
    std::vector<ValueRun> tokens;
    for (size_t p = 0; p < shapes.size(); ++p) {
        marking.m_firstRun[p] = static_cast<uint32_t>(marking.m_runs.size());
        if (shapes[p].m_shape == ValueShape::Empty) continue;
        words.clear();
        tokens.clear();
        for (const Token* token : g_places[p]->Tokens()) {
            ValueRun run;
            run.m_offset = static_cast<uint32_t>(words.size());
            EncodeToken(*token, shapes[p], words);
            run.m_length = static_cast<uint32_t>(words.size()) - run.m_offset;
            run.m_count = 1;
            tokens.push_back(run);
        }
        // Sorts the descriptors, not the words, so the offsets stay valid. Equal tokens end up
        // side by side, which lets the loop below merge by looking at the last run alone: 5, 2, 5
        // becomes one run of 2 and a run of 5 with count 2.
        std::sort(tokens.begin(), tokens.end(), [&](const ValueRun& a, const ValueRun& b) {
            return CompareValues(words.data() + a.m_offset, a.m_length, words.data() + b.m_offset, b.m_length) < 0;
        });
        for (const ValueRun& token : tokens) {
            // The size test keeps a place's first token from being compared with the last run of
            // the place before, which would merge tokens across places.
            const bool same = marking.m_runs.size() > marking.m_firstRun[p] &&
                              CompareValues(marking.Words(marking.m_runs.back()), marking.m_runs.back().m_length,
                                            words.data() + token.m_offset, token.m_length) == 0;
            // Tested before the token is counted, so a place may reach kMaxPlaceTokens exactly and
            // the next token throws.
            if (marking.m_tokens[p] == kMaxPlaceTokens) throw PlaceTokenLimit{p};
            if (same) {
                ++marking.m_runs.back().m_count;
            } else {
                ValueRun run;
                run.m_offset = static_cast<uint32_t>(marking.m_words.size());
                run.m_length = token.m_length;
                run.m_count = 1;
                marking.m_words.insert(marking.m_words.end(), words.begin() + token.m_offset,
                                       words.begin() + token.m_offset + token.m_length);
                marking.m_runs.push_back(run);
            }
            ++marking.m_tokens[p];
        }
    }
    marking.m_firstRun[shapes.size()] = static_cast<uint32_t>(marking.m_runs.size());
}


std::vector<std::string> MarkingLines(const std::vector<PlaceShape>& shapes, const UnpackedState& marking) {
    std::vector<std::string> lines;
    lines.push_back("=====");
    std::vector<const ValueRun*> order;
    for (size_t p = 0; p < shapes.size(); ++p) {
        std::ostringstream line;
        line << g_places[p]->GetName() << ": ";
        order.clear();
        for (uint32_t r = marking.m_firstRun[p]; r < marking.m_firstRun[p + 1]; ++r)
            order.push_back(&marking.m_runs[r]);
        // Stored order is unsigned, so scalars are sorted again as signed for the report: -1
        // prints before 0. Pointers to the runs are sorted, which leaves the marking untouched.
        if (shapes[p].m_shape == ValueShape::Scalar)
            std::stable_sort(order.begin(), order.end(), [&](const ValueRun* a, const ValueRun* b) {
                return static_cast<int32_t>(marking.m_words[a->m_offset]) <
                       static_cast<int32_t>(marking.m_words[b->m_offset]);
            });
        bool first = true;
        for (const ValueRun* run : order) {
            // One token is decoded per run and printed m_count times; it belongs to this loop,
            // hence the delete below.
            Token* token = DecodeToken(shapes[p], marking.Words(*run), run->m_length);
            for (uint32_t i = 0; i < run->m_count; ++i) {
                if (!first) line << ", ";
                first = false;
                if (token != nullptr) token->Print(line);
            }
            delete token;
        }
        lines.push_back(line.str());
    }
    return lines;
}
