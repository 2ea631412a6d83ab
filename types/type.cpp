/*
 * Keeps the global tables of types and names, and turns literal text into tokens. A caller finds a
 * type id by name, takes the type from the registry and asks it for an empty token or one parsed
 * from a lexeme. Enumerations and records number their members in order of addition, so a token
 * holds positions, not names.
 */
#include "types/type.h"

#include <cstdlib>

// Never destroyed, so the types stay reachable, not leaked, when the process ends.
std::vector<Type*>& g_types = *new std::vector<Type*>();
std::map<std::string, Symbol> g_symbols;
std::map<std::string, Symbol> g_netNames;
std::map<std::string, int32_t> g_varIds;
std::vector<int32_t> g_varTypes;

// Types that don't override this, such as records and arrays, have no literal form and answer
// null.
Token* Type::ParseToken(const std::string&) const { return nullptr; }
Token* Type::NewToken() const { return nullptr; }

Token* ScalarType::NewToken() const { return new ScalarToken(); }

void EnumType::AddConstant(const std::string& name) {
    // A repeated name keeps its first position here, yet still takes a new place in the list
    // below.
    m_positions.emplace(name, static_cast<uint32_t>(m_constants.size()));
    m_constants.push_back(name);
}

uint32_t EnumType::IndexOf(const std::string& name) const {
    auto it = m_positions.find(name);
    // An unknown name gives the constant count, one past the last position; ParseToken relies on
    // that to reject it.
    return it == m_positions.end() ? static_cast<uint32_t>(m_constants.size()) : it->second;
}

Token* EnumType::ParseToken(const std::string& lexeme) const {
    uint32_t i = IndexOf(lexeme);
    if (i == m_constants.size()) return nullptr;
    Token* token = new ScalarToken();
    token->SetValue(0, i);
    return token;
}

Token* IntegerType::ParseToken(const std::string& lexeme) const {
    uint32_t value = 0;
    if (!ParseNumber(lexeme, value)) return nullptr;
    Token* token = new ScalarToken();
    token->SetValue(0, value);
    return token;
}

// The size is fixed now, so fields added later don't reach tokens already made.
Token* ObjectType::NewToken() const { return new ObjectToken(m_fields.size()); }

bool ObjectType::AddField(const std::string& name, int32_t typeId) {
    // The position is the field count before the append; a duplicate name leaves both containers
    // unchanged.
    if (!m_positions.emplace(name, static_cast<uint32_t>(m_fields.size())).second) return false;
    m_fields.emplace_back(name, typeId);
    return true;
}

bool ObjectType::FindField(const std::string& name, uint32_t& index) const {
    auto it = m_positions.find(name);
    index = it == m_positions.end() ? static_cast<uint32_t>(m_fields.size()) : it->second;
    return it != m_positions.end();
}

Token* ArrayType::NewToken() const { return new ArrayToken(m_length); }

const Symbol* FindSymbol(const std::map<std::string, Symbol>& table, const std::string& name) {
    auto it = table.find(name);
    return it == table.end() ? nullptr : &it->second;
}

bool LookupType(const std::string& name, int32_t& typeId) {
    const Symbol* symbol = FindSymbol(g_symbols, name);
    // A constant's entry also carries a type id, so the kind must be checked too. On failure
    // typeId is left untouched.
    if (symbol == nullptr || symbol->m_kind != SYM_TYPE) return false;
    typeId = symbol->m_id;
    return true;
}

// Formatted input ("%u", "%x") reads like strtoul and keeps the low 32 bits of
// what it read; strtoul gives the same digits a defined result on overflow.
static bool ConvertUnsigned(const char* text, int base, uint32_t& value) {
    if (base == 10 && *text >= '0' && *text <= '9') {
        // Plain digits, the common literal, without the library's locale
        // handling; a number too long to add up exactly goes the long way.
        uint64_t sum = 0;
        int digits = 0;
        const char* p = text;
        // Nineteen digits always fit in 64 bits. "4294967297" sums exactly, and the cast below
        // keeps 1.
        for (; *p >= '0' && *p <= '9' && digits < 19; ++p, ++digits) sum = sum * 10 + static_cast<uint64_t>(*p - '0');
        if (!(*p >= '0' && *p <= '9')) {
            value = static_cast<uint32_t>(sum);
            return true;
        }
    }
    char* end = nullptr;
    unsigned long long converted = std::strtoull(text, &end, base);
    // No digits were read, as with "0x" alone, whose remainder is empty.
    if (end == text) return false;
    value = static_cast<uint32_t>(converted);
    return true;
}

bool ParseNumber(const std::string& text, uint32_t& value) {
    if (text.size() >= 2 && text[0] == '0' && text[1] == 'x')
        return ConvertUnsigned(text.c_str() + 2, 16, value);
    return ConvertUnsigned(text.c_str(), 10, value);
}

bool ParseCount(const std::string& text, uint32_t& value) {
    return ConvertUnsigned(text.c_str(), 10, value);
}

bool IsIdentifier(const std::string& text) {
    // Only the first character is tested.
    if (text.empty()) return false;
    char c = text[0];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
