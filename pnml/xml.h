// libxml2 as the PNML reader and the formula files use it: read once, with
// no network, no entities and no DTD, the document charged to the memory
// budget while it lives, and the first error kept with its line.
#pragma once

#include <libxml/tree.h>

#include <functional>
#include <string>
#include <string_view>

#include "pnml/reader.h"

// Parses the text and calls `walk` with the root element (null when there
// is none) while the document lives. False with the error filled in, by the
// parser ("not well-formed XML: ...") or by `walk`.
bool WalkXml(std::string_view text, const std::function<bool(const xmlNode*)>& walk, PnmlError& error);
// Reads the file whole, up to kMaxPnmlFileBytes, and walks it so.
bool WalkXmlFile(const std::string& path, const std::function<bool(const xmlNode*)>& walk, PnmlError& error);

inline std::string_view XmlName(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }
inline bool XmlIs(const xmlNode* node, std::string_view name) {
    return node->type == XML_ELEMENT_NODE && XmlName(node) == name;
}
inline long XmlLine(const xmlNode* node) { return xmlGetLineNo(node); }
// The text of the element and everything in it.
std::string XmlContent(const xmlNode* node);
