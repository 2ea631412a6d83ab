// Token values: the coloured tokens of the net and the values bound to variables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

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

protected:
    int32_t m_mark = MARK_FREE;
};

// Scalar tokens are most of what a net holds, so they come from a pool of
// 16-byte slots: a general allocation would double their footprint.
class ScalarToken : public Token {
public:
    ScalarToken() = default;
    Token* Clone() const override;
    void SetValue(uint32_t index, uint32_t word) override;
    bool GetValue(uint32_t index, uint32_t& word) const override;
    bool Equals(const Token& other) const override;
    std::ostream& Print(std::ostream& out) const override;

    uint32_t Value() const { return m_value; }

    static void* operator new(size_t size);
    static void operator delete(void* slot, size_t size);

private:
    uint32_t m_value = 0;
};

// The words of a record; a few of them live in the token itself, so a small
// record costs one allocation.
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

// Sparse: only stored elements cost memory, whatever the declared length.
// They are kept sorted by index in one flat array, so reading is a binary
// search and storing, copying and comparing cost in proportion to them.
class ArrayToken : public Token {
public:
    explicit ArrayToken(uint64_t length) : m_length(length) {}
    Token* Clone() const override;
    void SetValue(uint32_t index, uint32_t word) override;
    bool GetValue(uint32_t index, uint32_t& word) const override;
    bool Equals(const Token& other) const override;
    std::ostream& Print(std::ostream& out) const override;

private:
    std::vector<std::pair<uint32_t, uint32_t>> m_elements;  // (index, word), ascending index
    uint64_t m_length;
};
