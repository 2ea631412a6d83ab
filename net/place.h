// Places: the held tokens and the tokens added during the current round.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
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

    std::vector<Token*>& Tokens() { return m_tokens; }
    const std::vector<Token*>& Tokens() const { return m_tokens; }
    const std::vector<Token*>& Added() const { return m_added; }

private:
    void RemoveAt(size_t i);
    std::vector<Token*> m_tokens;
    std::vector<Token*> m_added;
    std::vector<uint32_t> m_noted;  // kept between firings so it allocates once
};

extern std::vector<Place*>& g_places;
