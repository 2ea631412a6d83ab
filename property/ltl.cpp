// Recursive descent over the property language's lexemes, loosest first:
// <->, ->, ||, &&, the binary operators U, R and W (right to left), then
// the prefix operators and the primaries. An atom is read by the property
// parser; a parenthesis opens a formula when what it holds reads as one and
// what follows can follow a formula, and an atom's own parenthesis (as in
// "(count(P) + 1) > 2") otherwise.
#include "property/ltl.h"

#include <utility>

#include "property/lexer.h"

namespace {

// As deep as the properties of one marking may nest: it bounds the reader's
// recursion and that of everything that walks the formula.
constexpr int kMaxLtlNesting = 300;

// Reads one temporal formula, adding nodes to m_formula from the leaves up, so a child's index
// exists before its parent is made. Each reading method takes what it recognises from m_at on and
// gives its node through `out`; on false, m_error holds the complaint. The lexemes, text,
// settings, pool and formula are only referred to and must outlive the parser.
class LtlParser {
public:
    LtlParser(const Lexemes& lexemes, std::string_view text, const ParseSettings& settings, FormulaPool& pool,
              LtlFormula& formula)
        : m_lex(lexemes), m_text(text), m_settings(settings), m_pool(pool), m_formula(formula) {}

    bool Read() {
        if (Look().m_kind == LexKind::End) return Fail(Look().m_column, "empty formula");
        uint32_t root = 0;
        if (!Iff(root)) return false;
        // Iff stops at the first lexeme it cannot use, so in "dead dead" the second word is still
        // there and is reported here.
        if (Look().m_kind != LexKind::End)
            return Fail(Look().m_column, "end of the formula expected, found \"" + Look().m_text + "\"");
        m_formula.m_root = root;
        return true;
    }

    PropertyError m_error;

private:
    bool Fail(size_t column, std::string message) {
        m_error.m_column = column;
        m_error.m_message = std::move(message);
        return false;
    }
    const Lexeme& Look(size_t ahead = 0) const {
        const size_t at = m_at + ahead;
        // Looking past the end gives the End lexeme again, so IsPair may look one ahead from
        // anywhere.
        return m_lex[at < m_lex.size() ? at : m_lex.size() - 1];
    }
    void Take() {
        // The cursor stays on End once it gets there, so m_at is a valid index at all times.
        if (m_at < m_lex.size() - 1) ++m_at;
    }
    bool IsSymbol(const char* text, size_t ahead = 0) const {
        return Look(ahead).m_kind == LexKind::Symbol && Look(ahead).m_text == text;
    }
    bool IsName(const char* text) const { return Look().m_kind == LexKind::Name && Look().m_text == text; }
    // "<>" and "[]" are two lexemes each, written together.
    bool IsPair(const char* first, const char* second) const {
        // Columns one apart mean nothing lies between the two: "<>" is a pair, "< >" is not.
        return IsSymbol(first) && IsSymbol(second, 1) && Look(1).m_column == Look().m_column + 1;
    }

    // Counts one level of nesting for as long as it lives. The destructor takes the level back on
    // every return path, so the early returns of the readers need no cleanup.
    class Deeper {
    public:
        explicit Deeper(LtlParser& parser) : m_parser(parser) { ++m_parser.m_depth; }
        ~Deeper() { --m_parser.m_depth; }
        Deeper(const Deeper&) = delete;
        Deeper& operator=(const Deeper&) = delete;
        bool TooDeep(size_t column) {
            if (m_parser.m_depth <= kMaxLtlNesting) return false;
            // Fail returns false, so the negation makes this true, with the complaint already set.
            return !m_parser.Fail(column, "nesting too deep (at most " + std::to_string(kMaxLtlNesting) + " levels)");
        }

    private:
        LtlParser& m_parser;
    };

    // Folds to the left: "a <-> b <-> c" becomes Iff(Iff(a, b), c). The loop does not recurse for
    // this, yet the tree grows deeper, so m_depth is raised by hand and must be put back at every
    // exit.
    bool Iff(uint32_t& out) {
        if (!Implies(out)) return false;
        // Each <-> of a chain nests the ones before it one level deeper.
        const int depth = m_depth;
        while (IsSymbol("<->")) {
            const size_t column = Look().m_column;
            Take();
            if (++m_depth > kMaxLtlNesting) {
                m_depth = depth;
                return Fail(column, "nesting too deep (at most " + std::to_string(kMaxLtlNesting) + " levels)");
            }
            uint32_t right = 0;
            if (!Implies(right)) {
                m_depth = depth;
                return false;
            }
            out = m_formula.Add(LtlOp::Iff, {out, right});
        }
        m_depth = depth;
        return true;
    }

    bool Implies(uint32_t& out) {
        if (!Chain(out, "||", LtlOp::Or)) return false;
        if (!IsSymbol("->")) return true;
        const size_t column = Look().m_column;
        Take();
        Deeper deeper(*this);
        if (deeper.TooDeep(column)) return false;
        uint32_t right = 0;
        // Recursing on the right side makes the arrow group to the right: "a -> b -> c" is a -> (b
        // -> c).
        if (!Implies(right)) return false;
        out = m_formula.Add(LtlOp::Implies, {out, right});
        return true;
    }

    // || over && over the binary temporal operators, each chain one node.
    bool Chain(uint32_t& out, const char* symbol, LtlOp op) {
        // For || the operand is a whole && chain, and for && it is a Binary, so one function
        // serves both levels.
        const auto operand = [&](uint32_t& node) {
            return op == LtlOp::Or ? Chain(node, "&&", LtlOp::And) : Binary(node);
        };
        if (!operand(out)) return false;
        // A lone operand passes through without a node of its own. "a || b || c" gives a single Or
        // with three children, so a long chain adds no depth.
        if (!IsSymbol(symbol)) return true;
        std::vector<uint32_t> children{out};
        while (IsSymbol(symbol)) {
            Take();
            uint32_t right = 0;
            if (!operand(right)) return false;
            children.push_back(right);
        }
        out = m_formula.Add(op, std::move(children));
        return true;
    }

    static constexpr std::pair<const char*, LtlOp> kBinary[] = {
        {"U", LtlOp::Until}, {"R", LtlOp::Release}, {"W", LtlOp::WeakUntil}};
    const LtlOp* BinaryHere() const {
        // The pointer returned leads into the static table, so it stays good after Binary has
        // taken the operator's lexeme.
        for (const auto& [name, op] : kBinary)
            if (IsName(name)) return &op;
        return nullptr;
    }

    bool Binary(uint32_t& out) {
        if (!Unary(out)) return false;
        const LtlOp* op = BinaryHere();
        if (op == nullptr) return true;
        const size_t column = Look().m_column;
        Take();
        Deeper deeper(*this);
        if (deeper.TooDeep(column)) return false;
        uint32_t right = 0;
        // Groups to the right: "p U q U r" is p U (q U r).
        if (!Binary(right)) return false;
        out = m_formula.Add(*op, {out, right});
        return true;
    }

    // The operand is again a Unary, so "G F p" nests, while "F p U q" reads as (F p) U q because
    // Binary calls this for its left side. X, F and G are tested before Primary and so cannot
    // begin an atom.
    bool Unary(uint32_t& out) {
        const size_t column = Look().m_column;
        LtlOp op = LtlOp::Not;
        size_t width = 1;
        if (IsSymbol("!")) op = LtlOp::Not;
        else if (IsName("X")) op = LtlOp::Next;
        else if (IsName("F")) op = LtlOp::Eventually;
        else if (IsName("G")) op = LtlOp::Always;
        else if (IsPair("<", ">")) op = LtlOp::Eventually, width = 2;
        else if (IsPair("[", "]")) op = LtlOp::Always, width = 2;
        else return Primary(out);
        // The two-lexeme spellings need both parts taken.
        for (size_t i = 0; i < width; ++i) Take();
        Deeper deeper(*this);
        if (deeper.TooDeep(column)) return false;
        uint32_t operand = 0;
        if (!Unary(operand)) return false;
        out = m_formula.Add(op, {operand});
        return true;
    }

    // What may follow a whole formula in parentheses.
    bool FollowsFormula() const {
        // In "(count(P) + 1) > 2" a ">" follows the parenthesis; as it is not in this list,
        // Primary gives up the formula reading there.
        if (Look().m_kind == LexKind::End || BinaryHere() != nullptr) return true;
        for (const char* symbol : {")", "&&", "||", "->", "<->"})
            if (IsSymbol(symbol)) return true;
        return false;
    }

    // Tries a parenthesis as a formula first, then goes back to `start` and tries it as the
    // beginning of an atom. Going back moves only the cursor: nodes added during the first try
    // stay where they are, and nothing refers to them.
    bool Primary(uint32_t& out) {
        const size_t start = m_at;
        const size_t column = Look().m_column;
        if (IsSymbol("(")) {
            Deeper deeper(*this);
            if (deeper.TooDeep(column)) return false;
            Take();
            uint32_t inner = 0;
            if (Iff(inner) && IsSymbol(")")) {
                Take();
                if (FollowsFormula()) {
                    out = inner;
                    return true;
                }
            } else if (!IsSymbol(")") && m_error.m_message.empty()) {
                Fail(Look().m_column, "')' expected, found " + Found());
            }
            // Not a formula in parentheses: perhaps an atom that begins with
            // one; of the two complaints, the one that read further.
            PropertyError formulaError = std::move(m_error);
            // The move leaves the old message unspecified, while the test for an empty message
            // above depends on a cleared one in later calls.
            m_error = {};
            m_at = start;
            if (Atom(out)) return true;
            // On a tie the atom's complaint stays.
            if (formulaError.m_column > m_error.m_column) m_error = std::move(formulaError);
            return false;
        }
        return Atom(out);
    }

    std::string Found() const { return Look().m_kind == LexKind::End ? "the end" : "\"" + Look().m_text + "\""; }

    // Lets the property parser read one atom from m_at on; m_at moves only if that succeeds. The
    // constants become nodes of the temporal formula and take up no atom number.
    bool Atom(uint32_t& out) {
        const size_t start = m_at;
        uint32_t root = 0;
        if (!ParseAtom(m_lex, m_at, m_settings, m_pool, root, m_error)) return false;
        const NodeOp op = m_pool.m_nodes[root].m_op;
        if (op == NodeOp::True || op == NodeOp::False) {
            out = m_formula.Add(op == NodeOp::True ? LtlOp::True : LtlOp::False);
            return true;
        }
        // Its text as written, from its first lexeme to the end of its last.
        const Lexeme& last = m_lex[m_at - 1];
        // Columns count from m_firstColumn, offsets from 0: with a first column of 5, a lexeme at
        // column 9 starts at offset 4 of m_text.
        const size_t from = m_lex[start].m_column - m_settings.m_firstColumn;
        const size_t to = last.m_column - m_settings.m_firstColumn + last.m_text.size();
        const std::string text(m_text.substr(from, to - from));
        uint32_t atom = 0;
        while (atom < m_formula.m_atomTexts.size() && m_formula.m_atomTexts[atom] != text) ++atom;
        // Atoms are told apart by their text alone, so "count(P)>2" and "count(P) > 2" are two
        // atoms. A repeated text takes the number of its first occurrence, whose root is the one
        // kept; m_atomRoots and m_atomTexts must grow together.
        if (atom == m_formula.m_atomTexts.size()) {
            m_formula.m_atomTexts.push_back(text);
            m_formula.m_atomRoots.push_back(root);
        }
        out = m_formula.Add(LtlOp::Atom, {}, atom);
        return true;
    }

    const Lexemes& m_lex;
    size_t m_at = 0;
    std::string_view m_text;
    const ParseSettings& m_settings;
    FormulaPool& m_pool;
    LtlFormula& m_formula;
    int m_depth = 0;
};

// Per position of the lasso, whether the formula `node` holds there.
using Truths = std::vector<bool>;

// Works out `node` at all positions at once, children first, since a temporal operator needs its
// operands' values at other positions too. Needs `loop` to be less than the number of letters.
Truths Evaluate(const LtlFormula& formula, uint32_t node, const std::vector<std::vector<bool>>& letters,
                size_t loop) {
    const size_t n = letters.size();
    // The last position is followed by `loop`: with n = 3 and loop = 1, the order is 0, 1, 2, 1, 2
    // and so on.
    const auto next = [&](size_t i) { return i + 1 < n ? i + 1 : loop; };
    const LtlNode& at = formula.m_nodes[node];
    std::vector<Truths> kids;
    for (uint32_t child : at.m_children) kids.push_back(Evaluate(formula, child, letters, loop));
    Truths out(n, false);
    // The fixpoints of U (least) and R (greatest), by rounds over the
    // positions until nothing changes: at most n rounds.
    const auto fixpoint = [&](bool start, const auto& step) {
        out.assign(n, start);
        for (bool changed = true; changed;) {
            changed = false;
            // Going backwards carries a value to the front in one round; only the step from the
            // last position back to `loop` needs another. For F p with n = 3, loop = 1 and p only
            // at 1, the first round sets 1 and 0, the second sets 2, and the third finds no
            // change.
            for (size_t i = n; i-- > 0;) {
                const bool value = step(i);
                if (value != out[i]) out[i] = value, changed = true;
            }
        }
    };
    switch (at.m_op) {
    case LtlOp::True: out.assign(n, true); break;
    case LtlOp::False: break;
    case LtlOp::Atom:
        for (size_t i = 0; i < n; ++i) out[i] = letters[i][at.m_atom];
        break;
    case LtlOp::Not:
        for (size_t i = 0; i < n; ++i) out[i] = !kids[0][i];
        break;
    case LtlOp::And:
    case LtlOp::Or:
        for (size_t i = 0; i < n; ++i) {
            // Starts from the value that leaves the connective unchanged: true for And, false for
            // Or.
            bool value = at.m_op == LtlOp::And;
            for (const Truths& kid : kids) value = at.m_op == LtlOp::And ? value && kid[i] : value || kid[i];
            out[i] = value;
        }
        break;
    case LtlOp::Implies:
        for (size_t i = 0; i < n; ++i) out[i] = !kids[0][i] || kids[1][i];
        break;
    case LtlOp::Iff:
        for (size_t i = 0; i < n; ++i) out[i] = kids[0][i] == kids[1][i];
        break;
    case LtlOp::Next:
        for (size_t i = 0; i < n; ++i) out[i] = kids[0][next(i)];
        break;
    // Starting from false matters: if p holds nowhere on the loop, a start from true would let the
    // loop's positions support each other and stay true.
    case LtlOp::Eventually: fixpoint(false, [&](size_t i) { return kids[0][i] || out[next(i)]; }); break;
    case LtlOp::Always: fixpoint(true, [&](size_t i) { return kids[0][i] && out[next(i)]; }); break;
    case LtlOp::Until: fixpoint(false, [&](size_t i) { return kids[1][i] || (kids[0][i] && out[next(i)]); }); break;
    case LtlOp::Release: fixpoint(true, [&](size_t i) { return kids[1][i] && (kids[0][i] || out[next(i)]); }); break;
    // The same step as Until with the other start. If child 0 holds everywhere and child 1
    // nowhere, Until stays false and this stays true.
    case LtlOp::WeakUntil: fixpoint(true, [&](size_t i) { return kids[1][i] || (kids[0][i] && out[next(i)]); }); break;
    }
    return out;
}

}  // namespace

// On failure `error` comes from the splitting or from the parser, and the pool and formula may
// already hold nodes read before the complaint.
bool ParseLtl(std::string_view text, const ParseSettings& settings, FormulaPool& pool, LtlFormula& formula,
              PropertyError& error) {
    Lexemes lexemes;
    if (!SplitProperty(text, settings.m_firstColumn, lexemes, error.m_message, error.m_column)) return false;
    LtlParser parser(lexemes, text, settings, pool, formula);
    if (parser.Read()) return true;
    error = std::move(parser.m_error);
    return false;
}

// Position 0 is the start of the word, so `letters` must not be empty, and each letter needs an
// entry for every atom number of the formula.
bool HoldsOnLasso(const LtlFormula& formula, const std::vector<std::vector<bool>>& letters, size_t loop) {
    return Evaluate(formula, formula.m_root, letters, loop)[0];
}
