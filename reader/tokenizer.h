// The one tokenizer shared by every reader and by the inscription compilers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The unread rest of the current input. It is a view into the text given to
// SetInput, so taking a lexeme off the front costs nothing per character.
extern std::string_view g_input;
extern std::string g_lexeme;  // last lexeme scanned; empty means end of input
extern bool g_peeked;         // g_lexeme scanned by Peek but still at the front of g_input

void SetInput(std::string_view text);
// The whole text last given to SetInput; the unread rest g_input is its end.
std::string_view InputText();
// Counts the calls of SetInput: two equal counts, the same text.
uint64_t InputSerial();
void Next();
void Peek();
void Consume();
void Scan();
