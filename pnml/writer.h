// Writes the loaded and assembled net as PNML: a place/transition net when
// every place holds the one value of its type, otherwise a symmetric net
// whose sorts are the net's enumerations and finite integer ranges. What has
// no PNML counterpart (records, arrays, statements, a second alternative,
// arithmetic on variables) is refused with one line that names it and where.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The largest integer token: up to it an unsigned comparison, as the net
// language makes, and a signed one, as a PNML integer range makes, agree,
// and the range 0..N is one the import reads back.
inline constexpr uint32_t kMaxExportInteger = INT32_MAX;

// Writes the document line by line through `line`; false, with nothing
// written, and the reason in `refusal` when the net does not translate.
// `netName` names the net (the file it came from).
bool WritePnml(const std::string& netName, const std::function<void(std::string_view)>& line,
               std::string& refusal);

// Text as XML character data or an attribute value: the five special
// characters as entities, control characters other than tab, line feed and
// carriage return, and bytes that are no UTF-8, as U+FFFD.
std::string XmlText(std::string_view text);
// A line as an XML comment, "<!-- text -->": characters as XmlText keeps
// them (without entities, which a comment does not read), "--" parted.
std::string XmlComment(std::string_view text);
// A valid XML id (an NCName) made from any text: letters, digits, '_', '-'
// and '.' are kept, any other byte becomes '_', and a start that is no
// letter or '_' gets a '_' before it.
std::string XmlId(std::string_view text);
