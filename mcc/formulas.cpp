/*
 * Turns a property-set XML document into formulas written as property-language text. Both entry
 * points clear the caller's list and hand the XML tree to one walker, which checks the document's
 * shape and gives each property its own translator. The translator picks the kind of question from
 * the logic and the top element, then descends recursively, appending text as it goes. What it
 * cannot express it refuses: false travels up the recursion, the partial text is dropped, and only
 * that formula stays unanswered. A fault in the document's shape ends the whole walk with an
 * error.
 */
#include "mcc/formulas.h"

#include <utility>

#include "pnml/xml.h"

namespace {

// The XML tree also holds the blanks between tags and the comments as sibling nodes. Leaving them
// out lets callers count operands and index them directly.
std::vector<const xmlNode*> Elements(const xmlNode* node) {
    std::vector<const xmlNode*> elements;
    for (const xmlNode* child = node->children; child != nullptr; child = child->next)
        if (child->type == XML_ELEMENT_NODE) elements.push_back(child);
    return elements;
}

// Once the first search has found a character the second must find one too, so the length is at
// least 1; text of blanks alone returns early as "".
std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string Tag(const xmlNode* node) { return "<" + std::string(XmlName(node)) + ">"; }

// The comparisons of integers, with the operator each is written with.
constexpr std::pair<std::string_view, std::string_view> kComparisons[] = {
    {"integer-le", " <= "}, {"integer-lt", " < "},  {"integer-ge", " >= "},
    {"integer-gt", " > "},  {"integer-eq", " == "}, {"integer-ne", " != "},
};
constexpr std::pair<std::string_view, std::string_view> kJunctions[] = {
    {"conjunction", " && "}, {"disjunction", " || "}};
constexpr std::pair<std::string_view, std::string_view> kSums[] = {
    {"integer-sum", " + "}, {"integer-difference", " - "}};

// The result points into the constant table, so it stays valid, and nullptr for an unknown key
// lets a caller look up and test in one if.
template <size_t N>
const std::string_view* Find(const std::pair<std::string_view, std::string_view> (&table)[N], std::string_view key) {
    for (const auto& entry : table)
        if (entry.first == key) return &entry.second;
    return nullptr;
}

// One formula's translation; the first reason it fails is kept.
class Translator {
public:
    // The names are held by reference and must outlive the translator. m_why is never reset, so
    // each formula needs a new translator, or it would report an earlier formula's reason.
    Translator(const NetNames& names, FormulaLogic logic) : m_names(names), m_logic(logic) {}

    // Fills in everything of out but m_id, which is the caller's. The kind is set before the
    // translation is known to succeed; the block at the end takes it back after a refusal.
    void Formula(const xmlNode* formula, McFormula& out) {
        const std::vector<const xmlNode*> top = Elements(formula);
        if (top.size() != 1) {
            out.m_why = "<formula> holds " + std::to_string(top.size()) + " elements, not one";
            return;
        }
        const xmlNode* node = top[0];
        const std::string_view name = XmlName(node);
        bool ok = false;
        if (m_logic == FormulaLogic::Linear) {
            // Every run: the property's own meaning, so the quantifier goes.
            const std::vector<const xmlNode*> inner = Elements(node);
            out.m_kind = FormulaKind::Ltl;
            ok = name != "all-paths" || inner.size() != 1
                     ? Refuse("a linear-time formula other than <all-paths> of one element is not translated")
                     : Truth(inner[0], 0, out.m_property);
        } else if (m_logic == FormulaLogic::Branching) {
            // The top element itself is passed on, not what it holds, because here the quantifier
            // is part of the property's text.
            out.m_kind = FormulaKind::Ctl;
            ok = Truth(node, 0, out.m_property);
        } else if (name == "place-bound") {
            out.m_kind = FormulaKind::Bound;
            ok = Sum(node, "place", m_names.m_places, "count", " + ", "0", out.m_property);
        } else if (name == "exists-path" || name == "all-paths") {
            const bool exists = name == "exists-path";
            const std::vector<const xmlNode*> inner = Elements(node);
            // Only these two pairings ask about single reachable markings. What stands inside must
            // be a plain state formula: under this logic Truth accepts no path operator, so a
            // nested <globally> is refused.
            const char* wanted = exists ? "finally" : "globally";
            if (inner.size() != 1 || XmlName(inner[0]) != wanted) {
                ok = Refuse(Tag(node) + " other than of one <" + wanted + "> is not translated");
            } else {
                const std::vector<const xmlNode*> state = Elements(inner[0]);
                out.m_kind = exists ? FormulaKind::Find : FormulaKind::Always;
                ok = state.size() == 1 ? Truth(state[0], 0, out.m_property)
                                       : Refuse(Tag(inner[0]) + " of " + std::to_string(state.size()) + " elements");
            }
        } else {
            ok = Refuse(Tag(node) + " is not translated");
        }
        // The translation appends as it goes, so a refusal deep inside leaves half a property
        // behind; it is cleared so that nobody can take it for a whole one.
        if (!ok) {
            out.m_kind = FormulaKind::Unanswered;
            out.m_property.clear();
            out.m_why = m_why;
        }
    }

private:
    // Returns false so that callers can refuse and return in one statement. The first reason is
    // the one nearest the cause, and later ones do not replace it.
    bool Refuse(const std::string& why) {
        if (m_why.empty()) m_why = why;
        return false;
    }

    // Appends the text of a truth-valued element to out; after false, out may end in the middle of
    // a formula. The top call passes depth 0, so depth 120 is still translated and 121 is refused,
    // which also bounds the recursion on the call stack.
    bool Truth(const xmlNode* node, size_t depth, std::string& out) {
        if (depth > kMaxFormulaDepth)
            return Refuse("nested more than " + std::to_string(kMaxFormulaDepth) + " levels deep");
        const std::string_view name = XmlName(node);
        const std::vector<const xmlNode*> operands = Elements(node);
        if (const std::string_view* junction = Find(kJunctions, name))
            return Join(node, operands, *junction, depth, &Translator::Truth, out);
        if (name == "negation") {
            if (operands.size() != 1) return Refuse("<negation> of " + std::to_string(operands.size()) + " elements");
            // The parentheses make the "!" cover the whole operand, whatever text it turns into:
            // <negation> of <true> gives "!(true)".
            out += "!(";
            if (!Truth(operands[0], depth + 1, out)) return false;
            out += ")";
            return true;
        }
        if (const std::string_view* comparison = Find(kComparisons, name)) {
            if (operands.size() != 2) return Refuse(Tag(node) + " of " + std::to_string(operands.size()) + " elements");
            out += "(";
            if (!Integer(operands[0], depth + 1, out)) return false;
            out += *comparison;
            if (!Integer(operands[1], depth + 1, out)) return false;
            out += ")";
            return true;
        }
        // In the linear logic a path operator may stand alone. In the branching logic it must come
        // directly under its quantifier; a bare one falls through to the refusal at the end.
        if (m_logic == FormulaLogic::Linear && IsPathOperator(name)) return Path(node, name, "", depth, out);
        if (m_logic == FormulaLogic::Branching && (name == "all-paths" || name == "exists-path")) {
            if (operands.size() != 1 || !IsPathOperator(XmlName(operands[0])))
                return Refuse(Tag(node) + " other than of one <globally>, <finally>, <next> or <until>");
            // The depth is passed on unchanged: quantifier and path operator become one operator
            // such as AG, and so count as one level.
            return Path(operands[0], XmlName(operands[0]), name == "all-paths" ? "A" : "E", depth, out);
        }
        // Several transitions are joined by "or", so the atom holds when at least one is enabled.
        // Naming none gives "false", the value of an empty disjunction.
        if (name == "is-fireable")
            return Sum(node, "transition", m_names.m_transitions, "enabled", " || ", "false", out);
        if (name == "true" || name == "false" || name == "deadlock") {
            out += name;
            return true;
        }
        return Refuse(Tag(node) + " is not translated");
    }

    static bool IsPathOperator(std::string_view name) {
        return name == "globally" || name == "finally" || name == "next" || name == "until";
    }

    // A path operator after its quantifier (empty for the linear logic):
    // G p, F p, X p, p U q, or AG p ... A [p U q] of the branching one.
    bool Path(const xmlNode* node, std::string_view name, const std::string& quantifier, size_t depth,
              std::string& out) {
        const std::vector<const xmlNode*> operands = Elements(node);
        if (name != "until") {
            if (operands.size() != 1) return Refuse(Tag(node) + " of " + std::to_string(operands.size()) + " elements");
            // The contest's branching-time paths end in a dead marking, which
            // has no successor: EX fails there and AX holds. The checker's
            // dead marking is its own successor instead, which makes every
            // other operator agree, so only these two say so.
            const bool next = name == "next" && !quantifier.empty();
            // With <true> inside, E gives "(EX (true) && !dead)" and A gives "(AX (true) ||
            // dead)". The outer parentheses tie the added half to its operator when the text ends
            // up inside a larger && or ||.
            if (next) out += "(";
            out += quantifier + (name == "globally" ? "G" : name == "finally" ? "F" : "X") + " (";
            if (!Truth(operands[0], depth + 1, out)) return false;
            out += ")";
            if (next) out += quantifier == "E" ? " && !dead)" : " || dead)";
            return true;
        }
        // <until><before>p</before><reach>q</reach></until>
        const xmlNode* parts[2] = {nullptr, nullptr};
        // A part stays null unless both wrappers are there in this order and its own wrapper holds
        // exactly one element, so the single null check below covers every wrong shape.
        if (operands.size() == 2 && XmlName(operands[0]) == "before" && XmlName(operands[1]) == "reach") {
            for (size_t i = 0; i < 2; ++i) {
                const std::vector<const xmlNode*> inner = Elements(operands[i]);
                if (inner.size() == 1) parts[i] = inner[0];
            }
        }
        if (parts[0] == nullptr || parts[1] == nullptr)
            return Refuse(Tag(node) + " other than of one <before> and one <reach>, each of one element");
        // The linear form is "(p U q)", the branching one "A [p U q]" or "E [p U q]"; the closing
        // bracket below must be chosen by the same test.
        out += quantifier.empty() ? "(" : quantifier + " [";
        if (!Truth(parts[0], depth + 1, out)) return false;
        out += " U ";
        if (!Truth(parts[1], depth + 1, out)) return false;
        out += quantifier.empty() ? ")" : "]";
        return true;
    }

    // The integer counterpart of Truth, with the same depth count running on through the
    // comparison that holds it. Nested sums therefore use up the same limit as nested connectives.
    bool Integer(const xmlNode* node, size_t depth, std::string& out) {
        if (depth > kMaxFormulaDepth)
            return Refuse("nested more than " + std::to_string(kMaxFormulaDepth) + " levels deep");
        const std::string_view name = XmlName(node);
        if (name == "integer-constant") {
            // The tests run from left to right, and the conversion comes last because it throws on
            // text without digits or on overflow. Ten digits always fit 64 bits: 2147483648 passes
            // the length test and is then refused by its value, while eleven digits are refused
            // unconverted.
            const std::string text = Trimmed(XmlContent(node));
            // The property language's numbers are signed 32-bit ones.
            if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos ||
                std::stoull(text) > INT32_MAX)
                return Refuse("<integer-constant> \"" + text + "\" is not a number of 0 to 2147483647");
            out += text;
            return true;
        }
        if (name == "tokens-count") return Sum(node, "place", m_names.m_places, "count", " + ", "0", out);
        if (const std::string_view* sign = Find(kSums, name))
            return Join(node, Elements(node), *sign, depth, &Translator::Integer, out);
        return Refuse(Tag(node) + " is not translated");
    }

    // The operands, each translated by `part`, between `join`, in parentheses.
    bool Join(const xmlNode* node, const std::vector<const xmlNode*>& operands, std::string_view join, size_t depth,
              bool (Translator::*part)(const xmlNode*, size_t, std::string&), std::string& out) {
        // An empty pair of parentheses would be no formula, so no operands is a refusal; a single
        // operand is accepted and gives "(a)", two give "(a + b)".
        if (operands.empty()) return Refuse(Tag(node) + " of nothing");
        out += "(";
        for (size_t i = 0; i < operands.size(); ++i) {
            if (i > 0) out += join;
            // The member pointer lets one loop serve both Truth and Integer; each operand sits one
            // level below the joining element.
            if (!(this->*part)(operands[i], depth + 1, out)) return false;
        }
        out += ")";
        return true;
    }

    // ATOM(name) of each <tag> element, joined, in parentheses; `none`
    // when there is none.
    bool Sum(const xmlNode* node, const char* tag, const std::map<std::string, std::string>& names, const char* atom,
             const char* join, const char* none, std::string& out) {
        // Collected apart from out, so a refusal in this loop leaves out as it was.
        std::string text;
        size_t n = 0;
        for (const xmlNode* element : Elements(node)) {
            if (XmlName(element) != tag) return Refuse(Tag(element) + " in " + Tag(node));
            const std::string id = Trimmed(XmlContent(element));
            // The file names places and transitions by PNML id, the property by the net's names,
            // so what goes into the text is the mapped name and not the id.
            const auto found = names.find(id);
            if (found == names.end()) return Refuse(std::string("no ") + tag + " \"" + id + "\" in the net");
            if (n++ > 0) text += join;
            text += std::string(atom) + "(" + found->second + ")";
        }
        // Places p and q give "(count(p) + count(q))", where the parentheses keep the sum whole
        // inside a comparison. One atom needs none and stays "count(p)".
        if (n == 0)
            out += none;
        else
            out += n == 1 ? text : "(" + text + ")";
        return true;
    }

    const NetNames& m_names;
    const FormulaLogic m_logic;
    std::string m_why;
};

bool Fail(PnmlError& error, const xmlNode* node, const std::string& message) {
    error.line = node != nullptr ? XmlLine(node) : 0;
    error.message = message;
    return false;
}

// Stops at the first property of the wrong shape; the formulas before it are already in the list
// then, so the return value has to be checked before the list is used.
bool WalkSet(const xmlNode* root, const NetNames& names, FormulaLogic logic, std::vector<McFormula>& formulas, PnmlError& error) {
    if (root == nullptr) return Fail(error, nullptr, "not a property set: no root element");
    if (!XmlIs(root, "property-set"))
        return Fail(error, root, "not a property set: the root element is " + Tag(root));
    for (const xmlNode* property : Elements(root)) {
        if (!XmlIs(property, "property")) return Fail(error, property, Tag(property) + " in <property-set>");
        const xmlNode* id = nullptr;
        const xmlNode* formula = nullptr;
        for (const xmlNode* child : Elements(property)) {
            // Other children of a property are passed over. If an id or a formula occurs twice,
            // the last one counts.
            if (XmlIs(child, "id")) id = child;
            if (XmlIs(child, "formula")) formula = child;
        }
        if (id == nullptr) return Fail(error, property, "a <property> without <id>");
        if (formula == nullptr) return Fail(error, property, "a <property> without <formula>");
        McFormula out;
        out.m_id = Trimmed(XmlContent(id));
        // The answer line sets the id between blanks, as in "FORMULA id TRUE", so a blank inside
        // the id would shift the fields after it.
        if (out.m_id.empty() || out.m_id.find_first_of(" \t\r\n") != std::string::npos)
            return Fail(error, id, "a formula id is one word");
        // A refused formula is added as well, so the list keeps one entry for each property, in
        // the order of the file.
        Translator(names, logic).Formula(formula, out);
        formulas.push_back(std::move(out));
    }
    return true;
}

}  // namespace

bool ParseFormulas(std::string_view text, const NetNames& names, FormulaLogic logic,
                   std::vector<McFormula>& formulas, PnmlError& error) {
    // Cleared before the parse, so that text that is not well-formed does not leave an earlier
    // call's formulas in the list. The new ones hold their own strings and refer to nothing in the
    // XML tree.
    formulas.clear();
    return WalkXml(text, [&](const xmlNode* root) { return WalkSet(root, names, logic, formulas, error); }, error);
}

bool ReadFormulas(const std::string& path, const NetNames& names, FormulaLogic logic,
                  std::vector<McFormula>& formulas, PnmlError& error) {
    // Cleared here too, so a file that cannot be read gives an empty list along with the error.
    formulas.clear();
    return WalkXmlFile(path, [&](const xmlNode* root) { return WalkSet(root, names, logic, formulas, error); }, error);
}
