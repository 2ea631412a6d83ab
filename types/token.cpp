#include "types/token.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>

namespace {

// Writes a number without going through the stream's locale machinery,
// which dominates printing large markings.
template <typename Number>
void WriteNumber(std::ostream& out, Number value) {
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.write(digits, result.ptr - digits);
}

#if defined(__SANITIZE_ADDRESS__)
#define PETRI_POOL_TOKENS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PETRI_POOL_TOKENS 0
#endif
#endif
#ifndef PETRI_POOL_TOKENS
#define PETRI_POOL_TOKENS 1
#endif

#if PETRI_POOL_TOKENS
// Fixed-size slots carved from large blocks; freed slots are reused first.
// Blocks are never given back, so the footprint is the peak number of live
// scalar tokens, and a net in a steady state stays flat. Under the address
// sanitizer the plain allocator is used, so that it still sees every token.
class SlotPool {
public:
    explicit SlotPool(size_t slotSize) : m_slotSize(slotSize) {}
    void* Take() {
        if (m_free != nullptr) {
            Slot* slot = m_free;
            m_free = slot->m_next;
            return slot;
        }
        if (m_left == 0) Grow();
        void* slot = m_next;
        m_next += m_slotSize;
        --m_left;
        return slot;
    }
    void Give(void* p) {
        Slot* slot = static_cast<Slot*>(p);
        slot->m_next = m_free;
        m_free = slot;
    }

private:
    struct Slot {
        Slot* m_next;
    };
    void Grow() {
        // Blocks double up to 1 MiB, so a small net stays small.
        m_blockSlots = std::min<size_t>(m_blockSlots * 2, (size_t{1} << 20) / m_slotSize);
        m_blocks.push_back(static_cast<char*>(::operator new(m_blockSlots * m_slotSize)));
        m_next = m_blocks.back();
        m_left = m_blockSlots;
    }
    size_t m_slotSize;
    size_t m_blockSlots = 128;
    Slot* m_free = nullptr;
    char* m_next = nullptr;
    size_t m_left = 0;
    std::vector<char*> m_blocks;  // kept so that the blocks stay reachable
};

SlotPool& ScalarPool() {
    // Never destroyed: tokens may still be deleted while the program exits.
    static SlotPool* pool = new SlotPool(sizeof(ScalarToken));
    return *pool;
}
#endif

}  // namespace

Token* Token::Clone() const { return new Token(); }
void Token::SetValue(uint32_t, uint32_t) {}
bool Token::GetValue(uint32_t, uint32_t&) const { return false; }
bool Token::Equals(const Token&) const { return true; }
std::ostream& Token::Print(std::ostream& out) const { return out << '*'; }

static_assert(sizeof(ScalarToken) == 16, "a scalar token is a pointer and two words");

void* ScalarToken::operator new(size_t size) {
#if PETRI_POOL_TOKENS
    if (size == sizeof(ScalarToken)) return ScalarPool().Take();
#endif
    return ::operator new(size);
}

void ScalarToken::operator delete(void* slot, size_t size) {
    if (slot == nullptr) return;
#if PETRI_POOL_TOKENS
    if (size == sizeof(ScalarToken)) {
        ScalarPool().Give(slot);
        return;
    }
#endif
    ::operator delete(slot, size);
}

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
        std::fill_n(m_inline, kInlineWords, 0u);
    } else {
        m_heap = new uint32_t[m_size]();
    }
}

ObjectToken::ObjectToken(const ObjectToken& other) : Token(other), m_size(other.m_size) {
    if (m_size <= kInlineWords) {
        std::copy_n(other.m_inline, kInlineWords, m_inline);
    } else {
        m_heap = new uint32_t[m_size];
        std::copy_n(other.m_heap, m_size, m_heap);
    }
}

ObjectToken::~ObjectToken() {
    if (m_size > kInlineWords) delete[] m_heap;
}

Token* ObjectToken::Clone() const { return new ObjectToken(*this); }
void ObjectToken::SetValue(uint32_t index, uint32_t word) {
    if (index < m_size) Words()[index] = word;
}
bool ObjectToken::GetValue(uint32_t index, uint32_t& word) const {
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
        if (i > 0) out.write(", ", 2);
        WriteNumber(out, static_cast<int32_t>(words[i]));
    }
    return out << '}';
}

static bool IndexBelow(const std::pair<uint32_t, uint32_t>& element, uint32_t index) {
    return element.first < index;
}

Token* ArrayToken::Clone() const { return new ArrayToken(*this); }
void ArrayToken::SetValue(uint32_t index, uint32_t word) {
    if (static_cast<uint64_t>(index) >= m_length) return;
    auto it = std::lower_bound(m_elements.begin(), m_elements.end(), index, IndexBelow);
    if (it != m_elements.end() && it->first == index)
        it->second = word;
    else
        m_elements.insert(it, {index, word});
}
bool ArrayToken::GetValue(uint32_t index, uint32_t& word) const {
    word = 0;
    if (static_cast<uint64_t>(index) >= m_length) return false;
    auto it = std::lower_bound(m_elements.begin(), m_elements.end(), index, IndexBelow);
    if (it != m_elements.end() && it->first == index) word = it->second;
    return true;
}
bool ArrayToken::Equals(const Token& other) const {
    return m_elements == static_cast<const ArrayToken&>(other).m_elements;
}
std::ostream& ArrayToken::Print(std::ostream& out) const {
    out << '[';
    for (const auto& [index, word] : m_elements) {
        WriteNumber(out, index);
        out << '=';
        WriteNumber(out, word);
        out << ',';
    }
    return out << ']';
}
