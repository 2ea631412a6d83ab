// The questions of one search: read from the command line or a file of
// named properties, checked against the assembled net, and asked through
// one evaluator per thread.
#include "property/properties.h"

#include <string_view>
#include <utility>
#include <vector>

#include "net/output.h"
#include "property/buchi.h"
#include "property/ctl.h"
#include "property/evaluate.h"
#include "property/ltl.h"
#include "property/parser.h"
#include "reader/net_file.h"

namespace {

// Which fields are filled depends on m_kind. Always, Find, Bound and Ctl questions are rooted at
// m_root, and Ctl ones get m_ctl as well. An Ltl question leaves m_root at 0 and is asked through
// m_automaton and m_atomRoots instead.
struct Question {
    QuestionKind m_kind = QuestionKind::Always;
    std::string m_name;
    // Means something only together with the pool it was parsed into, which all questions of one
    // PropertyQuestions share.
    uint32_t m_root = 0;
    // Of an Ltl question: the automaton of its violations and per atom its root.
    std::shared_ptr<BuchiAutomaton> m_automaton;
    // Indexed by the atom's number within this question; the value is the atom's root in the
    // shared pool.
    std::vector<uint32_t> m_atomRoots;
    CtlFormula m_ctl;  // of a Ctl question
};

class PropertyQuestions;

// Answers by looking up a question's root and evaluating it in the given state. It refers to the
// question list of the PropertyQuestions that made it, so it must not outlive that object.
class PropertyAsker : public QuestionAsker {
public:
    PropertyAsker(const FormulaPool& pool, const std::vector<Question>& questions, int64_t accept)
        : m_evaluator(pool, accept), m_questions(questions) {}
    bool Holds(size_t question, const StateView& state) override {
        return m_evaluator.Truth(m_questions[question].m_root, state);
    }
    int64_t Value(size_t question, const StateView& state) override {
        return m_evaluator.Number(m_questions[question].m_root, state);
    }
    bool Accepted(const StateView& state) override { return m_evaluator.Accepted(state); }
    // Here the atom is numbered within its Ltl question and is first mapped to its pool root, so
    // it must be below the size of m_atomRoots, which is empty for other kinds. AtomHolds takes
    // the pool root itself.
    bool Atom(size_t question, uint32_t atom, const StateView& state) override {
        return m_evaluator.Truth(m_questions[question].m_atomRoots[atom], state);
    }
    bool AtomHolds(uint32_t atom, const StateView& state) override { return m_evaluator.Truth(atom, state); }

private:
    FormulaEvaluator m_evaluator;
    const std::vector<Question>& m_questions;
};

// Keeps the pool, the questions and the accept root together, because each root is an index into
// this one pool. MakeAsker hands out evaluators over these same members, so the object has to stay
// alive while its askers are used.
class PropertyQuestions : public StateQuestions {
public:
    size_t Size() const override { return m_questions.size(); }
    QuestionKind Kind(size_t question) const override { return m_questions[question].m_kind; }
    const std::string& Name(size_t question) const override { return m_questions[question].m_name; }
    bool HasAccept() const override { return m_accept >= 0; }
    std::unique_ptr<QuestionAsker> MakeAsker() const override {
        return std::make_unique<PropertyAsker>(m_pool, m_questions, m_accept);
    }
    // Null unless the question is an Ltl one. The question keeps ownership, so the pointer is good
    // only as long as the questions are.
    const BuchiAutomaton* Automaton(size_t question) const override { return m_questions[question].m_automaton.get(); }
    const CtlFormula& Ctl(size_t question) const override { return m_questions[question].m_ctl; }

    FormulaPool m_pool;
    std::vector<Question> m_questions;
    // Root of the accept property, or -1 for none. The type is wider than a root's uint32_t, so
    // that root 0 and every other root stay distinct from -1.
    int64_t m_accept = -1;
};

// The program that complains, "NAME: " (ReadQuestions sets it from the request).
std::string g_prefix = "petrinet-inspect: ";

// Reads one property; false after the line that says where it is wrong.
bool Read(std::string_view text, const std::string& where, const ParseSettings& settings, FormulaPool& pool,
          uint32_t& root) {
    PropertyError error;
    if (ParseProperty(text, settings, pool, root, error)) return true;
    return Fail(g_prefix + where + ", column " + std::to_string(error.m_column) + ": " + error.m_message);
}

// Reads a temporal formula and makes the automaton of its violations;
// false with `why` ("column N: what is wrong") when it is not one.
bool ParseLtlQuestion(std::string_view text, const ParseSettings& settings, FormulaPool& pool, Question& question,
                      std::string& why) {
    LtlFormula formula;
    PropertyError error;
    std::string tooLarge;
    auto automaton = std::make_shared<BuchiAutomaton>();
    if (!ParseLtl(text, settings, pool, formula, error)) {
        why = "column " + std::to_string(error.m_column) + ": " + error.m_message;
        return false;
    }
    if (!TranslateLtl(formula, true, *automaton, tooLarge)) {
        // This refusal concerns the formula as a whole, not one place in it, so the column given
        // is where its text begins.
        why = "column " + std::to_string(settings.m_firstColumn) + ": " + tooLarge;
        return false;
    }
    // Reached only when both steps succeeded, so a refused formula leaves the question without an
    // automaton.
    question.m_automaton = std::move(automaton);
    question.m_atomRoots = formula.m_atomRoots;
    return true;
}

// Reads the property of a question of its kind; false with `why` as above.
bool ParseQuestion(std::string_view text, size_t firstColumn, FormulaPool& pool, Question& question,
                   std::string& why) {
    ParseSettings settings;
    // Only a bound is read as a number; the other kinds need a property that is true or false.
    settings.m_wanted = question.m_kind == QuestionKind::Bound ? Wanted::Integer : Wanted::Truth;
    settings.m_firstColumn = firstColumn;
    // Lives here because settings keeps a pointer to it, so it has to exist until the parse is
    // over and MakeCtlFormula has been given what the parse recorded.
    SourceSpans spans;
    if (question.m_kind == QuestionKind::Ctl) {
        settings.m_ctl = true;
        settings.m_spans = &spans;
    }
    // Temporal formulas leave here, after m_firstColumn is set, since their complaints count
    // columns in the same way.
    if (question.m_kind == QuestionKind::Ltl) return ParseLtlQuestion(text, settings, pool, question, why);
    PropertyError error;
    if (!ParseProperty(text, settings, pool, question.m_root, error)) {
        why = "column " + std::to_string(error.m_column) + ": " + error.m_message;
        return false;
    }
    if (question.m_kind == QuestionKind::Ctl) question.m_ctl = MakeCtlFormula(pool, question.m_root, spans, text, firstColumn);
    return true;
}

// The same, after the line that says where it is wrong.
bool ReadQuestion(std::string_view text, const std::string& where, size_t firstColumn, FormulaPool& pool,
                  Question& question) {
    std::string why;
    // The right side runs only after a failed parse, when why is already filled. The line then
    // reads like "petrinet-inspect: --ctl, column 5: ...".
    return ParseQuestion(text, firstColumn, pool, question, why) || Fail(g_prefix + where + ", " + why);
}

// Stands in the complaint where a property from a file would have its path and line.
const char* OptionOf(QuestionKind kind) {
    switch (kind) {
    case QuestionKind::Always: return "--always";
    case QuestionKind::Find: return "--find";
    case QuestionKind::Bound: return "--bound";
    case QuestionKind::Ltl: return "--ltl";
    case QuestionKind::Ctl: return "--ctl";
    }
    return "";
}

// Compares against ASCII ranges, so the locale has no say in what a name may contain.
bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Matched exactly and case-sensitively: "find" is a kind, "Find" is not.
constexpr std::pair<std::string_view, QuestionKind> kKinds[] = {
    {"always", QuestionKind::Always}, {"find", QuestionKind::Find}, {"bound", QuestionKind::Bound},
    {"ltl", QuestionKind::Ltl}, {"ctl", QuestionKind::Ctl}};

// "NAME: KIND PROPERTY"; false after the complaint.
bool ReadLine(std::string_view line, const std::string& where, PropertyQuestions& questions,
              std::vector<int64_t>& namedOn, int64_t lineNo) {
    size_t i = 0;
    while (i < line.size() && IsBlank(line[i])) ++i;
    // Takes an index into the line, counted from 0, and reports a column counted from 1.
    const auto complain = [&](size_t at, const std::string& message) {
        return Fail(g_prefix + where + ", column " + std::to_string(at + 1) + ": " + message);
    };
    const size_t nameStart = i;
    // When the first character cannot start a name, i stays put and the name comes out empty, so
    // "2x: find dead" is refused at column 1.
    if (i < line.size() && IsNameStart(line[i]))
        while (i < line.size() && IsNameChar(line[i])) ++i;
    const std::string name(line.substr(nameStart, i - nameStart));
    while (i < line.size() && IsBlank(line[i])) ++i;
    // Points to where the name should begin if there is none, otherwise to where the colon was
    // expected. In "ab c: find dead" the name is "ab" and the complaint is at column 4, on the
    // "c".
    if (name.empty() || i == line.size() || line[i] != ':')
        return complain(name.empty() ? nameStart : i,
                        "\"NAME: always PROPERTY\", \"NAME: find PROPERTY\", \"NAME: bound EXPRESSION\", "
                        "\"NAME: ltl FORMULA\" or \"NAME: ctl FORMULA\" expected");
    ++i;
    while (i < line.size() && IsBlank(line[i])) ++i;
    const size_t kindStart = i;
    while (i < line.size() && IsNameChar(line[i])) ++i;
    // May be empty, which matches no entry below. The whole run of name characters is taken, so
    // "finder" is refused instead of being read as "find" and a rest.
    const std::string_view kindWord = line.substr(kindStart, i - kindStart);
    const QuestionKind* kind = nullptr;
    for (const auto& entry : kKinds)
        if (entry.first == kindWord) kind = &entry.second;
    if (kind == nullptr) return complain(kindStart, "always, find, bound, ltl or ctl expected after \"" + name + ":\"");
    for (size_t q = 0; q < questions.m_questions.size(); ++q)
        if (questions.m_questions[q].m_name == name)
            return complain(nameStart, "property " + name + " is named already, on line " + std::to_string(namedOn[q]));
    Question question;
    question.m_kind = *kind;
    question.m_name = name;
    // The rest of the line is parsed with its own starting column, so complaints count from the
    // start of the line. In "p: find dead" the text starts at index 7 and is given column 8, which
    // puts "dead" at column 9.
    if (!ReadQuestion(line.substr(i), where, i + 1, questions.m_pool, question)) return false;
    questions.m_questions.push_back(std::move(question));
    namedOn.push_back(lineNo);
    return true;
}

// Stops at the first line that is wrong. Questions from earlier lines are then still in the list,
// and the caller drops the whole object.
bool ReadFile(const std::string& path, PropertyQuestions& questions) {
    NetFile file;
    switch (file.Open(path.c_str())) {
    case OpenResult::Read: break;
    case OpenResult::CannotOpen: return Fail(g_prefix + path + ": cannot be read");
    case OpenResult::TooLarge: return Fail(g_prefix + path + ": too large to be read");
    }
    std::string line;
    std::vector<int64_t> namedOn;
    // The count advances on skipped lines too, so it matches the line numbers an editor shows.
    for (int64_t lineNo = 1; file.ReadLine(line); ++lineNo) {
        size_t first = 0;
        while (first < line.size() && IsBlank(line[first])) ++first;
        // A '#' starts a comment only as the first character that is not blank; later in a line it
        // is passed on as part of the text.
        if (first == line.size() || line[first] == '#') continue;
        if (!ReadLine(line, path + ", line " + std::to_string(lineNo), questions, namedOn, lineNo)) return false;
    }
    // namedOn grows only with properties of this file, so a question already taken from the
    // command line does not make an empty file pass.
    if (namedOn.empty()) return Fail(g_prefix + std::string("no properties in ") + path);
    return true;
}

}  // namespace

// Returns null after the first complaint, and everything read so far is freed with it. The command
// line's question comes first in the list, followed by those of the file in their order there.
std::unique_ptr<StateQuestions> ReadQuestions(const PropertyRequest& request) {
    auto questions = std::make_unique<PropertyQuestions>();
    // Has to come before any reading, since every complaint below starts with it.
    g_prefix = request.m_program + ": ";
    if (request.m_kind) {
        Question question;
        question.m_kind = *request.m_kind;
        if (!ReadQuestion(request.m_text, OptionOf(*request.m_kind), 1, questions->m_pool, question)) return nullptr;
        questions->m_questions.push_back(std::move(question));
    }
    if (!request.m_file.empty() && !ReadFile(request.m_file, *questions)) return nullptr;
    if (request.m_accept) {
        ParseSettings settings;
        settings.m_allowDeadlock = false;
        uint32_t root = 0;
        if (!Read(*request.m_accept, "--accept", settings, questions->m_pool, root)) return nullptr;
        // Parsed into the same pool as the questions, which lets one evaluator serve both. From
        // here on HasAccept is true.
        questions->m_accept = root;
    }
    return questions;
}

// Unlike ReadQuestions, goes on past a property that is wrong and puts the reason in refused,
// which has one entry per list entry, empty where the property was taken. Names are not checked
// for duplicates, and no accept property is set.
std::unique_ptr<StateQuestions> QuestionsOf(const std::vector<NamedProperty>& list, std::vector<std::string>& refused) {
    auto questions = std::make_unique<PropertyQuestions>();
    refused.assign(list.size(), "");
    for (size_t i = 0; i < list.size(); ++i) {
        Question question;
        question.m_kind = list[i].m_kind;
        question.m_name = list[i].m_name;
        // A refused property gets no question, so later indexes shift. If the second of three is
        // refused, Size() is 2 and question 1 is list[2], while its reason stays at refused[1].
        if (!ParseQuestion(list[i].m_text, 1, questions->m_pool, question, refused[i])) continue;
        questions->m_questions.push_back(std::move(question));
    }
    return questions;
}
