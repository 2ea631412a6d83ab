#include "pnml/xml.h"

#include <libxml/parser.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "types/memory_budget.h"

namespace {

// libxml2's document takes about this many bytes per byte of input; what it
// holds is charged to the budget while it lives.
constexpr size_t kDocumentBytesPerInputByte = 8;

// Charged for a scope, refunded at its end.
class Charge {
public:
    explicit Charge(size_t bytes) : m_bytes(bytes) { ChargeMemory(bytes); }
    ~Charge() { RefundMemory(m_bytes); }
    Charge(const Charge&) = delete;
    Charge& operator=(const Charge&) = delete;

private:
    size_t m_bytes;
};

struct DocumentFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// libxml2 reports through a global handler unless told not to: its messages
// are dropped here, and the first error, the cause of any that follow, is kept.
void Silent(void*, const char*, ...) {}

// A template, as libxml2 versions differ in the constness of the error.
template <class Error>
void KeepFirst(void* data, Error* error) {
    auto* first = static_cast<PnmlError*>(data);
    if (!first->message.empty() || error == nullptr || error->level < XML_ERR_ERROR) return;
    first->line = error->line;
    first->message = error->message != nullptr ? error->message : "unreadable";
    while (!first->message.empty() && (first->message.back() == '\n' || first->message.back() == ' '))
        first->message.pop_back();
}

}  // namespace

std::string XmlContent(const xmlNode* node) {
    xmlChar* value = xmlNodeGetContent(node);
    if (value == nullptr) return "";
    std::string text = reinterpret_cast<const char*>(value);
    xmlFree(value);
    return text;
}

bool WalkXml(std::string_view text, const std::function<bool(const xmlNode*)>& walk, PnmlError& error) {
    if (text.size() > kMaxPnmlFileBytes || text.size() > static_cast<size_t>(INT32_MAX)) {
        error.message = "larger than " + std::to_string(kMaxPnmlFileBytes >> 20) + " MiB";
        return false;
    }
    Charge charge(text.size() * kDocumentBytesPerInputByte);
    xmlSetGenericErrorFunc(nullptr, Silent);
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (context == nullptr) throw OutOfMemory();
    // No network, no entity substitution (XML_PARSE_NOENT stays off), no DTD
    // loading and no XInclude: the file cannot make the parser read anything else.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_BIG_LINES;
    PnmlError first;
    xmlSetStructuredErrorFunc(&first, static_cast<xmlStructuredErrorFunc>(KeepFirst));
    std::unique_ptr<xmlDoc, DocumentFree> doc(
        xmlCtxtReadMemory(context, text.data(), static_cast<int>(text.size()), nullptr, nullptr, options));
    const bool wellFormed = doc != nullptr && context->wellFormed;
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    xmlFreeParserCtxt(context);
    if (!wellFormed) {
        error.line = first.line;
        error.message = "not well-formed XML: " + (first.message.empty() ? std::string("unreadable") : first.message);
        return false;
    }
    return walk(xmlDocGetRootElement(doc.get()));
}

bool WalkXmlFile(const std::string& path, const std::function<bool(const xmlNode*)>& walk, PnmlError& error) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        error = PnmlError{0, std::string("cannot be read: ") + std::strerror(errno)};
        return false;
    }
    std::string text;
    char buffer[1 << 16];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        if (text.size() + got > kMaxPnmlFileBytes) {
            RefundMemory(text.size());
            error = PnmlError{0, "larger than " + std::to_string(kMaxPnmlFileBytes >> 20) + " MiB"};
            return false;
        }
        ChargeMemory(got);
        text.append(buffer, got);
    }
    const size_t charged = text.size();
    const bool failed = std::ferror(file.get()) != 0;
    bool ok = false;
    if (failed) {
        error = PnmlError{0, std::string("cannot be read: ") + std::strerror(errno)};
    } else {
        try {
            ok = WalkXml(text, walk, error);
        } catch (...) {
            RefundMemory(charged);
            throw;
        }
    }
    RefundMemory(charged);
    return ok;
}
