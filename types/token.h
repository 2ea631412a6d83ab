// Token values: the coloured tokens of the net and the values bound to variables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "types/element_tree.h"

// Who owns a token and who may use it; places, the binding search and the
// machine agree through this mark.
enum : int32_t {
    MARK_FREE = 0,     // available to bindings; in g_tokens: owned by the variable table
    MARK_CLAIMED = 1,  // owned by a place (claimed by a search, or handed to a place)
    MARK_BOUND = 2,    // bound to a variable while the firing removes its inputs
};

class Token {
public:
    virtual ~Token() = default;
    virtual Token* Clone() const;
    virtual void SetValue(uint32_t index, uint32_t word);
    virtual bool GetValue(uint32_t index, uint32_t& word) const;
    virtual bool Equals(const Token& other) const;
    virtual std::ostream& Print(std::ostream& out) const;

    int32_t GetMark() const { return m_mark; }
    void SetMark(int32_t mark) { m_mark = mark; }

    // Every token comes from the token pool (types/token_pool.h): a general
    // allocation would double a scalar token's footprint and dominate the
    // cost of copying a record.
    static void* operator new(size_t size);
    static void operator delete(void* storage, size_t size);

protected:
    int32_t m_mark = MARK_FREE;
};

class ScalarToken : public Token {
public:
    ScalarToken() = default;
    Token* Clone() const override;
    void SetValue(uint32_t index, uint32_t word) override;
    bool GetValue(uint32_t index, uint32_t& word) const override;
    bool Equals(const Token& other) const override;
    std::ostream& Print(std::ostream& out) const override;

    // Direct access for the machine, which knows when a token is scalar.
    uint32_t Value() const { return m_value; }
    void SetWord(uint32_t word) { m_value = word; }

private:
    uint32_t m_value = 0;
};

// The words of a record; a few of them live in the token itself, so a small
// record is one pooled slot.
class ObjectToken : public Token {
public:
    explicit ObjectToken(size_t words);
    ObjectToken(const ObjectToken& other);
    ObjectToken& operator=(const ObjectToken&) = delete;
    ~ObjectToken() override;
    Token* Clone() const override;
    void SetValue(uint32_t index, uint32_t word) override;
    bool GetValue(uint32_t index, uint32_t& word) const override;
    bool Equals(const Token& other) const override;
    std::ostream& Print(std::ostream& out) const override;

    size_t Size() const { return m_size; }

private:
    static constexpr uint32_t kInlineWords = 4;
    uint32_t* Words() { return m_size <= kInlineWords ? m_inline : m_heap; }
    const uint32_t* Words() const { return m_size <= kInlineWords ? m_inline : m_heap; }

    uint32_t m_size;
    union {
        uint32_t m_inline[kInlineWords];
        uint32_t* m_heap;
    };
};

// Sparse: only stored elements cost memory, whatever the declared length,
// and a new array costs nothing. A short array keeps its words in one block
// with a bit for each stored element, so that storing and reading are a few
// instructions and copying one block copy; a longer one keeps its elements
// in a B+ tree ordered by index.
class ArrayToken : public Token {
public:
    explicit ArrayToken(uint64_t length);
    ArrayToken(const ArrayToken& other);
    ArrayToken& operator=(const ArrayToken&) = delete;
    ~ArrayToken() override;
    Token* Clone() const override;
    void SetValue(uint32_t index, uint32_t word) override;
    bool GetValue(uint32_t index, uint32_t& word) const override;
    bool Equals(const Token& other) const override;
    std::ostream& Print(std::ostream& out) const override;

    // Appends each stored element as its index and its word, by ascending
    // index; returns how many there were.
    uint32_t AppendElements(std::vector<uint32_t>& words) const;

private:
    // The block of a short array is a word of stored bits and the words:
    // at most 132 bytes, less than a tree leaf of 16 elements.
    static constexpr uint64_t kShortLength = 32;
    bool IsShort() const { return m_length <= kShortLength; }
    size_t BlockBytes() const { return (m_length + 1) * sizeof(uint32_t); }
    template <typename Visit>
    void ForEach(Visit&& visit) const;

    uint64_t m_length;
    union {
        uint32_t* m_block;  // short: none before the first store
        ElementTree m_elements;
    };
};
