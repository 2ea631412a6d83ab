// Places: the held tokens and the tokens added during the current round.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "types/token.h"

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
    void SetInitText(const std::string& text) { m_initText = text; }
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
    int32_t m_typeId = 0;
    int64_t m_line = 0;
};

// The held tokens of a scalar place grouped by value, for the binding search:
// how many tokens hold each value and, while they are few, their positions in
// ascending order, so that a step that needs one value visits exactly the
// tokens the plain scan would accept, in the same order. Held tokens never
// change their value (the machine changes only tokens it has taken out of
// places), so the index changes only where the place adds or removes tokens.
class ValueIndex {
public:
    // Beyond this many tokens of one value the positions are not kept: such
    // a value is common enough that scanning the place finds it quickly,
    // and keeping them sorted under swap-with-last removal would not be cheap.
    static constexpr uint32_t kMaxPositions = 64;

    struct Bucket {
        uint32_t m_count = 0;
        bool m_dense = false;               // positions not kept
        std::vector<uint32_t> m_positions;  // ascending, while not dense
    };

    const Bucket* Find(uint32_t value) const {
        auto it = m_buckets.find(value);
        return it == m_buckets.end() ? nullptr : &it->second;
    }
    uint32_t Count(uint32_t value) const {
        const Bucket* bucket = Find(value);
        return bucket == nullptr ? 0 : bucket->m_count;
    }
    size_t Size() const { return m_size; }

    // A token of the value at a position beyond every indexed one.
    void Append(uint32_t value, uint32_t position);
    // The token of `value` at `position` leaves; the last token, of value
    // `lastValue` at `last`, fills its place unless it is the one leaving.
    // False when the index does not know these tokens (a held token changed
    // behind the place's back); it is then to be dropped.
    bool Remove(uint32_t value, uint32_t position, uint32_t lastValue, uint32_t last);

private:
    std::unordered_map<uint32_t, Bucket> m_buckets;
    size_t m_size = 0;
};

// The word the index files a token under: the scalar value. False for a
// token of another class, which a place with an index never holds.
bool IndexedValue(const Token* token, uint32_t& value);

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

    // The index of the held tokens by value; made on first use and kept up
    // to date from then on. Null when the place holds a token that is not
    // scalar.
    const ValueIndex* GetValueIndex();

    std::vector<Token*>& Tokens() { return m_tokens; }
    const std::vector<Token*>& Tokens() const { return m_tokens; }
    const std::vector<Token*>& Added() const { return m_added; }

private:
    void RemoveAt(size_t i);
    void Trim();
    std::vector<Token*> m_tokens;
    std::vector<Token*> m_added;
    std::vector<uint32_t> m_noted;  // kept between firings so it allocates once
    std::unique_ptr<ValueIndex> m_index;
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
