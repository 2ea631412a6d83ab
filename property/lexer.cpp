/*
 * Turns the text of a property into the lexeme list both parsers walk. SplitProperty skips blanks
 * and tabs, chooses a kind from the first character, measures how far the lexeme runs, and hands
 * the digits of a number to ReadNumber. It stops at the first character or number it cannot take.
 * On success the list closes with an End lexeme, which the parsers rely on to stop without a
 * bounds check of their own.
 */
#include "property/lexer.h"

namespace {

// Decimal, or hexadecimal after 0x, as the net writes numbers; but every
// character a digit, and no more than a word holds, so that a typing slip
// is not read as some other number.
bool ReadNumber(std::string_view text, uint32_t& value) {
    // A bare "0x" has no digits after the prefix, so it is read as decimal and fails at the x. An
    // upper-case "0X10" fails the same way.
    const bool hex = text.size() > 2 && text[0] == '0' && text[1] == 'x';
    uint64_t sum = 0;
    for (size_t i = hex ? 2 : 0; i < text.size(); ++i) {
        const char c = text[i];
        uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            return false;
        sum = sum * (hex ? 16 : 10) + digit;
        // Checked after each digit, so the next step starts from at most 4294967295 and cannot
        // overflow 64 bits: "4294967296" fails at its last digit.
        if (sum > UINT32_MAX) return false;
    }
    value = static_cast<uint32_t>(sum);
    return true;
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Longest first, so that "<->" is not read as "<" and "->".
constexpr std::string_view kSymbols[] = {"<->", "->", "&&", "||", "==", "!=", "<=", ">=", "<<", ">>",
                                         "<",   ">",  "!",  "+",  "-",  "*",  "/",  "%",  "&",  "|",
                                         "^",   "~",  "(",  ")",  "[",  "]",  ",",  ":",  "."};

}  // namespace

bool SplitProperty(std::string_view text, size_t firstColumn, Lexemes& out, std::string& error, size_t& errorColumn) {
    size_t i = 0;
    while (true) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        Lexeme lexeme;
        lexeme.m_column = firstColumn + i;
        if (i == text.size()) {
            out.push_back(std::move(lexeme));
            return true;
        }
        const char c = text[i];
        size_t length = 0;
        if (IsLetter(c)) {
            lexeme.m_kind = LexKind::Name;
            while (i + length < text.size() && (IsLetter(text[i + length]) || IsDigit(text[i + length]))) ++length;
        } else if (IsDigit(c)) {
            // As the net's reader takes a number: letters and digits, then
            // decimal or 0x hexadecimal.
            lexeme.m_kind = LexKind::Number;
            while (i + length < text.size() && (IsLetter(text[i + length]) || IsDigit(text[i + length]))) ++length;
        } else {
            lexeme.m_kind = LexKind::Symbol;
            // The first match wins, which is why the table's order matters.
            for (std::string_view symbol : kSymbols)
                if (text.substr(i, symbol.size()) == symbol) {
                    length = symbol.size();
                    break;
                }
            if (length == 0) {
                errorColumn = lexeme.m_column;
                const unsigned char u = static_cast<unsigned char>(c);
                error = u >= 33 && u < 127 ? "unexpected character '" + std::string(1, c) + "'"
                                           : "unexpected character (code " + std::to_string(u) + ")";
                return false;
            }
        }
        lexeme.m_text.assign(text.substr(i, length));
        // A number's run takes in letters too, so "12ab" is refused whole instead of being split
        // into 12 and ab.
        if (lexeme.m_kind == LexKind::Number && !ReadNumber(lexeme.m_text, lexeme.m_number)) {
            errorColumn = lexeme.m_column;
            error = "\"" + lexeme.m_text + "\" is not a number from 0 to 4294967295";
            return false;
        }
        i += length;
        out.push_back(std::move(lexeme));
    }
}
