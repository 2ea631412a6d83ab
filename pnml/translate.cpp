// The translation of a PNML net into the net language. A place/transition
// net's places hold the one value of `Dot`; a symmetric net's places hold
// `int` tokens: a value of a finite sort is its position 0 to N-1, and a
// tuple's value is its components in mixed radix (the first component most
// significant), so that every token is one word and the explorer's fast
// path takes the net. Each transition has one alternative: its input tags
// bind the tokens, its condition checks the tuples' components and the
// guard, its output tags compute the new tokens.
#include "pnml/translate.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "types/memory_budget.h"

namespace {

// Marks an index that is not there: a sort not known from the context, or a wait that belongs to
// no variable.
constexpr uint32_t kNone = UINT32_MAX;

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The names the language keeps for itself (types, constants, variables may
// not take them).
const char* const kKeywords[] = {"type", "var",  "enum",  "object", "array", "place", "transition", "if",
                                 "else", "void", "bool", "false",  "true",  "uint",  "int"};

// Hands out names unique within one of the language's two sets of names.
class NameSet {
public:
    void Reserve(const std::string& name) { m_taken.insert(name); }
    bool Taken(const std::string& name) const { return m_taken.count(name) != 0; }
    // Tries the wanted name, then numbered ones from 2 on: with "x" and "x_2" taken, "x" gives
    // "x_3". The result is taken at once, so a second call with the same wish gives another name.
    std::string Unique(const std::string& wanted) {
        std::string name = wanted;
        for (uint64_t n = 2; Taken(name); ++n) name = wanted + "_" + std::to_string(n);
        m_taken.insert(name);
        return name;
    }

private:
    std::set<std::string> m_taken;
};

// A finite sort: its values are 0 to size-1.
struct Sort {
    // Starts at 1, the size of the sort of one value and also the neutral start for multiplying a
    // product's sizes.
    uint64_t size = 1;
    std::vector<uint32_t> parts;    // a product's component sorts
    // For component sizes 3 and 4 the strides are 4 and 1 and the size is 12, so the tuple (2, 1)
    // has the value 2 * 4 + 1 = 9.
    std::vector<uint64_t> strides;  // and each one's weight in the value
};

// A value term: a constant, a variable, its successor or predecessor, a
// tuple; or Skip, the value-th of the sort's values but those of parts (one,
// or two that differ).
struct Expr {
    // The kind says which fields count: value for Const and Skip, var for Var, and parts for the
    // operand of Succ and Pred, the components of Tuple and the values that Skip leaves out. The
    // default is the constant 0.
    enum Kind { Const, Var, Succ, Pred, Tuple, Skip } kind = Const;
    uint64_t value = 0;
    uint32_t var = kNone;
    uint32_t sort = kNone;
    std::vector<Expr> parts;
};

// So many equal tokens of one value term; a multiset is a list of these.
struct Item {
    uint64_t count;
    Expr expr;
};

// Translates in one pass from names to sorts to transitions to places, each step using what the
// ones before filled in. Terms of the model become Expr values through Value and Multiset, and
// Render turns those into text once every variable in them has an entry in m_definition.
// m_definition and m_distinct belong to one transition at a time; the names, the sorts and the
// places of every value last for the whole net.
class Translator {
public:
    Translator(const PnmlNet& net, ImportedNet& out, PnmlError& error) : m_net(net), m_out(out), m_error(error) {}

    // Transitions come before places because translating them settles which places of every value
    // are needed, whether Dot is used and which variables exist. The language wants types,
    // variables and places first, so the lines are collected and emitted in that order at the end.
    // A failure therefore leaves no line in m_out.
    bool Run() {
        if (!NodeNames()) return false;
        if (m_net.symmetric && !Declarations()) return false;
        std::vector<std::string> transitionLines;
        if (!Transitions(transitionLines)) return false;
        std::vector<std::string> placeLines;
        if (!Places(placeLines)) return false;
        if (!m_net.symmetric || m_dotPlaces) {
            Emit("type");
            Emit("enum Dot { dot };");
        }
        // The section is left out when no variable was made, as in a place/transition net, whose
        // tokens are all written as "dot".
        if (!m_varNames.empty()) {
            Emit("var");
            std::string line = "int ";
            for (size_t i = 0; i < m_varNames.size(); ++i) line += (i > 0 ? ", " : "") + m_varNames[i];
            Emit(line + ";");
        }
        Emit("place");
        for (std::string& line : placeLines) Emit(std::move(line));
        Emit("transition");
        for (std::string& line : transitionLines) Emit(std::move(line));
        return true;
    }

private:
    bool Fail(long line, std::string message) {
        m_error.line = line;
        m_error.message = std::move(message);
        return false;
    }
    bool FailAt(uint32_t term, std::string message) { return Fail(m_net.terms[term].line, std::move(message)); }
    bool Unsupported(uint32_t term, const std::string& where) {
        return FailAt(term, "<" + m_net.terms[term].tag + "> in " + where + " is not supported");
    }

    // Charged as it is made: the net text is held until it is written.
    void Emit(std::string line) {
        ChargeMemory(line.size() + sizeof(std::string));
        m_out.lines.push_back(std::move(line));
    }

    const PnmlTerm& T(uint32_t index) const { return m_net.terms[index]; }

    bool NodeNames() {
        // Places and transitions share one set of ids. Transitions relies on this: an arc's end is
        // a place or a transition, never both.
        std::set<std::string> ids;
        auto unique = [&](const std::string& id, long line) {
            if (!ids.insert(id).second) return Fail(line, "the id \"" + id + "\" is used twice");
            return true;
        };
        for (const PnmlPlace& place : m_net.places)
            if (!unique(place.id, place.line)) return false;
        for (const PnmlTransition& transition : m_net.transitions)
            if (!unique(transition.id, transition.line)) return false;
        // Ids that are names already keep them; the others get theirs after.
        for (const std::string& id : ids)
            if (NameOfId(id) == id) m_nodeNames.Reserve(id);
        // An id "p-1" becomes "p_1", or "p_1_2" if another node has the id "p_1". The ids that are
        // names already were all reserved before, so a made name cannot take one of them, whatever
        // the order in the file. Each change is recorded in m_out.renamed.
        auto name = [&](const std::string& id) {
            if (NameOfId(id) == id) return id;
            std::string made = m_nodeNames.Unique(NameOfId(id));
            m_out.renamed.emplace_back(made, id);
            return made;
        };
        for (size_t i = 0; i < m_net.places.size(); ++i) {
            m_placeName.push_back(name(m_net.places[i].id));
            m_placeIndex[m_net.places[i].id] = static_cast<uint32_t>(i);
        }
        for (size_t i = 0; i < m_net.transitions.size(); ++i) {
            m_transitionName.push_back(name(m_net.transitions[i].id));
            m_transitionIndex[m_net.transitions[i].id] = static_cast<uint32_t>(i);
        }
        // Variables have a set of names of their own, apart from the nodes'. The language's words
        // are reserved in it, and so are the type and the constant that Run emits.
        for (const char* keyword : kKeywords) m_varNameSet.Reserve(keyword);
        m_varNameSet.Reserve("Dot");
        m_varNameSet.Reserve("dot");
        return true;
    }

    // ---- sorts and declarations ----

    uint32_t AddSort(Sort sort) {
        // Each call makes a new sort, even for equal content, so sorts are compared by index. The
        // push may move m_sorts: a reference into it must not be held across a call that can add a
        // sort.
        m_sorts.push_back(std::move(sort));
        return static_cast<uint32_t>(m_sorts.size() - 1);
    }

    // Made at the first use and shared after that. A default Sort has one value and no parts.
    uint32_t DotSort() {
        if (m_dotSort == kNone) m_dotSort = AddSort(Sort{});
        return m_dotSort;
    }

    bool Integer(uint32_t term, const std::string& text, int64_t& value) {
        if (text.empty()) return FailAt(term, "<" + T(term).tag + "> without a number");
        size_t i = text[0] == '-' ? 1 : 0;
        if (i == text.size()) return FailAt(term, "<" + T(term).tag + ">: \"" + text + "\" is not a number");
        value = 0;
        for (; i < text.size(); ++i) {
            if (!IsDigit(text[i])) return FailAt(term, "<" + T(term).tag + ">: \"" + text + "\" is not a number");
            // Tested before each digit, leaving room for the next one, so the multiplication
            // cannot overflow. The sign is applied at the end.
            if (value > (INT64_MAX / 10) - 10) return FailAt(term, "<" + T(term).tag + ">: " + text + " is too large");
            value = value * 10 + (text[i] - '0');
        }
        if (text[0] == '-') value = -value;
        return true;
    }

    // The sort a sort term stands for; depth bounds the names that lead to
    // names.
    bool SortOf(uint32_t term, uint32_t& sort, size_t depth = 0) {
        const PnmlTerm& t = T(term);
        if (depth > kMaxTermDepth) return FailAt(term, "sorts name each other deeper than " + std::to_string(kMaxTermDepth));
        if (t.tag == "usersort") {
            // A named sort is resolved once and then shared. All its uses get the same index, and
            // the constants of a named enumeration are not declared a second time.
            auto known = m_sortByName.find(t.ref);
            if (known != m_sortByName.end()) {
                sort = known->second;
                return true;
            }
            auto declared = m_sortDeclaration.find(t.ref);
            if (declared == m_sortDeclaration.end()) return FailAt(term, "the sort \"" + t.ref + "\" is not declared");
            // The names on the way to this one are still being resolved. For A defined by B and B
            // by A, the way comes back to A while it is in the set, and this ends the recursion.
            if (m_resolving.count(t.ref) != 0) return FailAt(term, "the sort \"" + t.ref + "\" is defined by itself");
            m_resolving.insert(t.ref);
            const bool ok = SortOf(m_net.sorts[declared->second].sort, sort, depth + 1);
            m_resolving.erase(t.ref);
            if (ok) m_sortByName[t.ref] = sort;
            return ok;
        }
        if (t.tag == "dot") {
            sort = DotSort();
            return true;
        }
        if (t.tag == "cyclicenumeration" || t.tag == "finiteenumeration") {
            Sort made;
            made.size = 0;
            // The sort is added before its constants are read, because each constant records the
            // sort's index. The growing size doubles as the next position: three constants get 0,
            // 1 and 2 and leave the size at 3.
            sort = AddSort(made);
            for (uint32_t child : t.children) {
                if (T(child).tag != "feconstant") return Unsupported(child, "an enumeration");
                if (m_constants.count(T(child).ref) != 0)
                    return FailAt(child, "the constant \"" + T(child).ref + "\" is declared twice");
                m_constants[T(child).ref] = {sort, m_sorts[sort].size++};
            }
            if (m_sorts[sort].size == 0) return FailAt(term, "an enumeration without constants");
            return true;
        }
        if (t.tag == "finiteintrange") {
            int64_t start = 0;
            int64_t end = 0;
            if (!Integer(term, t.start, start) || !Integer(term, t.end, end)) return false;
            if (end < start) return FailAt(term, "an empty <finiteintrange>");
            // Compares the distance, one less than the number of values, so a range of exactly
            // kMaxSortValues values still passes.
            if (static_cast<uint64_t>(end - start) >= kMaxSortValues)
                return FailAt(term, "a sort of more than " + std::to_string(kMaxSortValues) + " values");
            Sort made;
            // The range 5 to 8 has 4 values; the value 5 is stored as 0 and 8 as 3.
            made.size = static_cast<uint64_t>(end - start) + 1;
            sort = AddSort(made);
            return true;
        }
        if (t.tag == "productsort") {
            if (t.children.empty()) return FailAt(term, "a product of no sorts");
            Sort made;
            for (uint32_t child : t.children) {
                uint32_t part = kNone;
                if (!SortOf(child, part, depth + 1)) return false;
                made.parts.push_back(part);
            }
            made.strides.assign(made.parts.size(), 1);
            // Goes from the last component to the first, so that each stride is the product of the
            // sizes after it. Sizes 2, 3, 4 give the strides 12, 4, 1 and the size 24. The limit
            // is tested after each factor, and the loop ends at the first one that passes it.
            for (size_t i = made.parts.size(); i-- > 0;) {
                made.strides[i] = made.size;
                made.size *= m_sorts[made.parts[i]].size;
                if (made.size > kMaxSortValues)
                    return FailAt(term, "a product of more than " + std::to_string(kMaxSortValues) + " values");
            }
            sort = AddSort(std::move(made));
            return true;
        }
        return Unsupported(term, "a sort");
    }

    bool Declarations() {
        for (size_t i = 0; i < m_net.sorts.size(); ++i) {
            if (!m_sortDeclaration.emplace(m_net.sorts[i].id, i).second)
                return Fail(m_net.sorts[i].line, "the sort \"" + m_net.sorts[i].id + "\" is declared twice");
        }
        // Every sort is resolved, so that every constant is known.
        for (const PnmlDeclaration& declaration : m_net.sorts) {
            // An earlier sort may have led here through a <usersort>. Resolving the declaration
            // again would make a second sort and report its constants as declared twice.
            if (m_sortByName.count(declaration.id) != 0) continue;
            uint32_t sort = kNone;
            // SortOf marks names it reaches through a <usersort>; the outermost one has to be
            // marked here, or a sort that names itself would be noticed a round later.
            m_resolving.insert(declaration.id);
            const bool ok = SortOf(declaration.sort, sort);
            m_resolving.erase(declaration.id);
            if (!ok) return false;
            m_sortByName[declaration.id] = sort;
        }
        for (const PnmlDeclaration& declaration : m_net.variables) {
            uint32_t sort = kNone;
            if (!SortOf(declaration.sort, sort)) return false;
            if (!m_variableIndex.emplace(declaration.id, static_cast<uint32_t>(m_variableSort.size())).second)
                return Fail(declaration.line, "the variable \"" + declaration.id + "\" is declared twice");
            // A variable's index here is also its index in m_net.variables, since each declaration
            // adds one entry or ends the translation. VariableName relies on that to find the id.
            m_variableSort.push_back(sort);
        }
        return true;
    }

    // ---- terms ----

    // One value of the sort (kNone: not known from the context).
    bool Value(uint32_t term, uint32_t sort, Expr& expr, size_t depth = 0) {
        const PnmlTerm& t = T(term);
        if (depth > kMaxTermDepth) return FailAt(term, "terms nest too deep");
        if (t.tag == "variable") {
            auto found = m_variableIndex.find(t.ref);
            if (found == m_variableIndex.end()) return FailAt(term, "the variable \"" + t.ref + "\" is not declared");
            expr.sort = m_variableSort[found->second];
            // A sort of one value leaves the variable nothing to choose.
            if (m_sorts[expr.sort].size == 1) {
                expr.kind = Expr::Const;
                expr.value = 0;
            } else {
                expr.kind = Expr::Var;
                expr.var = found->second;
            }
            return true;
        }
        if (t.tag == "useroperator") {
            auto found = m_constants.find(t.ref);
            if (found == m_constants.end()) return FailAt(term, "the constant \"" + t.ref + "\" is not declared");
            expr.kind = Expr::Const;
            expr.sort = found->second.first;
            expr.value = found->second.second;
            return true;
        }
        if (t.tag == "dotconstant") {
            expr.kind = Expr::Const;
            expr.sort = DotSort();
            expr.value = 0;
            return true;
        }
        if (t.tag == "finiteintrangeconstant") {
            int64_t value = 0;
            if (!Integer(term, t.ref, value)) return false;
            int64_t start = 0;
            int64_t end = 0;
            if (t.children.size() != 1 || T(t.children[0]).tag != "finiteintrange")
                return FailAt(term, "<finiteintrangeconstant> without its <finiteintrange>");
            const PnmlTerm& range = T(t.children[0]);
            if (!Integer(t.children[0], range.start, start) || !Integer(t.children[0], range.end, end)) return false;
            if (value < start || value > end) return FailAt(term, "the constant " + t.ref + " is outside its range");
            expr.kind = Expr::Const;
            // The constant becomes its position in the range: 7 in the range 5 to 8 is 2. Its sort
            // is taken from the context and may stay unknown, in which case a successor or
            // predecessor around it is refused.
            expr.value = static_cast<uint64_t>(value - start);
            expr.sort = sort;
            return true;
        }
        if (t.tag == "successor" || t.tag == "predecessor") {
            if (t.children.size() != 1) return FailAt(term, "<" + t.tag + "> of other than one term");
            Expr inner;
            if (!Value(t.children[0], sort, inner, depth + 1)) return false;
            if (inner.sort == kNone) return FailAt(term, "<" + t.tag + "> of a term whose sort is not known");
            const uint64_t size = m_sorts[inner.sort].size;
            expr.sort = inner.sort;
            if (inner.kind == Expr::Const) {
                expr.kind = Expr::Const;
                // The step wraps around the sort: with 4 values the successor of 3 is 0, and the
                // predecessor of 0 is (0 + 4 - 1) % 4 = 3. Adding the size first keeps the
                // unsigned value from going below zero.
                expr.value = t.tag == "successor" ? (inner.value + 1) % size : (inner.value + size - 1) % size;
                return true;
            }
            expr.kind = t.tag == "successor" ? Expr::Succ : Expr::Pred;
            expr.parts.push_back(std::move(inner));
            return true;
        }
        // A tuple of one term for a sort that is no product is that term.
        if (t.tag == "tuple" && t.children.size() == 1 && (sort == kNone || m_sorts[sort].parts.empty()))
            return Value(t.children[0], sort, expr, depth + 1);
        if (t.tag == "tuple") {
            if (sort == kNone) return FailAt(term, "a <tuple> whose sort is not known here");
            // A copy: reading a part may add sorts, which moves m_sorts.
            const Sort product = m_sorts[sort];
            if (product.parts.size() != t.children.size())
                return FailAt(term, "a <tuple> of " + std::to_string(t.children.size()) + " terms for a sort of " +
                                        std::to_string(product.parts.size()));
            expr.kind = Expr::Tuple;
            expr.sort = sort;
            bool constant = true;
            for (size_t i = 0; i < t.children.size(); ++i) {
                Expr part;
                if (!Value(t.children[i], product.parts[i], part, depth + 1)) return false;
                constant = constant && part.kind == Expr::Const;
                expr.parts.push_back(std::move(part));
            }
            // A tuple of constants becomes one number, so an Expr of kind Tuple that leaves here
            // holds at least one part that is not constant. With strides 4 and 1 the tuple (2, 1)
            // is stored as 9.
            if (constant) {
                uint64_t value = 0;
                for (size_t i = 0; i < expr.parts.size(); ++i) value += expr.parts[i].value * product.strides[i];
                expr.parts.clear();
                expr.kind = Expr::Const;
                expr.value = value;
            }
            return true;
        }
        return Unsupported(term, "a term");
    }

    bool AddItems(uint32_t term, std::vector<Item>& items, uint64_t& total, uint64_t count, Expr expr) {
        // An item with count 0 is dropped, so the lists hold only items that stand for a token.
        // The single count is tested before the sum, so that a huge count cannot wrap the sum past
        // the limit.
        if (count == 0) return true;
        if (count > kMaxImportItems || total + count > kMaxImportItems)
            return FailAt(term, "more than " + std::to_string(kMaxImportItems) + " tokens in one inscription");
        total += count;
        items.push_back(Item{count, std::move(expr)});
        return true;
    }

    // A multiset of values of the sort, as items with their counts.
    bool Multiset(uint32_t term, uint32_t sort, std::vector<Item>& items, uint64_t& total, uint64_t times = 1,
                  size_t depth = 0) {
        const PnmlTerm& t = T(term);
        if (depth > kMaxTermDepth) return FailAt(term, "terms nest too deep");
        if (t.tag == "add") {
            for (uint32_t child : t.children)
                if (!Multiset(child, sort, items, total, times, depth + 1)) return false;
            return true;
        }
        if (t.tag == "subtract") return Subtract(term, sort, items, total, times, depth);
        if (t.tag == "numberof") {
            if (t.children.size() != 2 || T(t.children[0]).tag != "numberconstant")
                return FailAt(term, "<numberof> other than a <numberconstant> and a term");
            int64_t count = 0;
            if (!Integer(t.children[0], T(t.children[0]).ref, count)) return false;
            if (count < 0) return FailAt(term, "<numberof> a negative number");
            if (static_cast<uint64_t>(count) > kMaxImportItems)
                return FailAt(term, "more than " + std::to_string(kMaxImportItems) + " tokens in one inscription");
            return Multiset(t.children[1], sort, items, total, times * static_cast<uint64_t>(count), depth + 1);
        }
        if (t.tag == "all") {
            if (t.children.size() != 1) return FailAt(term, "<all> of other than one sort");
            uint32_t of = kNone;
            if (!SortOf(t.children[0], of)) return false;
            if (m_sorts[of].size > kMaxImportItems)
                return FailAt(term, "more than " + std::to_string(kMaxImportItems) + " tokens in one inscription");
            // One item for each value, in ascending order. Subtract and SubtractTwo depend on this
            // order: they accept a list as the whole sort only if its k-th item is the constant k.
            for (uint64_t v = 0; v < m_sorts[of].size; ++v) {
                Expr value;
                value.sort = of;
                value.value = v;
                if (!AddItems(term, items, total, times, std::move(value))) return false;
            }
            return true;
        }
        if (t.tag == "tuple" && t.children.size() == 1 && sort != kNone && m_sorts[sort].parts.empty())
            return Multiset(t.children[0], sort, items, total, times, depth + 1);
        if (t.tag == "tuple") {
            // A tuple of multisets (such as <all, x>): every combination.
            if (sort == kNone || m_sorts[sort].parts.size() != t.children.size())
                return FailAt(term, "a <tuple> that does not fit its place's sort");
            // A copy: reading a part may add sorts, which moves m_sorts.
            const Sort product = m_sorts[sort];
            std::vector<std::vector<Item>> parts(t.children.size());
            // The parts are read with a factor of 1; times is applied once, when the combinations
            // are counted below.
            for (size_t i = 0; i < t.children.size(); ++i) {
                uint64_t partTotal = 0;
                if (!Multiset(t.children[i], product.parts[i], parts[i], partTotal, 1, depth + 1)) return false;
            }
            // One position in each part's list, advanced like the digits of a number with the last
            // one fastest. Parts of 2 and 3 items give (0,0), (0,1), (0,2), (1,0), (1,1), (1,2). A
            // part with no items leaves no combination, and the loop must not start then, since it
            // reads an item of each part.
            std::vector<size_t> at(parts.size(), 0);
            for (const auto& part : parts)
                if (part.empty()) return true;
            while (true) {
                uint64_t count = times;
                std::vector<uint32_t> children;
                Expr tuple;
                tuple.kind = Expr::Tuple;
                tuple.sort = sort;
                bool constant = true;
                uint64_t value = 0;
                for (size_t i = 0; i < parts.size(); ++i) {
                    const Item& item = parts[i][at[i]];
                    // The counts multiply: a part held 2 times and another held 3 times make their
                    // tuple occur 6 times.
                    count *= item.count;
                    if (count > kMaxImportItems)
                        return FailAt(term, "more than " + std::to_string(kMaxImportItems) + " tokens in one inscription");
                    constant = constant && item.expr.kind == Expr::Const;
                    // Summed for every tuple but used only when all the parts turn out constant.
                    value += item.expr.value * product.strides[i];
                    tuple.parts.push_back(item.expr);
                }
                if (constant) {
                    tuple.parts.clear();
                    tuple.kind = Expr::Const;
                    tuple.value = value;
                }
                if (!AddItems(term, items, total, count, std::move(tuple))) return false;
                size_t i = parts.size();
                while (i-- > 0) {
                    if (++at[i] < parts[i].size()) break;
                    at[i] = 0;
                }
                // The loop above ends with i wrapped below zero when every digit has returned to
                // 0, that is, after the last combination.
                if (i == SIZE_MAX) return true;
            }
        }
        // Whatever is no multiset operator is read as one value, taken times times.
        Expr value;
        if (!Value(term, sort, value, depth + 1)) return false;
        return AddItems(term, items, total, times, std::move(value));
    }

    // All the values of a sort but one, or all the tuples of one component's
    // every value but one (`<all, f> - <s, f>`): the k-th of the n - 1 left
    // is k, or k + 1 from the removed one on.
    bool Subtract(uint32_t term, uint32_t sort, std::vector<Item>& items, uint64_t& total, uint64_t times,
                  size_t depth) {
        const PnmlTerm& t = T(term);
        auto refuse = [&] {
            return FailAt(term, "<subtract> other than of one value from all of a sort is not supported");
        };
        if (t.children.size() == 3) return SubtractTwo(term, sort, items, total, times, depth);
        if (t.children.size() != 2) return refuse();
        // Both sides are read into lists of their own with a factor of 1, so that the tests below
        // can compare plain counts. times is applied to the items that are left.
        std::vector<Item> whole;
        std::vector<Item> removed;
        uint64_t wholeTotal = 0;
        uint64_t removedTotal = 0;
        if (!Multiset(t.children[0], sort, whole, wholeTotal, 1, depth + 1) ||
            !Multiset(t.children[1], sort, removed, removedTotal, 1, depth + 1))
            return false;
        // The whole must have two items at least, because the search below compares its first two
        // to find the component that runs.
        if (removed.size() != 1 || removed[0].count != 1 || whole.size() < 2) return refuse();
        const Expr& gone = removed[0].expr;
        // The component that runs over every value: the only one that differs.
        const bool tuple = whole[0].expr.kind == Expr::Tuple;
        size_t at = 0;
        const size_t parts = tuple ? whole[0].expr.parts.size() : 1;
        auto part = [&](const Expr& expr, size_t i) -> const Expr& { return tuple ? expr.parts[i] : expr; };
        // For <all, f> - <s, f> the first two items are (0, f) and (1, f), so the first component
        // is the one that runs. The removed term must be a tuple of as many parts.
        if (tuple) {
            if (gone.kind != Expr::Tuple || gone.parts.size() != parts) return refuse();
            for (size_t i = 0; i < parts; ++i)
                if (part(whole[1].expr, i).kind == Expr::Const && part(whole[0].expr, i).kind == Expr::Const &&
                    part(whole[1].expr, i).value != part(whole[0].expr, i).value)
                    at = i;
        }
        const uint32_t runs = tuple ? m_sorts[sort].parts[at] : sort;
        // The list must be as long as the sort that runs, and the loop below checks that its items
        // are 0, 1, 2 and so on there, while the other components agree with the removed tuple's.
        // Then exactly one item of the list equals the removed one under any binding, which the
        // count n - 1 needs.
        if (whole.size() != m_sorts[runs].size) return refuse();
        for (size_t k = 0; k < whole.size(); ++k) {
            const Expr& expr = whole[k].expr;
            if (whole[k].count != 1 || (tuple && expr.kind != Expr::Tuple)) return refuse();
            if (part(expr, at).kind != Expr::Const || part(expr, at).value != k) return refuse();
            for (size_t i = 0; i < parts; ++i) {
                if (i == at) continue;
                std::string a;
                std::string b;
                // Parts are compared by their keys, that is, by form: two different variables are
                // refused even if a guard makes them equal.
                Key(part(expr, i), a);
                Key(part(gone, i), b);
                if (a != b) return refuse();
            }
        }
        // For a sort of 4 values and a removed x that is 2, k takes 0, 1, 2 and the items stand
        // for 0, 1, 3. The rest of the tuple is kept from the k-th item, and only the running
        // component is replaced.
        for (uint64_t k = 0; k + 1 < whole.size(); ++k) {
            Expr skip;
            skip.kind = Expr::Skip;
            skip.value = k;
            skip.sort = runs;
            skip.parts.push_back(part(gone, at));
            Expr item = whole[k].expr;
            if (tuple)
                item.parts[at] = std::move(skip);
            else
                item = std::move(skip);
            if (!AddItems(term, items, total, times, std::move(item))) return false;
        }
        return true;
    }

    // All the values of a sort but two variables' (`all - p - q`), where the
    // guard says that they differ: n - 2 items, the k-th of those left. Were
    // they equal, n - 1 would be left, and the language's lists have one
    // length for every binding.
    bool SubtractTwo(uint32_t term, uint32_t sort, std::vector<Item>& items, uint64_t& total, uint64_t times,
                     size_t depth) {
        const PnmlTerm& t = T(term);
        std::vector<Item> parts[3];
        uint64_t counts[3] = {0, 0, 0};
        for (size_t i = 0; i < 3; ++i)
            if (!Multiset(t.children[i], sort, parts[i], counts[i], 1, depth + 1)) return false;
        const std::vector<Item>& whole = parts[0];
        // The first operand must be the whole sort, each value once and in order, and the two
        // others a plain variable each. A constant or a successor there is refused.
        bool all = whole.size() == m_sorts[sort].size && whole.size() >= 2;
        for (size_t k = 0; all && k < whole.size(); ++k)
            all = whole[k].count == 1 && whole[k].expr.kind == Expr::Const && whole[k].expr.value == k;
        for (size_t i = 1; i < 3 && all; ++i)
            all = parts[i].size() == 1 && parts[i][0].count == 1 && parts[i][0].expr.kind == Expr::Var;
        if (!all)
            return FailAt(term, "<subtract> other than of one value from all of a sort, or of two variables, is not supported");
        const uint32_t p = parts[1][0].expr.var;
        const uint32_t q = parts[2][0].expr.var;
        // Pairs are stored with the lesser index first, so the order in which the guard names the
        // two variables does not matter. DistinctPairs must have filled the set before the arcs
        // are read.
        if (m_distinct.count({std::min(p, q), std::max(p, q)}) == 0)
            return FailAt(term, "<subtract> of two variables from all of a sort is supported only where an outermost "
                                "conjunct of the guard is their <inequality>");
        // A sort of 5 values gives k from 0 to 2, the three values left whatever the two variables
        // hold.
        for (uint64_t k = 0; k + 2 < whole.size(); ++k) {
            Expr skip;
            skip.kind = Expr::Skip;
            skip.value = k;
            skip.sort = sort;
            skip.parts = {parts[1][0].expr, parts[2][0].expr};
            if (!AddItems(term, items, total, times, std::move(skip))) return false;
        }
        return true;
    }

    // The pairs of variables that an outermost conjunct of the guard says differ.
    void DistinctPairs(uint32_t term) {
        const PnmlTerm& t = T(term);
        if (t.tag == "and") {
            for (uint32_t child : t.children) DistinctPairs(child);
            return;
        }
        if (t.tag != "inequality" || t.children.size() != 2) return;
        const PnmlTerm& a = T(t.children[0]);
        const PnmlTerm& b = T(t.children[1]);
        if (a.tag != "variable" || b.tag != "variable") return;
        const auto first = m_variableIndex.find(a.ref);
        const auto second = m_variableIndex.find(b.ref);
        if (first == m_variableIndex.end() || second == m_variableIndex.end()) return;
        m_distinct.insert({std::min(first->second, second->second), std::max(first->second, second->second)});
    }

    // ---- rendering ----

    static std::string Number(uint64_t value) { return std::to_string(value); }

    // A key that two equal value terms share.
    static void Key(const Expr& expr, std::string& key) {
        switch (expr.kind) {
        case Expr::Const: key += "c" + Number(expr.value); return;
        case Expr::Var: key += "v" + Number(expr.var); return;
        case Expr::Succ: key += "s"; break;
        case Expr::Pred: key += "p"; break;
        case Expr::Tuple: key += "t"; break;
        case Expr::Skip: key += "k" + Number(expr.value); break;
        }
        key += "(";
        for (const Expr& part : expr.parts) {
            Key(part, key);
            key += ",";
        }
        key += ")";
    }

    // The value as an expression of the language; every variable it uses is defined.
    std::string Render(const Expr& expr) const {
        switch (expr.kind) {
        case Expr::Const: return Number(expr.value);
        // at() throws for a variable without a definition, so Render may run only after the inputs
        // and FromWholeSorts have defined all that the term uses.
        case Expr::Var: return m_definition.at(expr.var);
        case Expr::Succ:
        case Expr::Pred: {
            const uint64_t size = m_sorts[expr.sort].size;
            // The predecessor adds size - 1 instead of subtracting 1, so the value never goes
            // below zero: with 4 values, (0 + 3) % 4 = 3.
            const uint64_t step = expr.kind == Expr::Succ ? 1 : size - 1;
            return "((" + Render(expr.parts[0]) + " + " + Number(step) + ") % " + Number(size) + ")";
        }
        case Expr::Skip: {
            const std::string k = Number(expr.value);
            // The comparison counts as 0 or 1. With 2 left out, k = 1 gives 1 and k = 2 gives 3.
            if (expr.parts.size() == 1) return "(" + k + " + (" + k + " >= " + Render(expr.parts[0]) + "))";
            // Past the lesser of the two once, and past the greater once
            // more: k + 1 reaches it when k has passed the lesser.
            const std::string p = Render(expr.parts[0]);
            const std::string q = Render(expr.parts[1]);
            const std::string k1 = Number(expr.value + 1);
            // With 1 and 3 left out of 5 values, k = 0 gives 0, k = 1 gives 1 + 1 + 0 = 2, and k =
            // 2 gives 2 + 1 + 1 = 4. The text is the same in p and q, so it does not matter which
            // of them is the lesser.
            return "(" + k + " + ((" + k + " >= " + p + ") | (" + k + " >= " + q + ")) + ((" + k1 + " >= " + p +
                   ") & (" + k1 + " >= " + q + ")))";
        }
        case Expr::Tuple: {
            const Sort& sort = m_sorts[expr.sort];
            std::string text = "(";
            for (size_t i = 0; i < expr.parts.size(); ++i) {
                if (i > 0) text += " + ";
                text += Render(expr.parts[i]);
                // A stride of 1 is left out: for strides 4 and 1 the tuple (x, y) is written "(x *
                // 4 + y)".
                if (sort.strides[i] != 1) text += " * " + Number(sort.strides[i]);
            }
            return text + ")";
        }
        }
        return "0";
    }

    // A variable used twice is added twice; the callers that need each one once sort that out
    // themselves.
    static void Variables(const Expr& expr, std::vector<uint32_t>& vars) {
        if (expr.kind == Expr::Var) vars.push_back(expr.var);
        for (const Expr& part : expr.parts) Variables(part, vars);
    }

    // Besides making the name unique this enters it in m_varNames, from which Run declares the
    // variables. A name used in a tag without passing through here would be missing there.
    std::string FreshVariable(const std::string& wanted) {
        std::string name = m_varNameSet.Unique(wanted);
        m_varNames.push_back(name);
        return name;
    }

    // The language variable a PNML variable binds when it is an item by itself.
    std::string VariableName(uint32_t var) {
        auto found = m_variableName.find(var);
        if (found != m_variableName.end()) return found->second;
        std::string name = FreshVariable(NameOfId(m_net.variables[var].id));
        m_variableName[var] = name;
        return name;
    }

    // Whether the variable is its own item in this transition.
    bool IsBare(uint32_t var) const {
        auto name = m_variableName.find(var);
        auto definition = m_definition.find(var);
        // Having a name is not enough, since it may come from an earlier transition. Here the
        // variable may instead be defined as a part of a token, such as "(_t0 / 4)", and then the
        // definition differs from the name.
        return name != m_variableName.end() && definition != m_definition.end() && definition->second == name->second;
    }

    // ---- transitions ----

    struct Constraint {
        std::string value;  // the part of a bound token ...
        Expr expr;          // ... that must equal this
    };

    // Takes a token apart: what it must equal, or what it defines.
    void Decompose(const std::string& value, const Expr& expr, std::vector<Constraint>& constraints) {
        if (expr.kind == Expr::Tuple) {
            const Sort& sort = m_sorts[expr.sort];
            for (size_t i = 0; i < expr.parts.size(); ++i) {
                const uint64_t size = m_sorts[sort.parts[i]].size;
                std::string part = "(" + value;
                if (sort.strides[i] != 1) part += " / " + Number(sort.strides[i]);
                if (i > 0) part += " % " + Number(size);
                part += ")";
                Decompose(part, expr.parts[i], constraints);
            }
            return;
        }
        // The first use of a variable defines it, and a later one has to match. For (x, x) the
        // first component defines x and the second becomes a constraint. A constant, a successor
        // or a skip becomes a constraint too, since it defines nothing.
        if (expr.kind == Expr::Var && m_definition.count(expr.var) == 0) {
            m_definition[expr.var] = value;
            return;
        }
        constraints.push_back(Constraint{value, expr});
    }

    // A guard as a condition; its variables are added to `vars`.
    // The explorer looks a token up by a conjunct "x == e" of a guard that is
    // a chain of && over straight-line expressions: so only the outermost
    // "and"s become &&, and the logic inside a conjunct is written with & and
    // | on the 0 and 1 of the comparisons, which is the same there.
    bool Guard(uint32_t term, std::string& text, std::vector<uint32_t>* vars, size_t depth = 0, bool top = true) {
        const PnmlTerm& t = T(term);
        if (depth > kMaxTermDepth) return FailAt(term, "terms nest too deep");
        if (t.tag == "and" || t.tag == "or") {
            if (t.children.empty()) return FailAt(term, "<" + t.tag + "> of nothing");
            // An "and" of a and (b or c) becomes "a && (b | c)". Only an "and" reached through
            // outermost "and"s stays a chain, and a chain needs no parentheses.
            const bool chain = top && t.tag == "and";
            if (!chain) text += "(";
            for (size_t i = 0; i < t.children.size(); ++i) {
                if (i > 0) text += chain ? " && " : t.tag == "and" ? " & " : " | ";
                if (!Guard(t.children[i], text, vars, depth + 1, chain)) return false;
            }
            if (!chain) text += ")";
            return true;
        }
        if (t.tag == "not") {
            if (t.children.size() != 1) return FailAt(term, "<not> of other than one term");
            text += "!";
            return Guard(t.children[0], text, vars, depth + 1, false);
        }
        if (t.tag == "booleanconstant") {
            text += t.ref == "true" ? "1" : "0";
            return true;
        }
        static const std::map<std::string, std::string, std::less<>> kComparisons = {
            {"equality", "=="},   {"inequality", "!="},          {"lessthan", "<"},
            {"lessthanorequal", "<="}, {"greaterthan", ">"}, {"greaterthanorequal", ">="},
        };
        auto comparison = kComparisons.find(t.tag);
        if (comparison == kComparisons.end()) return Unsupported(term, "a guard");
        if (t.children.size() != 2) return FailAt(term, "<" + t.tag + "> of other than two terms");
        // A tuple takes its sort from the other side.
        Expr sides[2];
        // The first pass reads the sides that are not tuples, the second the tuples, each with the
        // sort found for the other side. For <x, y> = p the variable p is read first, and its sort
        // then tells how the tuple splits.
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < 2; ++i) {
                if (pass == 0 && T(t.children[i]).tag == "tuple") continue;
                if (pass == 1 && T(t.children[i]).tag != "tuple") continue;
                if (!Value(t.children[i], sides[1 - i].sort, sides[i], depth + 1)) return false;
            }
        }
        if (vars == nullptr) {
            text += "(" + Render(sides[0]) + " " + comparison->second + " " + Render(sides[1]) + ")";
        } else {
            Variables(sides[0], *vars);
            Variables(sides[1], *vars);
        }
        return true;
    }

    // An arc seen from its transition: the index of the place at the other end, and the model's
    // arc for its inscription and its line. The pointer goes into m_net, which the translation
    // does not change.
    struct Arc {
        uint32_t place;
        const PnmlArc* arc;
    };

    std::string Literal(uint32_t place, uint64_t value) const {
        // Places of one value are declared with the type Dot, so their tokens must be written as
        // its constant and not as the number 0.
        return !m_net.symmetric || m_sorts[m_placeSort[place]].size == 1 ? "dot" : Number(value);
    }

    bool ArcItems(const Arc& arc, std::vector<Item>& items) {
        if (!m_net.symmetric) {
            if (arc.arc->weight > kMaxImportItems)
                return Fail(arc.arc->line, "arc " + arc.arc->id + ": a weight over " + std::to_string(kMaxImportItems));
            // The weight becomes one item of a default Expr, the constant 0, which Literal writes
            // as "dot": weight 3 gives the tag "dot, dot, dot". With weight 0 there is no item,
            // and Transition then leaves the arc out.
            if (arc.arc->weight > 0) items.push_back(Item{arc.arc->weight, Expr{}});
            return true;
        }
        if (arc.arc->inscription == kNoTerm) return Fail(arc.arc->line, "arc " + arc.arc->id + " has no <hlinscription>");
        uint64_t total = 0;
        return Multiset(arc.arc->inscription, m_placeSort[arc.place], items, total);
    }

    // Appends the item count times, with commas between: "x" twice after "1" gives "1, x, x". A
    // tag names each token it moves, so a multiplicity is written out.
    static void Repeat(std::string& tag, const std::string& item, uint64_t count) {
        for (uint64_t i = 0; i < count; ++i) {
            if (!tag.empty()) tag += ", ";
            tag += item;
        }
    }

    bool Transitions(std::vector<std::string>& lines) {
        std::vector<std::vector<Arc>> inputs(m_net.transitions.size());
        std::vector<std::vector<Arc>> outputs(m_net.transitions.size());
        m_placeSort.assign(m_net.places.size(), kNone);
        if (m_net.symmetric) {
            for (size_t p = 0; p < m_net.places.size(); ++p) {
                // Every place gets its sort before any arc is read, because inscriptions are read
                // against the sort of their place. In a place/transition net the entries stay
                // kNone and are not used as sorts.
                if (!SortOf(m_net.places[p].sort, m_placeSort[p])) return false;
                if (m_sorts[m_placeSort[p]].size == 1) m_dotPlaces = true;
            }
        }
        // Sorts the arcs by the transition they touch, keeping the model's order within each list.
        // An arc from a place is an input of its target, one to a place an output of its source.
        for (const PnmlArc& arc : m_net.arcs) {
            auto sourcePlace = m_placeIndex.find(arc.source);
            auto targetPlace = m_placeIndex.find(arc.target);
            auto sourceTransition = m_transitionIndex.find(arc.source);
            auto targetTransition = m_transitionIndex.find(arc.target);
            const bool sourceKnown = sourcePlace != m_placeIndex.end() || sourceTransition != m_transitionIndex.end();
            const bool targetKnown = targetPlace != m_placeIndex.end() || targetTransition != m_transitionIndex.end();
            if (!sourceKnown)
                return Fail(arc.line, "arc " + arc.id + ": its source \"" + arc.source + "\" is no place or transition");
            if (!targetKnown)
                return Fail(arc.line, "arc " + arc.id + ": its target \"" + arc.target + "\" is no place or transition");
            if (sourcePlace != m_placeIndex.end() && targetTransition != m_transitionIndex.end())
                inputs[targetTransition->second].push_back(Arc{sourcePlace->second, &arc});
            else if (sourceTransition != m_transitionIndex.end() && targetPlace != m_placeIndex.end())
                outputs[sourceTransition->second].push_back(Arc{targetPlace->second, &arc});
            else
                return Fail(arc.line, "arc " + arc.id + " joins two places or two transitions");
        }
        std::vector<size_t> freeBySort;  // the most free variables of a sort in one transition
        for (size_t i = 0; i < m_net.transitions.size(); ++i) {
            if (!Transition(i, inputs[i], outputs[i], lines, freeBySort)) return false;
        }
        m_distinct.clear();  // the initial markings have no guard
        // The places of every value, after the net's own.
        for (uint32_t sort = 0; sort < freeBySort.size(); ++sort) {
            if (freeBySort[sort] == 0) continue;
            // Only noted here; Places writes the line, with as many copies of each value as the
            // greediest transition takes.
            m_allPlaceLines.push_back({sort, freeBySort[sort]});
        }
        return true;
    }

    // Works in a fixed order. The input items are read and bound, then the output items and the
    // guard are searched for variables still free, which are bound from the places of every value.
    // Only then is every variable defined, so that the condition and the computed outputs can be
    // rendered. The lines are appended at the end: the header, a tag for each input, the
    // condition, a tag for each output and the closing mark.
    bool Transition(size_t index, const std::vector<Arc>& inputs, const std::vector<Arc>& outputs,
                    std::vector<std::string>& lines, std::vector<size_t>& freeBySort) {
        const PnmlTransition& transition = m_net.transitions[index];
        // What the last transition bound must not count as known here; the variables' names, kept
        // elsewhere, stay.
        m_definition.clear();
        m_distinct.clear();
        // Before the arcs, since a <subtract> of two variables in an inscription asks for the
        // pairs found here.
        if (transition.guard != kNoTerm) DistinctPairs(transition.guard);
        std::map<std::string, std::string> itemByKey;  // a token term bound already, to its variable
        std::vector<Constraint> constraints;
        std::vector<std::string> inputNames;
        std::vector<std::string> inputTags;
        size_t fresh = 0;
        std::vector<std::pair<std::string, std::string>> returned;  // what goes back to the places of every value
        std::map<uint32_t, size_t> taken;                             // and how many tokens of each
        std::vector<std::vector<Item>> inputItems(inputs.size());
        // All the inputs are read before one is bound, because InputOrder has to see what each of
        // them binds and needs.
        for (size_t i = 0; i < inputs.size(); ++i)
            if (!ArcItems(inputs[i], inputItems[i])) return false;
        for (const size_t i : InputOrder(transition, inputItems)) {
            const Arc& arc = inputs[i];
            const std::vector<Item>& items = inputItems[i];
            if (items.empty()) continue;
            std::string tag;
            for (const Item& item : items) {
                const Expr& expr = item.expr;
                if (expr.kind == Expr::Const) {
                    Repeat(tag, Literal(arc.place, expr.value), item.count);
                    continue;
                }
                std::string key;
                Key(expr, key);
                // The same tuple term stands for different numbers under different strides, so a
                // bound token is shared only between places of one sort.
                key = Number(m_placeSort[arc.place]) + ":" + key;
                auto known = itemByKey.find(key);
                // The term was bound before, by this arc or an earlier one. Naming the same
                // variable again asks for an equal token without a new constraint.
                if (known != itemByKey.end()) {
                    Repeat(tag, known->second, item.count);
                    continue;
                }
                std::string name;
                if (expr.kind == Expr::Var) {
                    name = VariableName(expr.var);
                    // The variable may already be defined as a component of an earlier tuple
                    // token. It is then bound under its own name as well and held equal to that
                    // definition by a constraint.
                    if (m_definition.count(expr.var) == 0) m_definition[expr.var] = name;
                    else constraints.push_back(Constraint{name, expr});
                } else {
                    // Each of these is a new variable of the net: the count starts over in every
                    // transition, but the name set turns a second "_t0" into "_t0_2".
                    name = FreshVariable("_t" + Number(fresh++));
                    // A token whose every variable is known by now is looked
                    // up whole; any other is taken apart.
                    std::vector<uint32_t> vars;
                    Variables(expr, vars);
                    std::vector<uint32_t> unknown;
                    uint64_t choices = 1;
                    for (uint32_t var : vars) {
                        if (m_definition.count(var) != 0 ||
                            std::find(unknown.begin(), unknown.end(), var) != unknown.end())
                            continue;
                        unknown.push_back(var);
                        // The number of ways to fill the unknown variables, each counted once,
                        // capped after every factor so that many variables cannot make it run
                        // away.
                        choices = std::min(choices * m_sorts[m_variableSort[var]].size, kMaxSortValues);
                    }
                    // When the place starts with more tokens than the unknown
                    // variables have values, they are taken from the places
                    // of every value first, and the token is looked up.
                    if (!unknown.empty() && choices < InitialTokens(arc.place)) {
                        // The items before this one go first, as an arc of
                        // their own, so that each lookup follows its variables.
                        if (!tag.empty()) {
                            inputNames.push_back(m_placeName[arc.place]);
                            inputTags.push_back(std::move(tag));
                            tag.clear();
                        }
                        FromWholeSorts(unknown, inputNames, inputTags, returned, taken);
                        unknown.clear();
                    }
                    // With all its variables defined the token gets a single equality with the
                    // whole value. Otherwise Decompose defines the unknown ones from the token, so
                    // this is also what makes them known to the arcs that follow.
                    if (unknown.empty())
                        constraints.push_back(Constraint{name, expr});
                    else
                        Decompose(name, expr, constraints);
                }
                // Recorded so that later inputs and the outputs can name this token instead of
                // computing its value again.
                itemByKey[key] = name;
                Repeat(tag, name, item.count);
            }
            if (!tag.empty()) {
                inputNames.push_back(m_placeName[arc.place]);
                inputTags.push_back(std::move(tag));
            }
        }
        // The outputs' and the guard's variables that no input binds range
        // over their sort: each takes a token from the place of every value.
        std::vector<std::vector<Item>> outputItems(outputs.size());
        std::vector<uint32_t> used;
        // The outputs are read before the condition is written, since a variable that occurs only
        // in them still needs an input to bind it.
        for (size_t o = 0; o < outputs.size(); ++o) {
            if (!ArcItems(outputs[o], outputItems[o])) return false;
            for (const Item& item : outputItems[o]) Variables(item.expr, used);
        }
        for (const Constraint& constraint : constraints) Variables(constraint.expr, used);
        if (transition.guard != kNoTerm) {
            // This pass is for the variables; its text is thrown away, because the free variables
            // have no definition yet.
            std::string ignored;
            if (!Guard(transition.guard, ignored, &used)) return false;
        }
        std::vector<uint32_t> free;
        for (uint32_t var : used)
            if (m_definition.count(var) == 0 && std::find(free.begin(), free.end(), var) == free.end())
                free.push_back(var);
        FromWholeSorts(free, inputNames, inputTags, returned, taken);
        for (const auto& [sort, count] : taken) {
            // Keeps the maximum and not the sum: if one transition takes 1 token of a sort and
            // another takes 3, the place gets 3 copies of each value. A firing gives back what it
            // took, so transitions do not use up each other's copies. The tokens taken for lookups
            // above are in the count too.
            if (freeBySort.size() <= sort) freeBySort.resize(sort + 1, 0);
            freeBySort[sort] = std::max(freeBySort[sort], count);
        }
        // The condition: the tuples' components, then the guard.
        std::string condition;
        for (const Constraint& constraint : constraints) {
            if (!condition.empty()) condition += " && ";
            condition += "(" + constraint.value + " == " + Render(constraint.expr) + ")";
        }
        if (transition.guard != kNoTerm) {
            std::string guard;
            if (!Guard(transition.guard, guard, nullptr)) return false;
            if (!condition.empty()) condition += " && ";
            condition += guard;
        }
        // The outputs: a token bound as it is goes out as it is, any other is computed.
        std::vector<std::string> outputNames;
        std::vector<std::string> outputTags;
        size_t computed = 0;
        for (size_t o = 0; o < outputs.size(); ++o) {
            if (outputItems[o].empty()) continue;
            const uint32_t place = outputs[o].place;
            std::string tag;
            std::string statements;
            for (const Item& item : outputItems[o]) {
                const Expr& expr = item.expr;
                // The cheapest form is tried first: a constant is written as it is, a token bound
                // under the same key or a variable bound by itself goes out by its name, and only
                // what is left is computed.
                if (expr.kind == Expr::Const) {
                    Repeat(tag, Literal(place, expr.value), item.count);
                    continue;
                }
                std::string key;
                Key(expr, key);
                // The key must be built just as for the inputs, the sort of the place in front, or
                // a bound token would not be found and its value would be computed anew.
                auto known = itemByKey.find(Number(m_placeSort[place]) + ":" + key);
                if (known != itemByKey.end()) {
                    Repeat(tag, known->second, item.count);
                    continue;
                }
                if (expr.kind == Expr::Var && IsBare(expr.var)) {
                    Repeat(tag, m_definition[expr.var], item.count);
                    continue;
                }
                // The count runs on across the output arcs, so two computed tokens of one
                // transition never share a variable.
                const std::string name = OutputVariable(computed++);
                statements += " " + name + " = " + Render(expr) + ";";
                Repeat(tag, name, item.count);
            }
            // The assignments follow the tokens after a semicolon: a successor in a sort of 5
            // values gives "_o0; _o0 = ((x + 1) % 5);".
            if (!statements.empty()) tag += ";" + statements;
            outputNames.push_back(m_placeName[place]);
            outputTags.push_back(std::move(tag));
        }
        // The tokens from the places of every value go back unchanged, so firing leaves those
        // places as they were.
        for (auto& [place, tag] : returned) {
            outputNames.push_back(place);
            outputTags.push_back(std::move(tag));
        }
        // The header looks like "t1 : p1, p2 ; p3 ;". The tag lines below follow the order of
        // these names, so the lists of names and tags must grow together.
        std::string header = m_transitionName[index] + " :";
        for (size_t i = 0; i < inputNames.size(); ++i) header += (i > 0 ? ", " : " ") + inputNames[i];
        header += " ;";
        for (size_t i = 0; i < outputNames.size(); ++i) header += (i > 0 ? ", " : " ") + outputNames[i];
        header += " ;";
        lines.push_back(std::move(header));
        for (std::string& tag : inputTags) lines.push_back(std::move(tag));
        // Added even when it is empty: the line has its place between the input tags and the
        // output tags, and leaving it out would shift the lines after it.
        lines.push_back(std::move(condition));
        for (std::string& tag : outputTags) lines.push_back(std::move(tag));
        lines.push_back("~~");
        return true;
    }

    // The variables an item binds: itself, or a tuple's components that are
    // variables.
    static void Binds(const Expr& expr, std::vector<uint32_t>& vars) {
        if (expr.kind == Expr::Var) vars.push_back(expr.var);
        if (expr.kind == Expr::Tuple)
            for (const Expr& part : expr.parts) Binds(part, vars);
    }

    // The guard's outermost conjuncts "v == e" whose e is computed from
    // variables other than v (not a variable alone: the explorer looks "x ==
    // y" up either way round), as e by v.
    void ComputedEqualities(uint32_t term, std::multimap<uint32_t, Expr>& out, size_t depth = 0) {
        const PnmlTerm& t = T(term);
        if (depth > kMaxTermDepth) return;
        if (t.tag == "and") {
            for (uint32_t child : t.children) ComputedEqualities(child, out, depth + 1);
            return;
        }
        if (t.tag != "equality" || t.children.size() != 2) return;
        // As Guard reads them; a side that does not translate is Guard's to report.
        const PnmlError kept = m_error;
        Expr sides[2];
        bool ok = true;
        for (int pass = 0; pass < 2 && ok; ++pass)
            for (int i = 0; i < 2 && ok; ++i) {
                if ((T(t.children[i]).tag == "tuple") != (pass == 1)) continue;
                ok = Value(t.children[i], sides[1 - i].sort, sides[i], depth + 1);
            }
        m_error = kept;
        if (!ok) return;
        // Both directions are tried. The guard x == successor of y is stored under x with the
        // successor as its value, while x == successor of x is dropped, since it does not give x
        // from other variables.
        for (int i = 0; i < 2; ++i) {
            const Expr& other = sides[1 - i];
            if (sides[i].kind != Expr::Var || other.kind == Expr::Var || other.kind == Expr::Const) continue;
            std::vector<uint32_t> vars;
            Variables(other, vars);
            if (std::find(vars.begin(), vars.end(), sides[i].var) == vars.end()) out.emplace(sides[i].var, other);
        }
    }

    // The order in which the input arcs are bound: as written, but an arc
    // with an item that other arcs' variables compute (a successor, a tuple
    // that binds no variable of its own, or a variable that a guard conjunct
    // "v == e" ties) comes after those arcs, so that the explorer looks its
    // token up by the computed value instead of trying every token. Where
    // arcs wait for each other, the first written goes first.
    std::vector<size_t> InputOrder(const PnmlTransition& transition, const std::vector<std::vector<Item>>& items) {
        const size_t n = items.size();
        std::vector<size_t> order;
        for (size_t i = 0; i < n; ++i) order.push_back(i);
        // The written order is kept where there is nothing to gain or too much to weigh: a
        // place/transition net has no variables, a single arc has no order, and more than
        // kMaxOrderedArcs arcs are left alone.
        if (!m_net.symmetric || n < 2 || n > kMaxOrderedArcs) return order;
        std::multimap<uint32_t, Expr> computed;
        if (transition.guard != kNoTerm) ComputedEqualities(transition.guard, computed);
        std::vector<std::set<uint32_t>> binds(n);
        std::map<uint32_t, size_t> binders;  // per variable, the arcs that bind it
        for (size_t i = 0; i < n; ++i) {
            std::vector<uint32_t> vars;
            for (const Item& item : items[i]) Binds(item.expr, vars);
            binds[i].insert(vars.begin(), vars.end());
            // Counts arcs, not uses: binds[i] is a set, so a variable that an arc binds twice adds
            // 1.
            for (uint32_t var : binds[i]) ++binders[var];
        }
        // Per arc, what it waits for: the variables that compute one of its
        // items, unless the item is a variable bound already (kNone: none).
        struct Wait {
            uint32_t var;
            std::vector<uint32_t> needed;
        };
        std::vector<std::vector<Wait>> waits(n);
        bool any = false;
        for (size_t i = 0; i < n; ++i) {
            std::set<uint32_t> local;  // bound by the arc's items before
            // Adds a wait for one item, unless its variables are all bound by earlier items of the
            // same arc; then the item can be looked up within the arc and has nothing to wait for.
            auto wait = [&](uint32_t var, const Expr& expr) {
                std::vector<uint32_t> vars;
                Variables(expr, vars);
                Wait w{var, {}};
                for (uint32_t v : vars) {
                    if (local.count(v) != 0) continue;
                    // A variable no other arc binds cannot be waited for.
                    if (binders[v] <= binds[i].count(v)) return;
                    w.needed.push_back(v);
                }
                if (w.needed.empty()) return;
                waits[i].push_back(std::move(w));
                any = true;
            };
            for (const Item& item : items[i]) {
                std::vector<uint32_t> own;
                Binds(item.expr, own);
                if (item.expr.kind == Expr::Var) {
                    const auto [from, to] = computed.equal_range(item.expr.var);
                    if (local.count(item.expr.var) == 0)
                        for (auto e = from; e != to; ++e) wait(item.expr.var, e->second);
                } else if (item.expr.kind != Expr::Const) {
                    // A tuple that binds variables of its own takes the lead:
                    // the arcs after it look those up.
                    bool fresh = false;
                    for (uint32_t var : own) fresh = fresh || local.count(var) == 0;
                    // A tuple whose variables were all bound earlier in the arc comes here too,
                    // and so do a successor, a predecessor and a skip, which bind none.
                    if (!fresh) wait(kNone, item.expr);
                }
                // Added after the item's own wait was worked out, so that an item sees only what
                // the items before it bind.
                local.insert(own.begin(), own.end());
            }
        }
        if (!any) return order;
        order.clear();
        std::vector<bool> placed(n, false);
        std::set<uint32_t> known;
        auto ready = [&](size_t i) {
            for (const Wait& w : waits[i]) {
                // Once the item's own variable is known, the token can be looked up by that, and
                // what its computation needs no longer matters.
                if (w.var != kNone && known.count(w.var) != 0) continue;
                for (uint32_t var : w.needed)
                    if (known.count(var) == 0) return false;
            }
            return true;
        };
        // Each round places one arc: the first in written order that is ready or, if none is, the
        // first one left, so the loop ends even when arcs wait for each other. If arc 0 holds the
        // successor of x, arc 1 binds x and arc 2 binds z, the order is 1, 0, 2.
        while (order.size() < n) {
            size_t next = n;
            for (size_t i = 0; i < n && next == n; ++i)
                if (!placed[i] && ready(i)) next = i;
            for (size_t i = 0; i < n && next == n; ++i)
                if (!placed[i]) next = i;
            placed[next] = true;
            order.push_back(next);
            known.insert(binds[next].begin(), binds[next].end());
        }
        return order;
    }

    // Binds each variable by itself from the place of every value of its
    // sort: an input arc for each sort, and an output that gives them back.
    void FromWholeSorts(const std::vector<uint32_t>& vars, std::vector<std::string>& inputNames,
                        std::vector<std::string>& inputTags, std::vector<std::pair<std::string, std::string>>& returned,
                        std::map<uint32_t, size_t>& taken) {
        // Variables of one sort share an arc: x and y of one sort and z of another give the tags
        // "x, y" and "z". The place holds enough copies of each value for x and y to be equal.
        std::map<uint32_t, std::string> tags;  // by sort
        for (uint32_t var : vars) {
            const std::string name = VariableName(var);
            // The variable is defined by its own name, so the items and outputs after this treat
            // it as known and bare.
            m_definition[var] = name;
            Repeat(tags[m_variableSort[var]], name, 1);
            // Runs on over all calls for one transition, since the tokens of each call are held at
            // the same time.
            ++taken[m_variableSort[var]];
        }
        for (auto& [sort, tag] : tags) {
            inputNames.push_back(AllPlaceName(sort));
            // The tag is copied here and moved below, in that order, because the same text serves
            // the input and the output.
            inputTags.push_back(tag);
            returned.emplace_back(AllPlaceName(sort), std::move(tag));
        }
    }

    // The tokens a place starts with (0 when its marking does not translate,
    // which Places then reports).
    uint64_t InitialTokens(uint32_t place) {
        // Sized at the first call, when the place sorts are set, and then filled place by place as
        // transitions ask.
        if (m_initialTokens.empty()) m_initialTokens.assign(m_net.places.size(), UINT64_MAX);
        if (m_initialTokens[place] == UINT64_MAX) {
            std::vector<Item> items;
            uint64_t total = 0;
            // A failure here only means that the count is 0. The error is put back because Places
            // translates the marking again and reports the problem itself.
            PnmlError kept = m_error;
            if (m_net.places[place].marking == kNoTerm ||
                !Multiset(m_net.places[place].marking, m_placeSort[place], items, total))
                total = 0;
            m_error = kept;
            m_initialTokens[place] = total;
        }
        return m_initialTokens[place];
    }

    // Computed outputs share variables from one transition to the next.
    std::string OutputVariable(size_t n) {
        while (m_outputVariables.size() <= n) m_outputVariables.push_back(FreshVariable("_o" + Number(m_outputVariables.size())));
        return m_outputVariables[n];
    }

    // The name is remembered, so the arcs written by the transitions and the line written later by
    // Places agree.
    std::string AllPlaceName(uint32_t sort) {
        auto found = m_allPlaceName.find(sort);
        if (found != m_allPlaceName.end()) return found->second;
        std::string wanted = "all_values";
        // The place is named after the first name, in alphabetical order, that leads to this sort:
        // "all_Proc" for a sort Proc. A sort without a name gives "all_values". Both go through
        // the nodes' names, so they cannot clash with a place or transition of the net.
        for (const auto& [name, index] : m_sortByName)
            if (index == sort) {
                wanted = "all_" + NameOfId(name);
                break;
            }
        std::string name = m_nodeNames.Unique(wanted);
        m_allPlaceName[sort] = name;
        return name;
    }

    bool Places(std::vector<std::string>& lines) {
        for (size_t p = 0; p < m_net.places.size(); ++p) {
            const PnmlPlace& place = m_net.places[p];
            std::string line = m_placeName[p];
            if (!m_net.symmetric) {
                line += " Dot";
                // Tested before the tokens are written out, since the text grows with their
                // number.
                if (place.tokens > kMaxImportItems)
                    return Fail(place.line, "place " + place.id + ": more than " + std::to_string(kMaxImportItems) + " tokens");
                std::string tokens;
                Repeat(tokens, "dot", place.tokens);
                if (!tokens.empty()) line += " " + tokens;
                lines.push_back(std::move(line));
                continue;
            }
            const bool dot = m_sorts[m_placeSort[p]].size == 1;
            line += dot ? " Dot" : " int";
            if (place.marking != kNoTerm) {
                std::vector<Item> items;
                uint64_t total = 0;
                if (!Multiset(place.marking, m_placeSort[p], items, total)) return false;
                std::string tokens;
                for (const Item& item : items) {
                    // A marking has no transition to bind a variable, so each item must have
                    // become a constant. A variable of a sort of one value passes, because Value
                    // made it the constant 0.
                    if (item.expr.kind != Expr::Const)
                        return Fail(place.line, "place " + place.id + ": an initial marking with a variable");
                    Repeat(tokens, Literal(static_cast<uint32_t>(p), item.expr.value), item.count);
                }
                if (!tokens.empty()) line += " " + tokens;
            }
            lines.push_back(std::move(line));
        }
        for (const auto& [sort, copies] : m_allPlaceLines) {
            // Always "int": a variable of a sort of one value was turned into a constant by Value,
            // so no such sort is ever taken whole and Dot is not needed here.
            std::string line = AllPlaceName(sort) + " int";
            if (m_sorts[sort].size * copies > kMaxImportItems)
                return Fail(0, "a sort of more than " + std::to_string(kMaxImportItems) + " values taken whole");
            std::string tokens;
            // For 3 values and 2 copies the tokens are "0, 0, 1, 1, 2, 2".
            for (uint64_t v = 0; v < m_sorts[sort].size; ++v) Repeat(tokens, Number(v), copies);
            lines.push_back(line + " " + tokens);
        }
        return true;
    }

    const PnmlNet& m_net;
    ImportedNet& m_out;
    PnmlError& m_error;
    NameSet m_nodeNames;
    NameSet m_varNameSet;
    std::vector<std::string> m_placeName;
    std::vector<std::string> m_transitionName;
    std::unordered_map<std::string, uint32_t> m_placeIndex;
    std::unordered_map<std::string, uint32_t> m_transitionIndex;
    // Grows while terms and sorts are read, so sorts are passed around as indices, and code that
    // reads further sorts while it uses one takes a copy.
    std::vector<Sort> m_sorts;
    uint32_t m_dotSort = kNone;
    bool m_dotPlaces = false;
    // From a sort's id to its place in m_net.sorts. m_sortByName leads on to the resolved sort in
    // m_sorts and has an entry only once that sort is complete.
    std::map<std::string, size_t> m_sortDeclaration;
    std::map<std::string, uint32_t> m_sortByName;
    std::set<std::string> m_resolving;
    std::map<std::string, std::pair<uint32_t, uint64_t>> m_constants;  // to its sort and position
    std::map<std::string, uint32_t> m_variableIndex;
    std::vector<uint32_t> m_variableSort;
    // By place, an index into m_sorts.
    std::vector<uint32_t> m_placeSort;
    std::map<uint32_t, std::string> m_variableName;
    std::vector<std::string> m_varNames;  // every variable the net declares
    std::vector<std::string> m_outputVariables;
    std::map<uint32_t, std::string> m_definition;  // a PNML variable's value in this transition
    std::set<std::pair<uint32_t, uint32_t>> m_distinct;  // and the pairs of variables its guard says differ
    std::map<uint32_t, std::string> m_allPlaceName;
    // A sort and the number of copies of each of its values, in the order in which Places writes
    // them.
    std::vector<std::pair<uint32_t, size_t>> m_allPlaceLines;
    std::vector<uint64_t> m_initialTokens;  // by place; UINT64_MAX: not counted yet
};

}  // namespace

// Gives a valid name: "2nd place" becomes "_2nd_place", and an empty id becomes "_". An id that is
// a name already comes back unchanged, which NodeNames uses as its test. Different ids can give
// one name, such as "a-b" and "a.b", so the result still has to be made unique.
std::string NameOfId(const std::string& id) {
    std::string name;
    if (id.empty() || !IsLetter(id[0])) name = "_";
    for (char c : id) name += IsLetter(c) || IsDigit(c) ? c : '_';
    return name;
}

bool TranslatePnml(const PnmlNet& net, ImportedNet& out, PnmlError& error) {
    // Cleared first, so that nothing of an earlier translation remains. After a failure the list
    // of renamed ids may be filled although there are no lines.
    out = ImportedNet{};
    Translator translator(net, out, error);
    return translator.Run();
}
