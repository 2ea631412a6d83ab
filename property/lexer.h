// The words of a property: names, numbers and operators, each with the
// column it starts at, so that every complaint can say where.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "types/budget_allocator.h"

enum class LexKind : uint8_t { Name, Number, Symbol, End };

struct Lexeme {
    LexKind m_kind = LexKind::End;
    std::string m_text;
    uint32_t m_number = 0;  // of a Number
    size_t m_column = 0;    // 1-based, in the line the text came from
};

using Lexemes = std::vector<Lexeme, BudgetAllocator<Lexeme>>;

// Splits `text`, whose first character is at column `firstColumn`; the
// last lexeme is End, at the column past the text. False, with `error` and
// `errorColumn` set, at a character or number the language does not have.
bool SplitProperty(std::string_view text, size_t firstColumn, Lexemes& out, std::string& error, size_t& errorColumn);
