// Recursive descent, one function per precedence level, loosest first:
// <->, ->, ||, &&, then ! and the quantifiers, comparison, the sums, the
// products, the prefix operators and the primaries. A term's kind is known
// as soon as it is read, so each operator checks its operands there.
#include "property/parser.h"

#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "net/place.h"
#include "net/transition.h"
#include "property/lexer.h"
#include "types/type.h"

namespace {

// How deep properties may nest (parentheses, !, unary minus, ->, quantifiers,
// indices): it bounds the reader's recursion and the evaluator's, which
// follow the nesting. As deep as the net's own expressions may go.
constexpr int kMaxPropertyNesting = kMaxNesting;

// Decides which fields of a Term count. Truth, BoolConst and Integer already have a node in the
// pool; Literal and Word wait until ToTruth, ToInteger or ToWord is called, because a 3 may end up
// in count arithmetic or in the net's own code.
enum class TermKind : uint8_t {
    Truth,      // a property: m_node
    BoolConst,  // true or false: m_node, and m_value 0 or 1 for the net's expressions
    Integer,    // count arithmetic: m_node
    Literal,    // an integer constant: m_value, until its use says which kind it is
    Word,       // the net's own expression over bound variables: m_code
    Record,     // a record variable, which only its fields make a value of
    Array,
};

// A net expression's instructions, before they become a Code: as long as
// its text, so charged like the Code they become.
using Instructions = std::vector<Instruction, BudgetAllocator<Instruction>>;

// What the reading methods pass up to each other. m_column is where a complaint about the term
// points, and m_value has 64 bits because constants are combined before their use, and so their
// range, is known.
struct Term {
    TermKind m_kind = TermKind::Truth;
    uint32_t m_node = 0;
    int64_t m_value = 0;
    Instructions m_code;
    size_t m_column = 0;
    std::string m_what;  // of a Record or an Array: "x of type Job"
};

// The kinds ToWord can turn into code. Comparison and Combine use it to choose between the net's
// operators and those of the property.
bool IsWordish(const Term& t) {
    return t.m_kind == TermKind::Word || t.m_kind == TermKind::Literal || t.m_kind == TermKind::BoolConst;
}

std::string Describe(const Term& t) {
    switch (t.m_kind) {
    case TermKind::Truth:
    case TermKind::BoolConst: return "a property";
    case TermKind::Record: return "a record (" + t.m_what + ")";
    case TermKind::Array: return "an array (" + t.m_what + ")";
    default: return "an integer";
    }
}

struct OperatorEntry {
    const char* m_text;
    int32_t m_op;
};
constexpr OperatorEntry kRelations[] = {{"==", EQ}, {"!=", NEQ}, {"<", LT}, {"<=", NGT}, {">", GT}, {">=", NLT}};
// Runs parallel to kRelations: Comparison finds its entry here by the position of the operator
// there, so both must keep the same order.
constexpr Relation kRelationOf[] = {Relation::Eq, Relation::Ne, Relation::Lt, Relation::Le, Relation::Gt, Relation::Ge};
// All of these share one level, read from left to right: "1 + 2 << 3" is (1 + 2) << 3. They also
// bind tighter than the comparisons, so "x & 1 == 1" is (x & 1) == 1.
constexpr OperatorEntry kSums[] = {{"+", ADD}, {"-", SUB}, {"<<", LEFT}, {">>", RIGHT},
                                   {"&", BAND}, {"|", BOR}, {"^", BXOR}};
constexpr OperatorEntry kProducts[] = {{"*", MUL}, {"/", DIV}, {"%", MOD}};

// Returns a pointer into the table itself, so a caller can get the row number back from it.
template <size_t N>
const OperatorEntry* FindOperator(const OperatorEntry (&table)[N], const Lexeme& lexeme) {
    if (lexeme.m_kind != LexKind::Symbol) return nullptr;
    for (const OperatorEntry& entry : table)
        if (lexeme.m_text == entry.m_text) return &entry;
    return nullptr;
}

// Each method from Iff down to Primary reads one level into a Term and returns false once m_error
// is set. Operators convert their operands when they meet them, so a term stays undecided as long
// as possible. Names are looked up in the net's global tables during the reading, so these must be
// filled beforehand.
class Parser {
public:
    Parser(const Lexemes& lexemes, const ParseSettings& settings, FormulaPool& pool)
        : m_lex(lexemes), m_settings(settings), m_pool(pool) {}

    bool Read(uint32_t& root) {
        if (Look().m_kind == LexKind::End) return Fail(Look().m_column, "empty property");
        Term t;
        if (!Iff(t)) return false;
        if (Look().m_kind != LexKind::End) return Fail(Look().m_column, "end of the property expected, found \"" + Look().m_text + "\"");
        if (m_settings.m_wanted == Wanted::Integer) {
            // Caught before ToInteger so that the complaint speaks of the whole text and not of
            // one operand.
            if (t.m_kind == TermKind::Truth || t.m_kind == TermKind::BoolConst)
                return Fail(t.m_column, "an integer expression expected, not a property");
            return ToInteger(t, root);
        }
        return ToTruth(t, root);
    }

    // Starts below ! and the connectives, which the temporal parser reads itself: "count(P) > 2 &&
    // dead" ends before the &&. A quantifier's body is read by Iff, though, so "exists x in P : x
    // > 2 && dead" is one atom. `at` changes only on success.
    bool ReadAtom(size_t& at, uint32_t& root) {
        m_at = at;
        Term t;
        const bool read = IsName("exists") || IsName("forall") ? Quantifier(t) : Comparison(t);
        if (!read || !ToTruth(t, root)) return false;
        at = m_at;
        return true;
    }

    PropertyError m_error;

private:
    // Holds one level of nesting while it lives and gives it back on every return path. TooDeep
    // returns true after setting the complaint.
    class Deeper {
    public:
        explicit Deeper(Parser& parser) : m_parser(parser) { ++m_parser.m_depth; }
        ~Deeper() { --m_parser.m_depth; }
        Deeper(const Deeper&) = delete;
        Deeper& operator=(const Deeper&) = delete;
        bool TooDeep(size_t column) {
            if (m_parser.m_depth <= kMaxPropertyNesting) return false;
            return !m_parser.Fail(column, "nesting too deep (at most " + std::to_string(kMaxPropertyNesting) + " levels)");
        }

    private:
        Parser& m_parser;
    };

    bool Fail(size_t column, std::string message) {
        m_error.m_column = column;
        m_error.m_message = std::move(message);
        return false;
    }
    const Lexeme& Look() const { return m_lex[m_at]; }
    // On the End lexeme it returns that lexeme and stays, so Look needs no bounds check. The
    // reference stays good as the cursor moves on, since the list does not change.
    const Lexeme& Take() { return m_lex[m_at < m_lex.size() - 1 ? m_at++ : m_at]; }
    bool IsSymbol(const char* text) const { return Look().m_kind == LexKind::Symbol && Look().m_text == text; }
    bool IsName(const char* text) const { return Look().m_kind == LexKind::Name && Look().m_text == text; }
    // What stands where something else was expected, for the complaint.
    std::string Found() const {
        return Look().m_kind == LexKind::End ? "the end" : "\"" + Look().m_text + "\"";
    }
    // `after` goes into the complaint as it is, so callers add the quotes they want.
    bool Expect(const char* symbol, const std::string& after) {
        if (IsSymbol(symbol)) {
            Take();
            return true;
        }
        return Fail(Look().m_column, std::string("'") + symbol + "' expected after " + after + ", found " + Found());
    }

    // Notes where the property `t`, begun at column `begin`, was written.
    void NoteSpan(size_t begin, const Term& t) {
        if (m_settings.m_spans == nullptr || m_at == 0) return;
        // Only properties have spans here; an integer or an unfinished net expression is skipped.
        if (t.m_kind != TermKind::Truth && t.m_kind != TermKind::BoolConst) return;
        SourceSpans& spans = *m_settings.m_spans;
        if (spans.size() < m_pool.m_nodes.size()) spans.resize(m_pool.m_nodes.size());
        const Lexeme& last = m_lex[m_at - 1];
        // The end is the column just past the last lexeme: "dead" at column 5 gives 5 and 9. A
        // later call for the same node replaces the span, so for "(dead)" at column 1 the inner 2
        // to 6 becomes 1 to 7.
        spans[t.m_node] = SourceSpan{begin, last.m_column + last.m_text.size()};
    }

    // Hands out an index and not a reference, because adding a node may move the others.
    uint32_t NewNode(NodeOp op) {
        m_pool.m_nodes.emplace_back();
        m_pool.m_nodes.back().m_op = op;
        return static_cast<uint32_t>(m_pool.m_nodes.size() - 1);
    }
    // The reference is good only until the next NewNode.
    FormulaNode& Node(uint32_t n) { return m_pool.m_nodes[n]; }
    uint32_t NewParent(NodeOp op, uint32_t a, uint32_t b) {
        const uint32_t n = NewNode(op);
        Node(n).m_children = {a, b};
        return n;
    }
    // a op b, appending to a when it is already such a list.
    uint32_t Join(NodeOp op, uint32_t a, uint32_t b) {
        // Keeps chains flat: "a && b && c" gives one And with three children. Only the left side
        // is looked at, so "a && (b && c)" keeps its inner node. The left node is changed in
        // place, which is fine while it has no parent yet.
        if (Node(a).m_op == op) {
            Node(a).m_children.push_back(b);
            return a;
        }
        return NewParent(op, a, b);
    }

    // Makes one Code of a finished net expression and a node that refers to it by its position in
    // m_codes. `op` tells how the resulting word is read, as a truth value or as a signed integer.
    bool Compile(const Instructions& instructions, NodeOp op, size_t column, uint32_t& node) {
        auto code = std::make_unique<Code>();
        for (const Instruction& instruction : instructions) code->Append(instruction);
        // The stack check comes first, on the instructions as written, so nothing enters the pool
        // when the expression is too large.
        if (CheckStack(*code).m_fault != StackFault::NONE)
            return Fail(column, "the net's expression is too large for its machine");
        code->Fuse();
        m_pool.m_codes.push_back(std::move(code));
        node = NewNode(op);
        Node(node).m_index = static_cast<int32_t>(m_pool.m_codes.size() - 1);
        return true;
    }

    // A word of the net counts as a condition, so a bound scalar x may stand alone as a property.
    // A count or a plain constant may not: "count(P)" and "1" are refused.
    bool ToTruth(Term& t, uint32_t& node) {
        switch (t.m_kind) {
        case TermKind::Truth:
        case TermKind::BoolConst: node = t.m_node; return true;
        case TermKind::Word: return Compile(t.m_code, NodeOp::NetTruth, t.m_column, node);
        default: return Fail(t.m_column, "a property expected, not " + Describe(t));
        }
    }
    bool ToInteger(Term& t, uint32_t& node) {
        switch (t.m_kind) {
        case TermKind::Integer: node = t.m_node; return true;
        case TermKind::Literal:
            // Checked here and not when the number is read: in "-2147483648" the literal is
            // 2147483648 until Prefix negates it, and as a word of the net a larger constant is
            // allowed.
            if (t.m_value < std::numeric_limits<int32_t>::min() || t.m_value > std::numeric_limits<int32_t>::max())
                return Fail(t.m_column, std::to_string(t.m_value) +
                                            " is past the signed 32-bit integers of properties (-2147483648 to "
                                            "2147483647)");
            node = NewNode(NodeOp::Literal);
            Node(node).m_value = t.m_value;
            return true;
        case TermKind::Word: return Compile(t.m_code, NodeOp::NetValue, t.m_column, node);
        default: return Fail(t.m_column, "an integer expected, not " + Describe(t));
        }
    }
    // The net's expression of a wordish term.
    static void ToWord(Term& t) {
        if (t.m_kind == TermKind::Word) return;
        // The constant becomes one load of its low 32 bits, so -1 and 4294967295 give the same
        // word. For true and false m_value is 1 or 0.
        t.m_code.assign(1, Instruction(LODC, 0, static_cast<int32_t>(static_cast<uint32_t>(t.m_value))));
        t.m_kind = TermKind::Word;
    }
    // The machine takes operands before their operator, so the right side's code follows the
    // left's and the operator comes last: "x + 1" becomes LOD, LODC, ADD.
    static void AppendWord(Term& to, Term& from, int32_t op) {
        ToWord(to);
        ToWord(from);
        to.m_code.insert(to.m_code.end(), from.m_code.begin(), from.m_code.end());
        to.m_code.emplace_back(op);
    }

    bool Iff(Term& out) {
        const size_t begin = Look().m_column;
        if (!Implies(out)) return false;
        // Without the operator the term goes up untouched, whatever its kind. Parentheses come
        // back through this method, so arithmetic as in "(count(P) + 1) > 2" has to pass through.
        if (!IsSymbol("<->")) return true;
        uint32_t node = 0;
        if (!ToTruth(out, node)) return false;
        while (IsSymbol("<->")) {
            Take();
            Term right;
            uint32_t r = 0;
            if (!Implies(right) || !ToTruth(right, r)) return false;
            // Repeated operators append to one node, whose children the evaluation folds from the
            // left.
            node = Join(NodeOp::Iff, node, r);
        }
        out.m_kind = TermKind::Truth;
        out.m_node = node;
        NoteSpan(begin, out);
        return true;
    }

    bool Implies(Term& out) {
        const size_t begin = Look().m_column;
        if (!Or(out)) return false;
        if (!IsSymbol("->")) return true;
        const size_t column = Take().m_column;
        Deeper deeper(*this);
        if (deeper.TooDeep(column)) return false;
        uint32_t l = 0;
        uint32_t r = 0;
        Term right;
        // The left side is converted before the right is read, so its complaint comes first.
        // Implies calls itself for the right side: "a -> b -> c" is a -> (b -> c).
        if (!ToTruth(out, l) || !Implies(right) || !ToTruth(right, r)) return false;
        out.m_kind = TermKind::Truth;
        out.m_node = NewParent(NodeOp::Implies, l, r);
        NoteSpan(begin, out);
        return true;
    }

    // A chain of one connective: && over Unary, || over And.
    template <bool (Parser::*Operand)(Term&)>
    bool Chain(Term& out, const char* symbol, NodeOp op) {
        const size_t begin = Look().m_column;
        if (!(this->*Operand)(out)) return false;
        // As in Iff, a single operand passes through with its kind unchanged; only a real chain
        // demands truth values.
        if (!IsSymbol(symbol)) return true;
        uint32_t node = 0;
        if (!ToTruth(out, node)) return false;
        while (IsSymbol(symbol)) {
            Take();
            Term right;
            uint32_t r = 0;
            if (!(this->*Operand)(right) || !ToTruth(right, r)) return false;
            node = Join(op, node, r);
        }
        out.m_kind = TermKind::Truth;
        out.m_node = node;
        NoteSpan(begin, out);
        return true;
    }
    bool Or(Term& out) { return Chain<&Parser::And>(out, "||", NodeOp::Or); }
    bool And(Term& out) { return Chain<&Parser::Unary>(out, "&&", NodeOp::And); }

    // Every operand of a connective comes through here, so this one call notes the spans of
    // comparisons, quantifiers, negations and temporal operators alike.
    bool Unary(Term& out) {
        const size_t begin = Look().m_column;
        if (!UnaryTerm(out)) return false;
        NoteSpan(begin, out);
        return true;
    }

    bool UnaryTerm(Term& out) {
        const size_t column = Look().m_column;
        if (m_settings.m_ctl && Look().m_kind == LexKind::Name) {
            // Outside quantifiers a temporal word is always the operator. Inside one it gives way
            // to a variable or symbol of the same name; if there is none, it still goes to
            // Temporal, which has the fitting complaint.
            const NodeOp op = TemporalOperator();
            // Inside a quantifier the word may be one of the net's names.
            if (op != NodeOp::True && (m_scope.empty() || (g_varIds.find(Look().m_text) == g_varIds.end() &&
                                                          FindSymbol(g_symbols, Look().m_text) == nullptr)))
                return Temporal(out, op);
        }
        if (IsSymbol("!")) {
            Take();
            Deeper deeper(*this);
            if (deeper.TooDeep(column)) return false;
            Term operand;
            uint32_t node = 0;
            // The operand is a Unary and so takes in a whole comparison: "!count(P) > 2" negates
            // count(P) > 2.
            if (!Unary(operand) || !ToTruth(operand, node)) return false;
            out.m_kind = TermKind::Truth;
            out.m_column = column;
            out.m_node = NewNode(NodeOp::Not);
            Node(out.m_node).m_children = {node};
            return true;
        }
        if (IsName("exists") || IsName("forall")) return Quantifier(out);
        return Comparison(out);
    }

    // The branching-time operator the next word is, or True for none: E and
    // A only before '['.
    NodeOp TemporalOperator() const {
        static constexpr std::pair<std::string_view, NodeOp> kUnary[] = {
            {"EX", NodeOp::CtlEX}, {"AX", NodeOp::CtlAX}, {"EF", NodeOp::CtlEF},
            {"AF", NodeOp::CtlAF}, {"EG", NodeOp::CtlEG}, {"AG", NodeOp::CtlAG}};
        const std::string& word = Look().m_text;
        for (const auto& [text, op] : kUnary)
            if (word == text) return op;
        // At the end of the list the lookup stays on the last lexeme, so there is no reading past
        // it.
        const Lexeme& next = m_lex[m_at + 1 < m_lex.size() ? m_at + 1 : m_at];
        if ((word == "E" || word == "A") && next.m_kind == LexKind::Symbol && next.m_text == "[")
            return word == "E" ? NodeOp::CtlEU : NodeOp::CtlAU;
        // True can serve as "none" because it is not a temporal operator.
        return NodeOp::True;
    }

    bool Temporal(Term& out, NodeOp op) {
        const Lexeme& word = Take();
        const size_t column = word.m_column;
        const std::string name = word.m_text;
        if (!m_scope.empty())
            return Fail(column, name + " cannot stand inside exists or forall: it speaks of other markings");
        Deeper deeper(*this);
        if (deeper.TooDeep(column)) return false;
        uint32_t first = 0;
        if (op == NodeOp::CtlEU || op == NodeOp::CtlAU) {
            Take();  // the '[' TemporalOperator saw
            Term p;
            Term q;
            uint32_t second = 0;
            // "U" is not an operator of this parser, so Iff stops at it by itself and both sides
            // may be full properties without parentheses.
            if (!Iff(p) || !ToTruth(p, first)) return false;
            if (!IsName("U")) return Fail(Look().m_column, "'U' expected in \"" + name + " [p U q]\", found " + Found());
            Take();
            if (!Iff(q) || !ToTruth(q, second) || !Expect("]", "\"" + name + " [p U q\"")) return false;
            out.m_node = NewParent(op, first, second);
        } else {
            Term operand;
            // Only a Unary follows, so "EF p && q" is (EF p) && q.
            if (!Unary(operand) || !ToTruth(operand, first)) return false;
            out.m_node = NewNode(op);
            Node(out.m_node).m_children = {first};
        }
        out.m_kind = TermKind::Truth;
        out.m_column = column;
        return true;
    }

    // Reads "exists x in P : body". The variable must be one of the net's and have exactly the
    // type of the place, as the evaluator binds it to the place's tokens. The body reaches as far
    // as Iff can read, so parentheses are needed to end it earlier.
    bool Quantifier(Term& out) {
        const Lexeme& word = Take();
        const size_t column = word.m_column;
        const NodeOp op = word.m_text == "exists" ? NodeOp::Exists : NodeOp::Forall;
        // Grows with what has been read so far, so that each complaint can quote it.
        std::string head = word.m_text;
        if (Look().m_kind != LexKind::Name)
            return Fail(Look().m_column, "a variable expected after " + head + ", found " + Found());
        const Lexeme& name = Take();
        const auto variable = g_varIds.find(name.m_text);
        if (variable == g_varIds.end()) return Fail(name.m_column, "unknown variable \"" + name.m_text + "\"");
        head += " " + name.m_text;
        if (!IsName("in")) return Fail(Look().m_column, "'in' expected after \"" + head + "\", found " + Found());
        Take();
        if (Look().m_kind != LexKind::Name)
            return Fail(Look().m_column, "a place expected after \"" + head + " in\", found " + Found());
        const Lexeme& placeName = Take();
        int32_t place = 0;
        if (!FindPlace(placeName, place)) return false;
        head += " in " + placeName.m_text;
        const int32_t varType = g_varTypes[static_cast<size_t>(variable->second)];
        const int32_t placeType = g_places[static_cast<size_t>(place)]->GetTypeId();
        if (varType != placeType)
            return Fail(name.m_column, "variable " + name.m_text + " is of type " + g_types[varType]->GetName() +
                                           ", but place " + placeName.m_text + " holds " +
                                           g_types[placeType]->GetName());
        if (!Expect(":", "\"" + head + "\"")) return false;
        Deeper deeper(*this);
        if (deeper.TooDeep(column)) return false;
        // The variable is in scope only while the body is read. It is popped before `read` is
        // looked at, so a failed body leaves no binding behind.
        m_scope.push_back(variable->second);
        Term body;
        uint32_t bodyNode = 0;
        const bool read = Iff(body) && ToTruth(body, bodyNode);
        m_scope.pop_back();
        if (!read) return false;
        out.m_kind = TermKind::Truth;
        out.m_column = column;
        out.m_node = NewNode(op);
        // Taken after the last NewNode of this method, so the reference stays good for the lines
        // below.
        FormulaNode& node = Node(out.m_node);
        node.m_index = place;
        node.m_variable = variable->second;
        // Each quantifier of the pool gets its own slot number, and the counter ends as the number
        // of slots an evaluator needs.
        node.m_quantifier = m_pool.m_quantifiers++;
        node.m_children = {bodyNode};
        return true;
    }

    bool Comparison(Term& out) {
        if (!Sum(out)) return false;
        const OperatorEntry* relation = FindOperator(kRelations, Look());
        // Just one relation is read: in "1 < 2 < 3" the second < is left for the caller, which
        // finds it where the property should end.
        if (relation == nullptr) return true;
        const size_t column = Take().m_column;
        Term right;
        if (!Sum(right)) return false;
        const auto bad = [](const Term& t) {
            return t.m_kind == TermKind::Truth || t.m_kind == TermKind::Record || t.m_kind == TermKind::Array;
        };
        // Put together before any conversion, while both kinds are still those that were written.
        const std::string mismatch = "cannot compare " + Describe(out) + " with " + Describe(right);
        if (bad(out) || bad(right)) return Fail(column, mismatch);
        // Two constants are kept out of the net's comparison, since its words are unsigned: "-1 <
        // 0" would compare 4294967295 with 0. They go on to the signed Compare below, where it is
        // true.
        if (IsWordish(out) && IsWordish(right) &&
            (out.m_kind != TermKind::Literal || right.m_kind != TermKind::Literal)) {
            // The net's comparison, on its unsigned words.
            AppendWord(out, right, relation->m_op);
            return true;
        }
        // Reached when the other side is a count: "count(P) == true" is refused.
        if (out.m_kind == TermKind::BoolConst || right.m_kind == TermKind::BoolConst) return Fail(column, mismatch);
        uint32_t l = 0;
        uint32_t r = 0;
        // A net expression beside a count, as in "x < count(P)", is compiled here and its word
        // read as signed.
        if (!ToInteger(out, l) || !ToInteger(right, r)) return false;
        const uint32_t node = NewParent(NodeOp::Compare, l, r);
        Node(node).m_relation = kRelationOf[relation - kRelations];
        out.m_kind = TermKind::Truth;
        out.m_node = node;
        return true;
    }

    // Checks the operands of an arithmetic operator; false after the complaint.
    bool Arithmetic(const Term& l, const Term& r, const Lexeme& op) {
        for (const Term* t : {&l, &r}) {
            // true and false are taken only beside a value of the net or a constant: "true + 1"
            // passes, "true + count(P)" does not.
            if (t->m_kind == TermKind::Truth || t->m_kind == TermKind::Record || t->m_kind == TermKind::Array ||
                (t->m_kind == TermKind::BoolConst && !IsWordish(t == &l ? r : l)))
                return Fail(op.m_column, "cannot apply '" + op.m_text + "' to " + Describe(*t));
        }
        return true;
    }

    // + - * of counts are the property's 64-bit arithmetic; the other
    // operators, and any operator whose operands are all the net's, are the
    // net's own.
    bool Combine(Term& out, Term& right, const Lexeme& op, int32_t code) {
        if (!Arithmetic(out, right, op)) return false;
        const bool counts = code == ADD || code == SUB || code == MUL;
        // Two constants fold at once and stay a Literal, so "2 * 3" is still free to join a count
        // or a net expression. 128 bits hold any product of two 64-bit values before HeldInteger
        // limits it. Other operators on constants, as in "8 / 2", become net code below.
        if (out.m_kind == TermKind::Literal && right.m_kind == TermKind::Literal && counts) {
            const __int128 a = out.m_value;
            const __int128 b = right.m_value;
            out.m_value = HeldInteger(code == ADD ? a + b : code == SUB ? a - b : a * b);
            return true;
        }
        if (IsWordish(out) && IsWordish(right)) {
            AppendWord(out, right, code);
            return true;
        }
        // At least one side is a count here, so "count(P) / 2" ends with this complaint.
        if (!counts) return Fail(op.m_column, "'" + op.m_text + "' applies to the net's values, not to counts");
        uint32_t l = 0;
        uint32_t r = 0;
        if (!ToInteger(out, l) || !ToInteger(right, r)) return false;
        // There is no difference node: "count(P) - count(Q) - 1" becomes one Sum of count(P), the
        // negated count(Q) and the negated 1.
        if (code == SUB) {
            const uint32_t negated = NewNode(NodeOp::Negate);
            Node(negated).m_children = {r};
            r = negated;
        }
        out.m_kind = TermKind::Integer;
        out.m_node = Join(code == MUL ? NodeOp::Product : NodeOp::Sum, l, r);
        return true;
    }

    template <size_t N, bool (Parser::*Operand)(Term&)>
    bool Level(Term& out, const OperatorEntry (&table)[N]) {
        if (!(this->*Operand)(out)) return false;
        // The loop makes operators of one level group to the left: "10 - 4 - 3" is 3. Each result
        // becomes the left operand of the next round, so a long chain needs no recursion.
        while (const OperatorEntry* entry = FindOperator(table, Look())) {
            const Lexeme& op = Take();
            Term right;
            if (!(this->*Operand)(right) || !Combine(out, right, op, entry->m_op)) return false;
        }
        return true;
    }
    bool Sum(Term& out) { return Level<std::size(kSums), &Parser::Product>(out, kSums); }
    bool Product(Term& out) { return Level<std::size(kProducts), &Parser::Prefix>(out, kProducts); }

    bool Prefix(Term& out) {
        if (!IsSymbol("-") && !IsSymbol("+") && !IsSymbol("~")) return Primary(out);
        const Lexeme& op = Take();
        Deeper deeper(*this);
        if (deeper.TooDeep(op.m_column)) return false;
        if (!Prefix(out)) return false;
        Term none;
        none.m_kind = TermKind::Literal;
        // Arithmetic expects two operands and there is only one. The second is the term itself if
        // the net can hold it, which lets "-true" through, and otherwise a Literal, which is never
        // refused.
        if (!Arithmetic(out, IsWordish(out) ? out : none, op)) return false;
        if (op.m_text == "+") return true;
        if (op.m_text == "~") {
            if (!IsWordish(out)) return Fail(op.m_column, "'~' applies to the net's values, not to counts");
            ToWord(out);
            out.m_code.emplace_back(BNOT);
        } else if (out.m_kind == TermKind::Literal) {
            out.m_value = -out.m_value;
        } else if (IsWordish(out)) {
            ToWord(out);
            out.m_code.emplace_back(NEG);
        } else {
            // A count is negated by a node of its own, in the property's arithmetic.
            const uint32_t negated = NewNode(NodeOp::Negate);
            Node(negated).m_children = {out.m_node};
            out.m_node = negated;
        }
        out.m_column = op.m_column;
        return true;
    }

    bool FindPlace(const Lexeme& name, int32_t& place) {
        const Symbol* symbol = FindSymbol(g_netNames, name.m_text);
        // g_netNames holds transitions as well as places, so finding the name is not enough.
        if (symbol == nullptr || symbol->m_kind != SYM_PLACE)
            return Fail(name.m_column, "unknown place \"" + name.m_text + "\"");
        place = symbol->m_id;
        return true;
    }

    // "(" NAME ")" after count or enabled, or "(" NAME "," after has.
    bool OpenName(const Lexeme& word, std::string& name, size_t& column) {
        // Leaves the cursor just behind the name and returns the name's column, so the caller can
        // complain about the name after looking it up.
        if (!Expect("(", word.m_text)) return false;
        if (Look().m_kind != LexKind::Name)
            return Fail(Look().m_column, "a name expected after \"" + word.m_text + "(\", found " + Found());
        name = Look().m_text;
        column = Take().m_column;
        return true;
    }

    // Takes one lexeme and chooses by it. The words of the property language are tested before the
    // net's names, so a net variable called count or dead cannot be reached here. After them come
    // variables, then enumeration constants; place and transition names are looked up only for a
    // more helpful complaint.
    bool Primary(Term& out) {
        const Lexeme& first = Take();
        out.m_column = first.m_column;
        if (first.m_kind == LexKind::Number) {
            out.m_kind = TermKind::Literal;
            // At most 4294967295, the limit set when the text was split.
            out.m_value = first.m_number;
            return true;
        }
        if (first.m_kind == LexKind::Symbol && first.m_text == "(") {
            Deeper deeper(*this);
            if (deeper.TooDeep(first.m_column)) return false;
            // Starts over at the loosest level, and the term keeps its kind, so the same
            // parentheses serve properties, counts and net expressions.
            if (!Iff(out)) return false;
            out.m_column = first.m_column;
            if (IsSymbol(")")) {
                Take();
                return true;
            }
            return Fail(Look().m_column, "')' expected, found " + Found());
        }
        if (first.m_kind != LexKind::Name) {
            return Fail(first.m_column, first.m_kind == LexKind::End ? "a property or a value expected at the end"
                                                                      : "unexpected \"" + first.m_text + "\"");
        }
        const std::string& word = first.m_text;
        if (word == "count" || word == "enabled") {
            std::string name;
            size_t column = 0;
            if (!OpenName(first, name, column)) return false;
            const Symbol* symbol = FindSymbol(g_netNames, name);
            const int32_t wanted = word == "count" ? SYM_PLACE : SYM_TRANSITION;
            if (symbol == nullptr || symbol->m_kind != wanted)
                return Fail(column, std::string(word == "count" ? "unknown place" : "unknown transition") + " \"" +
                                        name + "\"");
            if (!Expect(")", "\"" + word + "(" + name + "\"")) return false;
            out.m_kind = word == "count" ? TermKind::Integer : TermKind::Truth;
            out.m_node = NewNode(word == "count" ? NodeOp::Count : NodeOp::Enabled);
            Node(out.m_node).m_index = symbol->m_id;
            return true;
        }
        if (word == "has") return Has(first, out);
        if (word == "dead" || word == "deadlock") {
            // A deadlock is a dead marking that is not a proper end, so the property that says
            // what a proper end is would depend on itself.
            if (word == "deadlock" && !m_settings.m_allowDeadlock)
                return Fail(first.m_column, "deadlock cannot be used in the property of proper ends (dead can)");
            out.m_kind = TermKind::Truth;
            out.m_node = NewNode(word == "dead" ? NodeOp::Dead : NodeOp::Deadlock);
            return true;
        }
        if (word == "true" || word == "false") {
            // The node is made at once, in case the constant is used as a property; as an operand
            // of the net's operators it uses m_value instead.
            out.m_kind = TermKind::BoolConst;
            out.m_value = word == "true" ? 1 : 0;
            out.m_node = NewNode(word == "true" ? NodeOp::True : NodeOp::False);
            return true;
        }
        // Unary catches a quantifier where a property may begin. It gets this far as an operand,
        // as in "1 + exists x in P : ...".
        if (word == "exists" || word == "forall")
            return Fail(first.m_column, "a quantifier here needs parentheses: (" + word + " x in P : ...)");
        if (const auto variable = g_varIds.find(word); variable != g_varIds.end()) return Variable(first, variable->second, out);
        const Symbol* symbol = FindSymbol(g_symbols, word);
        if (symbol != nullptr && symbol->m_kind == SYM_CONST) {
            const auto* type = static_cast<const EnumType*>(g_types[symbol->m_id]);
            out.m_kind = TermKind::Word;
            // In the net's code a constant is its index in the enumeration.
            out.m_code.assign(1, Instruction(LODC, 0, static_cast<int32_t>(type->IndexOf(word))));
            return true;
        }
        const Symbol* netName = FindSymbol(g_netNames, word);
        if (netName != nullptr && netName->m_kind == SYM_PLACE)
            return Fail(first.m_column, "place " + word + " is not a value: count(" + word + ") or has(" + word +
                                            ", V) expected");
        if (netName != nullptr && netName->m_kind == SYM_TRANSITION)
            return Fail(first.m_column, "transition " + word + " is not a value: enabled(" + word + ") expected");
        return Fail(first.m_column, "unknown name \"" + word + "\"");
    }

    bool Variable(const Lexeme& name, int32_t v, Term& out) {
        bool bound = false;
        // Being a variable of the net is not enough: some enclosing quantifier must bind it, or
        // the code would read a variable that this property never set.
        for (int32_t b : m_scope) bound = bound || b == v;
        if (!bound)
            return Fail(name.m_column, "variable " + name.m_text + " is not bound here (exists " + name.m_text +
                                           " in P : ... binds it)");
        const Type* type = g_types[g_varTypes[static_cast<size_t>(v)]];
        out.m_what = name.m_text + " of type " + type->GetName();
        if (type->IsScalar()) {
            out.m_kind = TermKind::Word;
            out.m_code.assign(1, Instruction(LOD, v, 0));
            return true;
        }
        if (type->IsArray()) {
            out.m_kind = TermKind::Array;
            // Without an index the term remains an Array, which comparison, arithmetic and the
            // conversions all refuse by name.
            if (!IsSymbol("[")) return true;
            const size_t column = Take().m_column;
            Deeper deeper(*this);
            if (deeper.TooDeep(column)) return false;
            Term index;
            if (!Sum(index)) return false;
            // The index must be computable by the net's code, so one that contains a count, as in
            // a[count(P)], is refused.
            if (!IsWordish(index)) return Fail(index.m_column, "an index expected, not " + Describe(index));
            if (!IsSymbol("]")) return Fail(Look().m_column, "']' expected, found " + Found());
            Take();
            ToWord(index);
            out.m_kind = TermKind::Word;
            // The index is computed first and LODX then uses it: a[2] becomes LODC 2 followed by
            // LODX.
            out.m_code = std::move(index.m_code);
            out.m_code.emplace_back(LODX, v, 0);
            return true;
        }
        // What is neither scalar nor array is taken as a record, and the cast to ObjectType below
        // depends on that.
        out.m_kind = TermKind::Record;
        if (!IsSymbol(".")) return true;
        Take();
        if (Look().m_kind != LexKind::Name)
            return Fail(Look().m_column, "a field expected after \"" + name.m_text + ".\", found " + Found());
        const Lexeme& field = Take();
        uint32_t index = 0;
        if (!static_cast<const ObjectType*>(type)->FindField(field.m_text, index))
            return Fail(field.m_column, field.m_text + " is not a field of " + type->GetName());
        out.m_kind = TermKind::Word;
        // The field's index selects the word to load; a scalar is loaded above in the same way
        // with index 0.
        out.m_code.assign(1, Instruction(LOD, v, static_cast<int32_t>(index)));
        return true;
    }

    // has(P, V): V an integer of the signed 32-bit range, or a constant of
    // P's enumeration.
    bool Has(const Lexeme& word, Term& out) {
        std::string name;
        size_t column = 0;
        if (!OpenName(word, name, column)) return false;
        int32_t place = 0;
        // OpenName has just taken the name, so it is the lexeme before the cursor.
        if (!FindPlace(m_lex[m_at - 1], place)) return false;
        if (!Expect(",", "\"has(" + name + "\"")) return false;
        const Type* type = g_types[g_places[static_cast<size_t>(place)]->GetTypeId()];
        const bool enumeration = dynamic_cast<const EnumType*>(type) != nullptr;
        if (dynamic_cast<const IntegerType*>(type) == nullptr && !enumeration)
            return Fail(column, "has needs a place of integer or enumeration tokens; " + name + " holds " +
                                    type->GetName());
        const size_t valueColumn = Look().m_column;
        uint32_t valueWord = 0;
        if (enumeration) {
            const Symbol* symbol = Look().m_kind == LexKind::Name ? FindSymbol(g_symbols, Look().m_text) : nullptr;
            // A constant of another enumeration is refused even if its index would fit, because
            // the word alone could not tell the two apart.
            if (symbol == nullptr || symbol->m_kind != SYM_CONST || symbol->m_id != type->GetId())
                return Fail(valueColumn, "a constant of " + type->GetName() + " expected (the type of place " + name +
                                             "), found " + Found());
            valueWord = static_cast<const EnumType*>(type)->IndexOf(Take().m_text);
        } else {
            const bool negative = IsSymbol("-");
            if (negative) Take();
            if (Look().m_kind != LexKind::Number)
                return Fail(Look().m_column, "an integer expected (place " + name + " holds " + type->GetName() +
                                                 "), found " + Found());
            // Widened before the sign is applied, so no value wraps: -2147483648 is accepted and
            // 2147483648 gets the complaint.
            const int64_t value = negative ? -int64_t{Look().m_number} : int64_t{Look().m_number};
            if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
                return Fail(valueColumn, std::to_string(value) +
                                             " is past the signed 32-bit integers of properties (-2147483648 to "
                                             "2147483647)");
            Take();
            // Kept as the token's unsigned word: -1 becomes 4294967295.
            valueWord = static_cast<uint32_t>(static_cast<int32_t>(value));
        }
        if (!Expect(")", "\"has(" + name + ", ...\"")) return false;
        out.m_kind = TermKind::Truth;
        out.m_node = NewNode(NodeOp::Has);
        Node(out.m_node).m_index = place;
        Node(out.m_node).m_word = valueWord;
        return true;
    }

    const Lexemes& m_lex;
    size_t m_at = 0;
    const ParseSettings& m_settings;
    FormulaPool& m_pool;
    // Innermost last, and empty outside quantifiers, which is what Temporal tests.
    std::vector<int32_t> m_scope;  // the variables the enclosing quantifiers bind
    int m_depth = 0;
};

}  // namespace

// `root` is an index into the pool, which may already hold other properties. When the reading
// fails, nodes made before the complaint stay in the pool.
bool ParseProperty(std::string_view text, const ParseSettings& settings, FormulaPool& pool, uint32_t& root,
                   PropertyError& error) {
    Lexemes lexemes;
    if (!SplitProperty(text, settings.m_firstColumn, lexemes, error.m_message, error.m_column)) return false;
    Parser parser(lexemes, settings, pool);
    if (parser.Read(root)) return true;
    error = std::move(parser.m_error);
    return false;
}

bool ParseAtom(const Lexemes& lexemes, size_t& at, const ParseSettings& settings, FormulaPool& pool, uint32_t& root,
               PropertyError& error) {
    // A new parser for each atom: its scope starts empty and its nesting count at 0, apart from
    // the levels the temporal parser has counted.
    Parser parser(lexemes, settings, pool);
    if (parser.ReadAtom(at, root)) return true;
    error = std::move(parser.m_error);
    return false;
}
