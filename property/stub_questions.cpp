// A stand-in for the property language until its reader is here: a small
// part of it (count, enabled, dead, deadlock, true, false, integers, + and -,
// comparisons, !, && and ||, parentheses), enough for the explorer's own
// cases. It goes when the property language comes.
#include <cctype>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "net/output.h"
#include "net/place.h"
#include "net/transition.h"
#include "property/properties.h"

namespace {

// Parentheses nest at most this deep, so that evaluating a property, which
// recurses, stays shallow.
constexpr int kMaxNesting = 64;

// One step of a parsed property, kept in Formula's vector. Operands are indices into that vector
// rather than pointers, because the vector moves its nodes as it grows; -1 means no operand.
struct Node {
    enum Kind { Number, Count, Enabled, Dead, Deadlock, Not, And, Or, Add, Sub, Compare } m_kind = Number;
    int64_t m_value = 0;     // Number; the place or transition of Count and Enabled
    int m_operator = 0;      // of Compare: its place in kComparisons
    int m_left = -1, m_right = -1;
};

// An index here is the m_operator of a Compare node, so this order and the switch in Evaluate must
// change together. The two-character signs come first: if "<" were tried before "<=", the "="
// would be left behind and refused as an operand.
const char* const kComparisons[] = {"==", "!=", "<=", ">=", "<", ">"};

// Operands are added before the node that uses them, so the root comes last. "count(p) > 2"
// becomes node 0 Count, node 1 Number 2 and node 2 Compare with operator 5, left 0, right 1;
// m_root is 2.
struct Formula {
    std::vector<Node> m_nodes;
    int m_root = -1;
};

// Recursive descent with one method per binding strength, from loosest to tightest: Or, And, Unary
// (which also takes one comparison), Sum, Atom. Each returns the index of the node it added, or -1
// after Fail. Text and formula are held by reference and must outlive the parser.
class Parser {
public:
    Parser(const std::string& text, Formula& formula) : m_text(text), m_formula(formula) {}
    std::string m_error;

    int Whole() {
        const int root = Or(0);
        Skip();
        // Text left over after a complete property is refused: "dead dead" fails at column 6, and
        // so does a second comparison as in "1 < 2 < 3", since Unary takes just one.
        if (m_error.empty() && m_at < m_text.size()) Fail("the end expected");
        // A node may have been added over a failed operand, so the error text, not the root index,
        // decides success.
        return m_error.empty() ? root : -1;
    }

private:
    // The cast matters: isspace is undefined for a negative char, which a non-ASCII byte can be.
    void Skip() {
        while (m_at < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_at]))) ++m_at;
    }
    // Leading blanks are consumed even when the token does not match; the position otherwise stays
    // where it was.
    bool Take(const std::string& token) {
        Skip();
        if (m_text.compare(m_at, token.size(), token) != 0) return false;
        m_at += token.size();
        return true;
    }
    int Fail(const std::string& what) {
        // The first failure is kept, because callers further up may fail again as a consequence of
        // it.
        if (m_error.empty()) m_error = "column " + std::to_string(m_at + 1) + ": " + what;
        return -1;
    }
    int Add(Node node) {
        m_formula.m_nodes.push_back(node);
        return static_cast<int>(m_formula.m_nodes.size()) - 1;
    }
    // Returns an empty string, consuming no more than blanks, when no letter, digit or underscore
    // follows.
    std::string Name() {
        Skip();
        const size_t start = m_at;
        while (m_at < m_text.size() && (std::isalnum(static_cast<unsigned char>(m_text[m_at])) || m_text[m_at] == '_'))
            ++m_at;
        return m_text.substr(start, m_at - start);
    }
    int Or(int depth) {
        int left = And(depth);
        while (left >= 0 && Take("||")) left = Add({Node::Or, 0, 0, left, And(depth)});
        return left;
    }
    int And(int depth) {
        int left = Unary(depth);
        while (left >= 0 && Take("&&")) left = Add({Node::And, 0, 0, left, Unary(depth)});
        return left;
    }
    int Unary(int depth) {
        // Each "(" and each "!" adds one level, so 64 of them together are accepted and a 65th is
        // refused. This also bounds the parser's own recursion.
        if (depth > kMaxNesting) return Fail("too deeply nested");
        // The operand is a whole Unary, comparison included, so "!count(p) == 0" means !(count(p)
        // == 0).
        if (Take("!")) return Add({Node::Not, 0, 0, Unary(depth + 1), -1});
        const int left = Sum(depth);
        for (int op = 0; op < 6; ++op)
            if (Take(kComparisons[op])) return Add({Node::Compare, 0, op, left, Sum(depth)});
        return left;
    }
    // Groups from the left: "5 - 2 - 1" is (5 - 2) - 1, which is 2. There is no unary minus, so
    // minus one is written "0 - 1".
    int Sum(int depth) {
        int left = Atom(depth);
        for (;;) {
            if (Take("+")) left = Add({Node::Add, 0, 0, left, Atom(depth)});
            else if (Take("-")) left = Add({Node::Sub, 0, 0, left, Atom(depth)});
            else return left;
        }
    }
    int Atom(int depth) {
        // After an error no further operand is read, while the loops above still run out their
        // operators and end.
        if (!m_error.empty()) return -1;
        if (Take("(")) {
            const int inner = Or(depth + 1);
            if (!Take(")")) return Fail("')' expected");
            return inner;
        }
        Skip();
        if (m_at < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_at])))
            return Add({Node::Number, std::stoll(Name()), 0, -1, -1});
        // The word is taken whole before it is compared, so "deadlock" is not mistaken for "dead".
        const std::string word = Name();
        if (word == "true") return Add({Node::Number, 1, 0, -1, -1});
        if (word == "false") return Add({Node::Number, 0, 0, -1, -1});
        if (word == "dead") return Add({Node::Dead, 0, 0, -1, -1});
        if (word == "deadlock") return Add({Node::Deadlock, 0, 0, -1, -1});
        if (word == "count" || word == "enabled") {
            if (!Take("(")) return Fail("'(' expected");
            const std::string name = Name();
            int64_t index = -1;
            if (word == "count") {
                // No break at a match: of places with the same name the last one counts, as in
                // g_netNames, where the later declaration takes the name.
                for (size_t p = 0; p < g_places.size(); ++p)
                    if (g_places[p]->GetName() == name) index = static_cast<int64_t>(p);
            } else {
                for (size_t t = 0; t < g_transitions.size(); ++t)
                    if (g_transitions[t]->GetName() == name) index = static_cast<int64_t>(t);
            }
            if (index < 0) return Fail("unknown " + std::string(word == "count" ? "place " : "transition ") + name);
            if (!Take(")")) return Fail("')' expected");
            return Add({word == "count" ? Node::Count : Node::Enabled, index, 0, -1, -1});
        }
        return Fail("a property expected");
    }

    const std::string& m_text;
    Formula& m_formula;
    size_t m_at = 0;
};

// The kind does not change how the formula is evaluated; the caller reads it through Kind.
struct Question {
    QuestionKind m_kind = QuestionKind::Always;
    std::string m_name;
    Formula m_formula;
};

class Stub;

// Refers to the Stub's questions without copying them, so the Stub must outlive each asker it
// makes.
class StubAsker : public QuestionAsker {
public:
    explicit StubAsker(const Stub& stub) : m_stub(stub) {}
    bool Holds(size_t question, const StateView& state) override;
    int64_t Value(size_t question, const StateView& state) override;
    bool Accepted(const StateView& state) override;

private:
    const Stub& m_stub;
};

int64_t Evaluate(const Formula& formula, int at, const StateView& state, const Formula* accept);

class Stub : public StateQuestions {
public:
    size_t Size() const override { return m_questions.size(); }
    QuestionKind Kind(size_t question) const override { return m_questions[question].m_kind; }
    const std::string& Name(size_t question) const override { return m_questions[question].m_name; }
    bool HasAccept() const override { return m_hasAccept; }
    std::unique_ptr<QuestionAsker> MakeAsker() const override { return std::make_unique<StubAsker>(*this); }

    std::vector<Question> m_questions;
    bool m_hasAccept = false;
    Formula m_accept;
};

// Truth values are numbers, zero being false, so they can be added: "(count(p) > 0) + (count(q) >
// 0) <= 1" gives 1 + 1 = 2 when both places are marked, and is false.
int64_t Evaluate(const Formula& formula, int at, const StateView& state, const Formula* accept) {
    const Node& node = formula.m_nodes[static_cast<size_t>(at)];
    auto side = [&](int n) { return Evaluate(formula, n, state, accept); };
    switch (node.m_kind) {
    case Node::Number: return node.m_value;
    case Node::Count: return static_cast<int32_t>(state.Tokens(static_cast<size_t>(node.m_value)));
    case Node::Enabled: return state.Enabled(static_cast<size_t>(node.m_value));
    case Node::Dead: return state.Dead();
    case Node::Deadlock:
        // A dead state that the accept property holds in is no deadlock. That property is
        // evaluated with a null accept, so a "deadlock" inside it means plain "dead" instead of
        // recursing without end.
        return state.Dead() && !(accept != nullptr && Evaluate(*accept, accept->m_root, state, nullptr) != 0);
    case Node::Not: return side(node.m_left) == 0;
    case Node::And: return side(node.m_left) != 0 && side(node.m_right) != 0;
    case Node::Or: return side(node.m_left) != 0 || side(node.m_right) != 0;
    // Results are cut to 32 bits and wrap: 2147483647 + 1 gives -2147483648.
    case Node::Add: return static_cast<int32_t>(side(node.m_left) + side(node.m_right));
    case Node::Sub: return static_cast<int32_t>(side(node.m_left) - side(node.m_right));
    case Node::Compare: {
        const int64_t a = side(node.m_left), b = side(node.m_right);
        switch (node.m_operator) {
        case 0: return a == b;
        case 1: return a != b;
        case 2: return a <= b;
        case 3: return a >= b;
        case 4: return a < b;
        default: return a > b;
        }
    }
    }
    return 0;
}

bool StubAsker::Holds(size_t question, const StateView& state) {
    const Formula& formula = m_stub.m_questions[question].m_formula;
    return Evaluate(formula, formula.m_root, state, m_stub.m_hasAccept ? &m_stub.m_accept : nullptr) != 0;
}
int64_t StubAsker::Value(size_t question, const StateView& state) {
    const Formula& formula = m_stub.m_questions[question].m_formula;
    return Evaluate(formula, formula.m_root, state, m_stub.m_hasAccept ? &m_stub.m_accept : nullptr);
}
// Without an accept property no state is accepted.
bool StubAsker::Accepted(const StateView& state) {
    return m_stub.m_hasAccept && Evaluate(m_stub.m_accept, m_stub.m_accept.m_root, state, nullptr) != 0;
}

// On failure one line is written and m_root stays -1, which Evaluate must not be given;
// ReadQuestions then drops the whole set.
bool Read(const std::string& text, const std::string& where, Formula& formula) {
    Parser parser(text, formula);
    formula.m_root = parser.Whole();
    if (formula.m_root < 0) WriteLine("petrinet-inspect: " + where + ", " + parser.m_error);
    return formula.m_root >= 0;
}

}  // namespace

// Names become indices into g_places and g_transitions during parsing, so the net must be complete
// beforehand and keep its order afterwards. The first error ends the reading and discards the
// questions already read. A question from an option comes before those of the file.
std::unique_ptr<StateQuestions> ReadQuestions(const PropertyRequest& request) {
    auto stub = std::make_unique<Stub>();
    if (request.m_accept) {
        stub->m_hasAccept = true;
        if (!Read(*request.m_accept, "--accept", stub->m_accept)) return nullptr;
    }
    if (request.m_kind) {
        Question& question = stub->m_questions.emplace_back();
        question.m_kind = *request.m_kind;
        const char* option = question.m_kind == QuestionKind::Always ? "--always"
                             : question.m_kind == QuestionKind::Find ? "--find" : "--bound";
        if (!Read(request.m_text, option, question.m_formula)) return nullptr;
    }
    if (!request.m_file.empty()) {
        std::ifstream in(request.m_file);
        if (!in) {
            WriteLine("petrinet-inspect: --properties " + request.m_file + ": cannot be read");
            return nullptr;
        }
        std::string line;
        // The number advances in the loop header, so skipped blank and "#" lines still count in
        // messages.
        for (size_t number = 1; std::getline(in, line); ++number) {
            const size_t first = line.find_first_not_of(" \t");
            if (first == std::string::npos || line[first] == '#') continue;
            const size_t colon = line.find(':');
            const std::string where = request.m_file + ":" + std::to_string(number);
            if (colon == std::string::npos) {
                WriteLine("petrinet-inspect: " + where + ": NAME: always|find|bound expected");
                return nullptr;
            }
            // The reference is good only until the next emplace_back, which may move the
            // questions. For "limit: bound count(p)" the name is "limit", the kind "bound" and the
            // text parsed " count(p)".
            Question& question = stub->m_questions.emplace_back();
            question.m_name = line.substr(first, colon - first);
            std::string rest = line.substr(colon + 1);
            const size_t start = rest.find_first_not_of(' ');
            rest = start == std::string::npos ? "" : rest.substr(start);
            const size_t space = rest.find(' ');
            const std::string kind = rest.substr(0, space);
            if (kind == "always") question.m_kind = QuestionKind::Always;
            else if (kind == "find") question.m_kind = QuestionKind::Find;
            else if (kind == "bound") question.m_kind = QuestionKind::Bound;
            else {
                WriteLine("petrinet-inspect: " + where + ": always, find or bound expected");
                return nullptr;
            }
            if (!Read(space == std::string::npos ? "" : rest.substr(space), where, question.m_formula)) return nullptr;
        }
    }
    return stub;
}
