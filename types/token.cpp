#include "types/token.h"

Token* Token::Clone() const { return new Token(); }
void Token::SetValue(uint32_t, uint32_t) {}
bool Token::GetValue(uint32_t, uint32_t&) const { return false; }
bool Token::Equals(const Token&) const { return true; }
std::ostream& Token::Print(std::ostream& out) const { return out << '*'; }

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
    return out << static_cast<int32_t>(m_value);
}

Token* ObjectToken::Clone() const { return new ObjectToken(*this); }
void ObjectToken::SetValue(uint32_t index, uint32_t word) {
    if (index < m_values.size()) m_values[index] = word;
}
bool ObjectToken::GetValue(uint32_t index, uint32_t& word) const {
    if (index >= m_values.size()) return false;
    word = m_values[index];
    return true;
}
bool ObjectToken::Equals(const Token& other) const {
    return m_values == static_cast<const ObjectToken&>(other).m_values;
}
std::ostream& ObjectToken::Print(std::ostream& out) const {
    out << '{';
    for (size_t i = 0; i < m_values.size(); ++i) {
        if (i > 0) out << ", ";
        out << static_cast<int32_t>(m_values[i]);
    }
    return out << '}';
}

Token* ArrayToken::Clone() const { return new ArrayToken(*this); }
void ArrayToken::SetValue(uint32_t index, uint32_t word) {
    if (static_cast<uint64_t>(index) < m_length) m_elements[index] = word;
}
bool ArrayToken::GetValue(uint32_t index, uint32_t& word) const {
    word = 0;
    if (static_cast<uint64_t>(index) >= m_length) return false;
    auto it = m_elements.find(index);
    if (it != m_elements.end()) word = it->second;
    return true;
}
bool ArrayToken::Equals(const Token& other) const {
    return m_elements == static_cast<const ArrayToken&>(other).m_elements;
}
std::ostream& ArrayToken::Print(std::ostream& out) const {
    out << '[';
    for (const auto& [index, word] : m_elements) out << index << '=' << word << ',';
    return out << ']';
}
