// Token values: the coloured tokens of the net and the values bound to variables.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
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

class ScalarToken : public Token {
public:
    ScalarToken() = default;
    Token* Clone() const override;
    void SetValue(uint32_t index, uint32_t word) override;
    bool GetValue(uint32_t index, uint32_t& word) const override;
    bool Equals(const Token& other) const override;
    std::ostream& Print(std::ostream& out) const override;

private:
    uint32_t m_value = 0;
};

class ObjectToken : public Token {
public:
    explicit ObjectToken(size_t words) : m_values(words, 0) {}
    Token* Clone() const override;
    void SetValue(uint32_t index, uint32_t word) override;
    bool GetValue(uint32_t index, uint32_t& word) const override;
    bool Equals(const Token& other) const override;
    std::ostream& Print(std::ostream& out) const override;

private:
    std::vector<uint32_t> m_values;
};

// Sparse: only stored elements cost memory, whatever the declared length.
class ArrayToken : public Token {
public:
    explicit ArrayToken(uint64_t length) : m_length(length) {}
    Token* Clone() const override;
    void SetValue(uint32_t index, uint32_t word) override;
    bool GetValue(uint32_t index, uint32_t& word) const override;
    bool Equals(const Token& other) const override;
    std::ostream& Print(std::ostream& out) const override;

private:
    std::map<uint32_t, uint32_t> m_elements;
    uint64_t m_length;
};
