// Text made safe for a DOT picture, for the inspector's picture of a net and
// the explorer's picture of its states alike.
#include "net/dot_text.h"

// The length of the well-formed UTF-8 sequence that starts at text[i], or 0.
size_t Utf8Length(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;   // no overlong forms
        if (lead == 0xed) high = 0x9f;  // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (text.size() - i < length || byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xbf) return 0;
    return length;
}

// Appends the bytes from text[i] on that are not ASCII: a well-formed UTF-8
// character as it is, any other byte as the visible text \xNN (Graphviz
// reads its input as UTF-8 and warns about anything else), the backslash
// written as `backslash`. Returns the number of bytes taken.
size_t AppendNonAscii(std::string& out, std::string_view text, size_t i, std::string_view backslash) {
    const size_t length = Utf8Length(text, i);
    if (length > 0) {
        out.append(text.substr(i, length));
        return length;
    }
    static const char kHex[] = "0123456789abcdef";
    const unsigned char c = static_cast<unsigned char>(text[i]);
    out += backslash;
    out += 'x';
    out += kHex[c >> 4];
    out += kHex[c & 0xf];
    return 1;
}

std::string DotEscape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            i += AppendNonAscii(escaped, text, i, "\\\\");
            continue;
        }
        if (c == '"' || c == '\\') {
            escaped += '\\';
            escaped += c;
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            escaped += ' ';
        } else {
            escaped += c;
        }
        ++i;
    }
    return escaped;
}
