// Places: the held tokens and the tokens added during the current round.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "net/value_index.h"
#include "types/budget_allocator.h"
#include "types/charged_bytes.h"
#include "types/token.h"

// A place's lists of tokens count against the memory budget with the tokens
// themselves: for scalar tokens the pointers are a third of the storage.
using TokenList = std::vector<Token*, BudgetAllocator<Token*>>;

class PlaceBase {
public:
    virtual ~PlaceBase() = default;
    virtual void AddToken(Token* token) = 0;
    virtual void ClearMarks() = 0;
    virtual void RemoveMarked() = 0;
    virtual void CommitAdded() = 0;
    virtual std::ostream& Print(std::ostream& out) const = 0;

    void SetIndex(int32_t index) { m_index = index; }
    void SetName(const std::string& name) { m_name = name; }
    void SetTypeName(const std::string& name) { m_typeName = name; }
    // The text can be a line of a gigabyte: charged before it is copied.
    void SetInitText(const std::string& text) {
        m_textCharge.Set(text.size());
        m_initText = text;
    }
    void SetLine(int64_t line) { m_line = line; }
    int64_t GetLine() const { return m_line; }  // of its declaration
    int32_t GetIndex() const { return m_index; }
    const std::string& GetName() const { return m_name; }
    const std::string& GetTypeName() const { return m_typeName; }
    const std::string& GetInitText() const { return m_initText; }
    int32_t GetTypeId() const { return m_typeId; }

    bool ParseType();
    bool ParseInitTokens();

protected:
    int32_t m_index = 0;
    std::string m_name;
    std::string m_typeName;
    std::string m_initText;
    ChargedBytes m_textCharge;  // for m_initText
    int32_t m_typeId = 0;
    int64_t m_line = 0;
};

class Place : public PlaceBase {
public:
    ~Place() override;
    void AddToken(Token* token) override;
    void ClearMarks() override;
    void RemoveMarked() override;
    void CommitAdded() override;
    std::ostream& Print(std::ostream& out) const override;

    // RemoveMarked for a firing, in which the only held tokens not free are
    // the ones the binding search claimed: the firing notes their positions,
    // and RemoveNoted leaves the same order as RemoveMarked at a cost that
    // grows with the tokens removed, not with the tokens held.
    void NoteClaimed(uint32_t position) { m_noted.push_back(position); }
    void RemoveNoted();
    // For a firing that claimed this one token of the place, bound to a
    // variable: it leaves without being deleted and keeps its mark, and the
    // last held token fills its position, as RemoveMarked would do.
    void TakeBound(uint32_t position) {
        if (m_valueIndex != nullptr) Unindex(position);
        m_tokens[position] = m_tokens.back();
        m_tokens.pop_back();
        Trim();
    }

    // The index of the held tokens by value; made on first use and kept up
    // to date from then on. Null when the place holds a token that is not
    // scalar.
    const ValueIndex* GetValueIndex();

    TokenList& Tokens() { return m_tokens; }
    const TokenList& Tokens() const { return m_tokens; }
    const TokenList& Added() const { return m_added; }

private:
    void RemoveAt(size_t i);
    void Unindex(size_t i);
    // A place that emptied keeps no large buffer: halving once a quarter is
    // used costs a constant per removed token.
    void Trim() {
        if (m_tokens.capacity() > 256 && m_tokens.size() < m_tokens.capacity() / 4) m_tokens.shrink_to_fit();
    }
    TokenList m_tokens;
    TokenList m_added;
    std::vector<uint32_t> m_noted;  // kept between firings so it allocates once
    std::unique_ptr<ValueIndex> m_valueIndex;
    bool m_unindexable = false;  // a held token was not scalar
};

extern std::vector<Place*>& g_places;

// Where the tokens added on one thread go instead of into their places, while
// it is set on that thread: the explorer collects a firing's output this way
// without touching the places that other threads read.
class AddedTokenSink {
public:
    virtual ~AddedTokenSink() = default;
    // Owns the token from now on.
    virtual void Take(int32_t place, Token* token) = 0;
};
extern thread_local AddedTokenSink* t_addedTokenSink;
