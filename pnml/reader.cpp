// PNML through libxml2: a DOM walked once into the plain model of reader.h.
#include "pnml/reader.h"


#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "pnml/xml.h"

namespace {

// libxml2 hands out a copy that the caller must release with xmlFree. A missing attribute and an
// empty one both give "", so callers that must tell them apart ask HasAttribute first.
std::string Attribute(const xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (value == nullptr) return "";
    std::string text = reinterpret_cast<const char*>(value);
    xmlFree(value);
    return text;
}

bool HasAttribute(const xmlNode* node, const char* name) {
    return xmlHasProp(node, reinterpret_cast<const xmlChar*>(name)) != nullptr;
}

// The first element child of that name, or null.
const xmlNode* Child(const xmlNode* node, std::string_view name) {
    for (const xmlNode* child = node->children; child != nullptr; child = child->next)
        if (XmlIs(child, name)) return child;
    return nullptr;
}

const xmlNode* FirstElement(const xmlNode* node) {
    for (const xmlNode* child = node->children; child != nullptr; child = child->next)
        if (child->type == XML_ELEMENT_NODE) return child;
    return nullptr;
}

// Fills m_net from the tree and stops at the first problem: each method returns false after Fail,
// and its caller passes that straight up. Net checks the root and the net type, which must be
// known before the nodes are read, since it decides which labels Place, Transition and Arc accept.
// Sorts, guards, markings and inscriptions go through Term into the one list m_net.terms and are
// kept as indices into it.
class Reader {
public:
    Reader(PnmlNet& net, PnmlError& error) : m_net(net), m_error(error) {}

    bool Net(const xmlNode* root) {
        if (!XmlIs(root, "pnml")) return Fail(root, "not PNML: the root element is <" + std::string(XmlName(root)) + ">");
        const xmlNode* net = nullptr;
        for (const xmlNode* child = root->children; child != nullptr; child = child->next) {
            if (!XmlIs(child, "net")) continue;
            if (net != nullptr) return Fail(child, "a second <net>: one net a file is read");
            net = child;
        }
        if (net == nullptr) return Fail(root, "not PNML: <pnml> holds no <net>");
        m_net.id = Attribute(net, "id");
        const std::string type = Attribute(net, "type");
        // The type is a URI and is told by its ending alone, so what stands before the last slash
        // does not matter.
        if (EndsWith(type, "/ptnet")) {
            m_net.symmetric = false;
        } else if (EndsWith(type, "/symmetricnet")) {
            m_net.symmetric = true;
        } else {
            return Fail(net, "net type \"" + type + "\" is not supported (ptnet and symmetricnet are)");
        }
        // Pages nest: walked with a list of those still to read.
        std::vector<const xmlNode*> pending = {net};
        // The list works as a stack: a page is read after the rest of the page that holds it, and
        // of two sibling pages the later one is read first. The order of places and transitions in
        // the model can thus differ from the file's; arcs name their ends by id and do not depend
        // on it.
        while (!pending.empty()) {
            const xmlNode* page = pending.back();
            pending.pop_back();
            for (const xmlNode* child = page->children; child != nullptr; child = child->next) {
                if (child->type != XML_ELEMENT_NODE) continue;
                const std::string_view name = XmlName(child);
                bool ok = true;
                if (name == "page") {
                    pending.push_back(child);
                } else if (name == "place") {
                    ok = Place(child);
                } else if (name == "transition") {
                    ok = Transition(child);
                } else if (name == "arc") {
                    ok = Arc(child);
                } else if (name == "declaration" && page == net) {
                    // Declarations are taken directly under <net>; inside a page the element falls
                    // through to the refusal below.
                    ok = Declarations(child);
                } else if (name == "referencePlace" || name == "referenceTransition") {
                    ok = Fail(child, "<" + std::string(name) + "> is not supported");
                } else if (name != "name" && name != "graphics" && name != "toolspecific") {
                    ok = Fail(child, "<" + std::string(name) + "> is not supported here");
                }
                if (!ok) return false;
            }
        }
        return true;
    }

private:
    static bool EndsWith(const std::string& text, std::string_view end) {
        // The length is tested first, because the subtraction would wrap for a text shorter than
        // the ending.
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    }

    bool Fail(const xmlNode* node, std::string message) {
        m_error.line = node != nullptr ? XmlLine(node) : 0;
        m_error.message = std::move(message);
        return false;
    }

    bool Id(const xmlNode* node, std::string& id) {
        if (!HasAttribute(node, "id")) return Fail(node, "<" + std::string(XmlName(node)) + "> without an id");
        id = Attribute(node, "id");
        return true;
    }

    // A whole number written as the text of a place/transition net's label.
    bool Number(const xmlNode* label, uint64_t& value) {
        const xmlNode* text = Child(label, "text");
        const std::string content = text != nullptr ? XmlContent(text) : "";
        size_t begin = content.find_first_not_of(" \t\r\n");
        size_t end = content.find_last_not_of(" \t\r\n");
        // A missing <text>, an empty one and one of white space alone all end up here, since none
        // has a first character to start from.
        if (begin == std::string::npos)
            return Fail(label, "<" + std::string(XmlName(label)) + "> holds no number");
        value = 0;
        for (size_t i = begin; i <= end; ++i) {
            const char c = content[i];
            if (c < '0' || c > '9')
                return Fail(label, "<" + std::string(XmlName(label)) + "> holds \"" + content.substr(begin, end - begin + 1) +
                                       "\", not a whole number");
            // Tested before the multiplication, with room for a final digit 9, so the value cannot
            // wrap. The largest number accepted is 18446744073709551609, slightly under the type's
            // maximum.
            if (value > (UINT64_MAX - 9) / 10)
                return Fail(label, "<" + std::string(XmlName(label)) + ">: the number is too large");
            value = value * 10 + static_cast<uint64_t>(c - '0');
        }
        return true;
    }

    // The term inside a label's <structure>, or kNoTerm when there is none.
    bool Structure(const xmlNode* label, uint32_t& term) {
        // Set first, so that a label without a structure, or with an empty one, gives kNoTerm and
        // still succeeds. The caller decides whether that matters: Place refuses a missing sort
        // but accepts a missing marking.
        term = kNoTerm;
        const xmlNode* structure = Child(label, "structure");
        if (structure == nullptr) return true;
        const xmlNode* element = FirstElement(structure);
        if (element == nullptr) return true;
        return Term(element, term);
    }

    // The labels of a node: `read` takes those it knows, saying so in
    // `known` (false on a problem, after Fail); those any node may carry are
    // skipped, and any other is refused.
    template <class Read>
    bool Labels(const xmlNode* node, const char* what, Read read) {
        for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
            if (child->type != XML_ELEMENT_NODE) continue;
            const std::string_view name = XmlName(child);
            if (name == "name" || name == "graphics" || name == "toolspecific") continue;
            // Starts as true, so a reader has to speak up only for a label it does not take; the
            // refusal then names that label.
            bool known = true;
            if (!read(child, name, known)) return false;
            if (!known) return Fail(child, "<" + std::string(name) + "> of " + what + " is not supported");
        }
        return true;
    }

    bool Place(const xmlNode* node) {
        PnmlPlace place;
        place.line = XmlLine(node);
        if (!Id(node, place.id)) return false;
        const bool symmetric = m_net.symmetric;
        // The net type is part of each test, so a symmetric net's label in a place/transition net
        // is refused like an unknown one, and the other way round. Without an initialMarking the
        // place keeps 0 tokens.
        const bool ok = Labels(node, "a place", [&](const xmlNode* child, std::string_view name, bool& known) {
            if (name == "initialMarking" && !symmetric) return Number(child, place.tokens);
            if (name == "type" && symmetric) return Structure(child, place.sort);
            if (name == "hlinitialMarking" && symmetric) return Structure(child, place.marking);
            known = false;
            return true;
        });
        if (!ok) return false;
        if (symmetric && place.sort == kNoTerm) return Fail(node, "place " + place.id + " has no <type>");
        m_net.places.push_back(std::move(place));
        return true;
    }

    bool Transition(const xmlNode* node) {
        PnmlTransition transition;
        transition.line = XmlLine(node);
        if (!Id(node, transition.id)) return false;
        const bool symmetric = m_net.symmetric;
        const bool ok = Labels(node, "a transition", [&](const xmlNode* child, std::string_view name, bool& known) {
            // A transition without a condition keeps kNoTerm as its guard, which the translation
            // takes as no guard at all.
            if (name == "condition" && symmetric) return Structure(child, transition.guard);
            known = false;
            return true;
        });
        if (!ok) return false;
        m_net.transitions.push_back(std::move(transition));
        return true;
    }

    bool Arc(const xmlNode* node) {
        PnmlArc arc;
        arc.line = XmlLine(node);
        if (!Id(node, arc.id)) return false;
        if (!HasAttribute(node, "source") || !HasAttribute(node, "target"))
            return Fail(node, "arc " + arc.id + " without a source or a target");
        arc.source = Attribute(node, "source");
        arc.target = Attribute(node, "target");
        const bool symmetric = m_net.symmetric;
        const bool ok = Labels(node, "an arc", [&](const xmlNode* child, std::string_view name, bool& known) {
            // An arc without an inscription keeps the weight 1 that PnmlArc starts with. For a
            // symmetric net a missing inscription stays kNoTerm and is left to the translation to
            // refuse.
            if (name == "inscription" && !symmetric) return Number(child, arc.weight);
            if (name == "hlinscription" && symmetric) return Structure(child, arc.inscription);
            known = false;
            return true;
        });
        if (!ok) return false;
        m_net.arcs.push_back(std::move(arc));
        return true;
    }

    bool Declarations(const xmlNode* declaration) {
        const xmlNode* structure = Child(declaration, "structure");
        const xmlNode* list = structure != nullptr ? Child(structure, "declarations") : nullptr;
        // A declaration without a list declares nothing and is no error.
        if (list == nullptr) return true;
        for (const xmlNode* child = list->children; child != nullptr; child = child->next) {
            if (child->type != XML_ELEMENT_NODE) continue;
            const std::string_view name = XmlName(child);
            if (name != "namedsort" && name != "variabledecl")
                return Fail(child, "<" + std::string(name) + "> is not supported");
            PnmlDeclaration entry;
            entry.line = XmlLine(child);
            if (!Id(child, entry.id)) return false;
            const xmlNode* sort = FirstElement(child);
            if (sort == nullptr) return Fail(child, "<" + std::string(name) + "> " + entry.id + " names no sort");
            // Only the sort's term is copied here. Names in it are looked up later by the
            // translation, so a sort may be used before it is declared.
            if (!Term(sort, entry.sort)) return false;
            (name == "namedsort" ? m_net.sorts : m_net.variables).push_back(std::move(entry));
        }
        return true;
    }

    // Copies an element and those below it into m_net.terms, without
    // recursion: a list of elements still to copy, each with its depth.
    bool Term(const xmlNode* element, uint32_t& index) {
        struct Pending {
            const xmlNode* node;
            uint32_t parent;
            size_t depth;
        };
        std::vector<Pending> pending = {{element, kNoTerm, 1}};
        // The element itself is copied first, so it gets the index that is next free now.
        index = static_cast<uint32_t>(m_net.terms.size());
        while (!pending.empty()) {
            // A copy, because the pushes at the end of the loop may move the list's storage.
            const Pending item = pending.back();
            pending.pop_back();
            // The outermost element has depth 1, so kMaxTermDepth levels pass and one more is
            // refused. A <subterm> wrapper adds no level.
            if (item.depth > kMaxTermDepth)
                return Fail(item.node, "terms nest deeper than " + std::to_string(kMaxTermDepth) + " elements");
            // Keeps each index below kNoTerm, which must stay free to mean that there is no term.
            if (m_net.terms.size() >= UINT32_MAX - 1) return Fail(item.node, "too many terms");
            const uint32_t self = static_cast<uint32_t>(m_net.terms.size());
            PnmlTerm term;
            term.tag = XmlName(item.node);
            term.line = XmlLine(item.node);
            // The first of these attributes that is present wins, in this order: an element with
            // both a declaration and an id is known by its declaration.
            for (const char* attribute : {"declaration", "refvariable", "value", "id"}) {
                if (HasAttribute(item.node, attribute)) {
                    term.ref = Attribute(item.node, attribute);
                    break;
                }
            }
            term.start = Attribute(item.node, "start");
            term.end = Attribute(item.node, "end");
            m_net.terms.push_back(std::move(term));
            // The parent is reached by index and not by reference, since adding terms may move the
            // vector. It was added before its children, so the index is valid.
            if (item.parent != kNoTerm) m_net.terms[item.parent].children.push_back(self);
            // Children are pushed last first so that they are copied in order.
            std::vector<const xmlNode*> operands;
            for (const xmlNode* child = item.node->children; child != nullptr; child = child->next) {
                if (child->type != XML_ELEMENT_NODE) continue;
                if (XmlName(child) == "subterm") {
                    for (const xmlNode* inner = child->children; inner != nullptr; inner = inner->next)
                        if (inner->type == XML_ELEMENT_NODE) operands.push_back(inner);
                } else {
                    operands.push_back(child);
                }
            }
            // For operands a, b, c the pushes are c, b, a: a is taken next, with all that lies
            // below it, before b. A child's index is thus greater than its parent's, and the
            // parent's children keep the file's order.
            for (size_t i = operands.size(); i-- > 0;) pending.push_back({operands[i], self, item.depth + 1});
        }
        return true;
    }

    PnmlNet& m_net;
    PnmlError& m_error;
};

bool WalkNet(const xmlNode* root, PnmlNet& net, PnmlError& error) {
    if (root == nullptr) {
        error.message = "not PNML: no root element";
        return false;
    }
    Reader reader(net, error);
    return reader.Net(root);
}

}  // namespace

bool ParsePnml(std::string_view text, PnmlNet& net, PnmlError& error) {
    // Both results are reset first, so nothing of an earlier read is left in them. After a failure
    // the net may hold the part read up to the problem; a caller has to go by the return value.
    net = PnmlNet{};
    error = PnmlError{};
    return WalkXml(
        text,
        [&](const xmlNode* root) { return WalkNet(root, net, error); },
        error);
}

bool ReadPnml(const std::string& path, PnmlNet& net, PnmlError& error) {
    net = PnmlNet{};
    error = PnmlError{};
    return WalkXmlFile(
        path,
        [&](const xmlNode* root) { return WalkNet(root, net, error); },
        error);
}
