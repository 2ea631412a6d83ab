/*
 * Keeps, copies, compares and prints the words a token carries, in forms chosen by size. A plain
 * token has no word and a scalar one; a record holds its words inline or in a heap block, and an
 * array uses either one block, taken at the first store, or an ElementTree. Objects and blocks
 * alike come from TakeStorage and go back through GiveStorage with the size they were taken with,
 * so whatever decides a form must not change during a token's life. Equals casts its argument
 * unchecked: callers must pass a token of the same class.
 */
#include "types/token.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <new>

#include "types/token_pool.h"

namespace {

// Writes a number without going through the stream's locale machinery,
// which dominates printing large markings.
template <typename Number>
void WriteNumber(std::ostream& out, Number value) {
    // Sixteen characters hold any 32-bit number, the longest being -2147483648 with 11; a wider
    // type would need a larger buffer.
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.write(digits, result.ptr - digits);
}

}  // namespace

Token* Token::Clone() const { return new Token(); }
void Token::SetValue(uint32_t, uint32_t) {}
bool Token::GetValue(uint32_t, uint32_t&) const { return false; }
bool Token::Equals(const Token&) const { return true; }
std::ostream& Token::Print(std::ostream& out) const { return out << '*'; }

void* Token::operator new(size_t size) { return TakeStorage(size); }
// The size is that of the destroyed object's class; for a delete through a Token pointer this
// depends on a virtual destructor.
void Token::operator delete(void* storage, size_t size) { GiveStorage(storage, size); }

static_assert(sizeof(ScalarToken) == 16, "a scalar token is a pointer and two words");
static_assert(sizeof(ObjectToken) == 32, "a small record is one 32-byte slot");
static_assert(sizeof(ArrayToken) == 32, "an array token is one 32-byte slot");

Token* ScalarToken::Clone() const { return new ScalarToken(*this); }
void ScalarToken::SetValue(uint32_t, uint32_t word) { m_value = word; }
bool ScalarToken::GetValue(uint32_t, uint32_t& word) const {
    word = m_value;
    return true;
}
bool ScalarToken::Equals(const Token& other) const {
    return m_value == static_cast<const ScalarToken&>(other).m_value;
}
std::ostream& ScalarToken::Print(std::ostream& out) const {
    WriteNumber(out, static_cast<int32_t>(m_value));
    return out;
}

ObjectToken::ObjectToken(size_t words) : m_size(static_cast<uint32_t>(words)) {
    if (m_size <= kInlineWords) {
        // Fills the slots past m_size too, since the copy constructor copies all of them.
        std::fill_n(m_inline, kInlineWords, 0u);
    } else {
        m_heap = static_cast<uint32_t*>(TakeStorage(m_size * sizeof(uint32_t)));
        std::fill_n(m_heap, m_size, 0u);
    }
}

ObjectToken::ObjectToken(const ObjectToken& other) : Token(other), m_size(other.m_size) {
    if (m_size <= kInlineWords) {
        std::copy_n(other.m_inline, kInlineWords, m_inline);
    } else {
        m_heap = static_cast<uint32_t*>(TakeStorage(m_size * sizeof(uint32_t)));
        std::copy_n(other.m_heap, m_size, m_heap);
    }
}

ObjectToken::~ObjectToken() {
    // Must make the same choice as the constructors, because m_heap is only set for records above
    // the inline size.
    if (m_size > kInlineWords) GiveStorage(m_heap, m_size * sizeof(uint32_t));
}

Token* ObjectToken::Clone() const { return new ObjectToken(*this); }
void ObjectToken::SetValue(uint32_t index, uint32_t word) {
    if (index < m_size) Words()[index] = word;
}
bool ObjectToken::GetValue(uint32_t index, uint32_t& word) const {
    // Leaves `word` untouched, whereas an array token sets it to 0 when out of range.
    if (index >= m_size) return false;
    word = Words()[index];
    return true;
}
bool ObjectToken::Equals(const Token& other) const {
    const ObjectToken& that = static_cast<const ObjectToken&>(other);
    return m_size == that.m_size && std::equal(Words(), Words() + m_size, that.Words());
}
std::ostream& ObjectToken::Print(std::ostream& out) const {
    out << '{';
    const uint32_t* words = Words();
    for (uint32_t i = 0; i < m_size; ++i) {
        // The separator and the longest number take 2 + 11 = 13 characters.
        char text[16];
        char* end = text;
        if (i > 0) {
            *end++ = ',';
            *end++ = ' ';
        }
        end = std::to_chars(end, end + 11, static_cast<int32_t>(words[i])).ptr;
        out.write(text, end - text);
    }
    return out << '}';
}

ArrayToken::ArrayToken(uint64_t length) : m_length(length) {
    // The tree is built and destroyed by hand, so just one of m_block and m_elements is alive, as
    // IsShort tells.
    if (IsShort())
        m_block = nullptr;
    else
        new (&m_elements) ElementTree();
}

ArrayToken::ArrayToken(const ArrayToken& other) : Token(other), m_length(other.m_length) {
    if (!IsShort()) {
        new (&m_elements) ElementTree(other.m_elements);
        return;
    }
    m_block = nullptr;
    // An array nothing was stored in has no block, and its copy takes none either.
    if (other.m_block != nullptr) {
        m_block = static_cast<uint32_t*>(TakeStorage(BlockBytes()));
        std::memcpy(m_block, other.m_block, BlockBytes());
    }
}

ArrayToken::~ArrayToken() {
    if (!IsShort())
        m_elements.~ElementTree();
    else if (m_block != nullptr)
        GiveStorage(m_block, BlockBytes());
}

template <typename Visit>
void ArrayToken::ForEach(Visit&& visit) const {
    if (!IsShort()) {
        m_elements.ForEach(visit);
        return;
    }
    if (m_block == nullptr) return;
    // Word 0 of the block is a mask of stored indices, and element i sits in word i + 1. Each
    // round clears the lowest set bit: mask 1010 visits index 1 from word 2, then index 3 from
    // word 4.
    for (uint32_t stored = m_block[0]; stored != 0; stored &= stored - 1) {
        const uint32_t index = static_cast<uint32_t>(std::countr_zero(stored));
        visit(index, m_block[index + 1]);
    }
}

// Appends index and word in turn, in ascending index order, and returns the number of pairs, not
// of words.
uint32_t ArrayToken::AppendElements(std::vector<uint32_t>& words) const {
    uint32_t count = 0;
    ForEach([&](uint32_t index, uint32_t word) {
        words.push_back(index);
        words.push_back(word);
        ++count;
    });
    return count;
}

Token* ArrayToken::Clone() const { return new ArrayToken(*this); }

void ArrayToken::SetValue(uint32_t index, uint32_t word) {
    // Compared in 64 bits, since a length of 2^32 would become 0 in 32.
    if (static_cast<uint64_t>(index) >= m_length) return;
    if (!IsShort()) {
        m_elements.Store(index, word);
        return;
    }
    if (m_block == nullptr) {
        m_block = static_cast<uint32_t*>(TakeStorage(BlockBytes()));
        // Reading and comparing rely on zeros in the mask and in words never stored.
        std::memset(m_block, 0, BlockBytes());
    }
    // Storing 0 sets the bit as well, so such an element reads like an unstored one but is printed
    // and makes arrays unequal.
    m_block[0] |= uint32_t{1} << index;
    m_block[index + 1] = word;
}

bool ArrayToken::GetValue(uint32_t index, uint32_t& word) const {
    word = 0;
    if (static_cast<uint64_t>(index) >= m_length) return false;
    if (!IsShort()) {
        if (const uint32_t* stored = m_elements.Find(index)) word = *stored;
    } else if (m_block != nullptr) {
        // A word never stored is 0 in the block.
        word = m_block[index + 1];
    }
    return true;
}

bool ArrayToken::Equals(const Token& other) const {
    const ArrayToken& that = static_cast<const ArrayToken&>(other);
    if (!IsShort() && !that.IsShort()) return m_elements == that.m_elements;
    if (IsShort() && that.IsShort()) {
        const uint32_t stored = m_block != nullptr ? m_block[0] : 0;
        if (stored != (that.m_block != nullptr ? that.m_block[0] : 0)) return false;
        // Same stored bits; words never stored are 0 on both sides.
        if (stored == 0) return true;
        // Both blocks exist here, as the masks are equal and not 0. Equal masks also mean no
        // element lies beyond the shorter length, so lengths 4 and 8 compare four words and may be
        // equal.
        const uint64_t shorter = std::min(m_length, that.m_length);
        return std::memcmp(m_block + 1, that.m_block + 1, shorter * sizeof(uint32_t)) == 0;
    }
    // Arrays of different lengths, one short and one long: element by element.
    const ArrayToken& shortOne = IsShort() ? *this : that;
    const ArrayToken& longOne = IsShort() ? that : *this;
    const uint32_t* block = shortOne.m_block;
    uint32_t matched = 0;
    bool equal = true;
    longOne.ForEach([&](uint32_t index, uint32_t word) {
        ++matched;
        equal = equal && index < shortOne.m_length && block != nullptr && (block[0] >> index & 1u) != 0 &&
                block[index + 1] == word;
    });
    // The count catches elements only the short array has: with 0 and 2 stored there and a
    // matching 2 in the long one, `equal` stays true but 1 differs from 2.
    return equal && matched == static_cast<uint32_t>(std::popcount(block != nullptr ? block[0] : 0u));
}

std::ostream& ArrayToken::Print(std::ostream& out) const {
    out << '[';
    // Each element ends in a comma, the last too, as in [0=5,2=7,]. Words print unsigned here, so
    // the word a scalar shows as -1 appears as 4294967295. The longest element takes 10 + 1 + 10 +
    // 1 = 22 characters.
    ForEach([&out](uint32_t index, uint32_t word) {
        // One write per element: three stream calls each cost more than the digits.
        char text[24];
        char* end = std::to_chars(text, text + 10, index).ptr;
        *end++ = '=';
        end = std::to_chars(end, end + 10, word).ptr;
        *end++ = ',';
        out.write(text, end - text);
    });
    return out << ']';
}
