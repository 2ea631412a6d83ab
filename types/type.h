// The type model, the type registry and the name tables.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "types/token.h"

class Type {
public:
    Type(int32_t id, std::string name) : m_id(id), m_name(std::move(name)) {}
    virtual ~Type() = default;
    // Both factories return a new token owned by the caller, or null.
    virtual Token* ParseToken(const std::string& lexeme) const;
    virtual Token* NewToken() const;
    virtual bool IsScalar() const { return true; }
    virtual bool IsArray() const { return false; }

    int32_t GetId() const { return m_id; }
    const std::string& GetName() const { return m_name; }

protected:
    int32_t m_id;
    std::string m_name;
};

class ScalarType : public Type {
public:
    using Type::Type;
    Token* NewToken() const override;
};

class EnumType : public ScalarType {
public:
    using ScalarType::ScalarType;
    Token* ParseToken(const std::string& lexeme) const override;
    void AddConstant(const std::string& name);
    uint32_t IndexOf(const std::string& name) const;
    const std::vector<std::string>& GetConstants() const { return m_constants; }

private:
    std::vector<std::string> m_constants;
    // Name to its first position, so that a literal costs the same in an
    // enumeration of a hundred thousand constants as in one of two.
    std::unordered_map<std::string, uint32_t> m_positions;
};

class IntegerType : public ScalarType {
public:
    IntegerType(int32_t id, std::string name, bool isSigned)
        : ScalarType(id, std::move(name)), m_signed(isSigned) {}
    Token* ParseToken(const std::string& lexeme) const override;
    bool IsSigned() const { return m_signed; }

private:
    bool m_signed;
};

class ObjectType : public Type {
public:
    using Type::Type;
    Token* NewToken() const override;
    bool IsScalar() const override { return false; }
    bool AddField(const std::string& name, int32_t typeId);
    bool FindField(const std::string& name, uint32_t& index) const;
    const std::vector<std::pair<std::string, int32_t>>& GetFields() const { return m_fields; }

private:
    std::vector<std::pair<std::string, int32_t>> m_fields;
    std::unordered_map<std::string, uint32_t> m_positions;  // field name to its position
};

class ArrayType : public Type {
public:
    using Type::Type;
    Token* NewToken() const override;
    bool IsScalar() const override { return false; }
    bool IsArray() const override { return true; }
    void SetShape(uint64_t length, int32_t elementType) {
        m_length = length;
        m_elementType = elementType;
    }
    uint64_t GetLength() const { return m_length; }
    int32_t GetElementType() const { return m_elementType; }

private:
    uint64_t m_length = 0;
    int32_t m_elementType = 0;
};

enum : int32_t {
    SYM_TYPE = 0,        // m_id: the type id
    SYM_CONST = 1,       // m_id: the type id of its enumeration
    SYM_VAR = 2,         // m_id: the variable's type id
    SYM_KEYWORD = 3,     // m_id: 0
    SYM_PLACE = 4,       // m_id: index in g_places
    SYM_TRANSITION = 5,  // m_id: index in g_transitions
};

struct Symbol {
    int32_t m_kind = 0;
    int32_t m_id = 0;
};

extern std::vector<Type*>& g_types;                // indexed by type id; owns the types
extern std::map<std::string, Symbol> g_symbols;    // keywords, types, constants, variables
extern std::map<std::string, Symbol> g_netNames;   // places and transitions
extern std::map<std::string, int32_t> g_varIds;    // variable name to variable id
extern std::vector<int32_t> g_varTypes;            // variable id to type id

// Looks up a symbol; null when the name has no entry.
const Symbol* FindSymbol(const std::map<std::string, Symbol>& table, const std::string& name);
bool LookupType(const std::string& name, int32_t& typeId);
// The numeric literal: "0x" then hexadecimal, otherwise decimal; as "%x" / "%u" read it.
bool ParseNumber(const std::string& text, uint32_t& value);
// An array length: decimal only.
bool ParseCount(const std::string& text, uint32_t& value);
bool IsIdentifier(const std::string& text);
