// Text made safe for a Graphviz DOT picture.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The length of the well-formed UTF-8 sequence that starts at text[i], or 0.
size_t Utf8Length(std::string_view text, size_t i);
// Appends the bytes from text[i] on that are not ASCII: a well-formed UTF-8
// character as it is, any other byte as the visible text \xNN (Graphviz
// reads its input as UTF-8 and warns about anything else), the backslash
// written as `backslash`. Returns the number of bytes taken.
size_t AppendNonAscii(std::string& out, std::string_view text, size_t i, std::string_view backslash);
// The inside of a DOT string: quotes and backslashes escaped, a line feed as
// the line break \n, any other control character as a blank, a byte that is
// no part of a well-formed UTF-8 character as the visible text \xNN.
std::string DotEscape(std::string_view text);
