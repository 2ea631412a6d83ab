#include "reader/tokenizer.h"

#include <cstddef>

#include "types/charged_bytes.h"

static std::string g_inputText;  // owns the text that g_input views
static ChargedBytes g_inputCharge;  // for it: a text can be a line of a gigabyte
static uint64_t g_inputSerial = 0;
std::string_view g_input;
std::string g_lexeme;
bool g_peeked = false;

void SetInput(std::string_view text) {
    // The text may be a view into the old input (the place reader keeps the
    // rest of a line), so copy before the old buffer is overwritten.
    // Both are held for a moment, the copy made and the old text.
    g_inputCharge.Set(g_inputText.capacity() + text.size());
    std::string copy(text);
    g_inputText.swap(copy);
    std::string().swap(copy);
    g_inputCharge.Set(g_inputText.capacity());
    g_input = g_inputText;
    g_peeked = false;
    ++g_inputSerial;
}

uint64_t InputSerial() { return g_inputSerial; }

std::string_view InputText() { return g_inputText; }

static bool IsBlank(char c) { return static_cast<signed char>(c) <= 32; }
static bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

static bool IsOperatorPair(char a, char b) {
    static const char* const kPairs[] = {"<=", ">=", "==", "!=", "&&", "||", "<<", ">>"};
    for (const char* pair : kPairs)
        if (pair[0] == a && pair[1] == b) return true;
    return false;
}

void Scan() {
    g_lexeme.clear();
    size_t skip = 0;
    while (skip < g_input.size() && IsBlank(g_input[skip])) ++skip;
    g_input.remove_prefix(skip);
    if (g_input.empty()) return;

    char first = g_input[0];
    size_t length = 1;
    if (IsLetter(first) || first == '_') {
        while (length < g_input.size() &&
               (IsLetter(g_input[length]) || IsDigit(g_input[length]) || g_input[length] == '_'))
            ++length;
    } else if (IsDigit(first)) {
        while (length < g_input.size() &&
               (IsLetter(g_input[length]) || IsDigit(g_input[length]) || g_input[length] == '.'))
            ++length;
    } else if (g_input.size() >= 2 && IsOperatorPair(first, g_input[1])) {
        length = 2;
    }
    g_lexeme.assign(g_input.substr(0, length));
}

void Next() {
    if (!g_peeked) Scan();
    Consume();
}

void Peek() {
    if (g_peeked) return;
    Scan();
    g_peeked = true;
}

void Consume() {
    g_peeked = false;
    g_input.remove_prefix(g_lexeme.size() <= g_input.size() ? g_lexeme.size() : g_input.size());
}
