/*
 * Answers one examination of an instance folder and writes its answer lines. RunExamination checks
 * the name, then LoadInstance turns the folder's net into net text and loads it into the global
 * tables that the searches read, so it must succeed before anything else runs. StateSpace then
 * explores the net and writes four figures, while the other examinations become a list of formulas
 * for Formulas, which turns them into questions, searches, and writes one answer for each formula
 * in the list's order. NetNames links the ids in the model file to the loaded names, both for
 * reading formulas and for telling helper places apart.
 */
#include "mcc/runner.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "explore/components.h"
#include "explore/ctl_check.h"
#include "explore/product_search.h"
#include "explore/report.h"
#include "explore/search.h"
#include "mcc/answers.h"
#include "mcc/formulas.h"
#include "net/net.h"
#include "net/output.h"
#include "net/place.h"
#include "net/transition.h"
#include "pnml/translate.h"
#include "property/properties.h"
#include "types/budget_allocator.h"
#include "types/charged_bytes.h"
#include "types/memory_budget.h"
#include "types/type.h"

namespace {

// The file an instance's folder keeps its net in.
constexpr const char* kModelFile = "model.pnml";
// The loading messages kept, to be shown only when the net does not load:
// the first ones say why.
constexpr size_t kHeldLoadLines = 20;

// The sink function is handed nothing but the text, so the lines it holds live in a global; each
// is copied, and those past the limit are dropped.
std::vector<std::string> g_loadLines;
void HoldLoadLine(std::string_view text) {
    if (g_loadLines.size() < kHeldLoadLines) g_loadLines.emplace_back(text);
}

// Returns false in every case, so that a loader can report and fail in one statement. A line
// number of 0 or less is left out: "model.pnml:12: message" becomes "model.pnml: message".
bool Refuse(const std::string& path, const PnmlError& error) {
    std::string line = path;
    if (error.line > 0) line += ":" + std::to_string(error.line);
    WriteLine(line + ": " + error.message);
    return false;
}

// The instance's net imported and loaded, and its ids by the net's names.
bool LoadInstance(const std::string& dir, NetNames& names) {
    const std::string path = dir + "/" + kModelFile;
    PnmlError error;
    ImportedNet imported;
    {
        // The parsed net lives in this block alone, so it is gone before the net text is built.
        PnmlNet net;
        if (!ReadPnml(path, net, error) || !TranslatePnml(net, imported, error)) return Refuse(path, error);
        // The import lists its renamings from loaded name to file id; turned round here, they
        // answer the opposite question. An id with no entry kept its own spelling, so nameOf hands
        // it back unchanged.
        std::map<std::string, std::string> renamed;
        for (const auto& [name, id] : imported.renamed) renamed[id] = name;
        const auto nameOf = [&renamed](const std::string& id) {
            const auto found = renamed.find(id);
            return found == renamed.end() ? id : found->second;
        };
        for (const PnmlPlace& place : net.places) names.m_places[place.id] = nameOf(place.id);
        for (const PnmlTransition& transition : net.transitions)
            names.m_transitions[transition.id] = nameOf(transition.id);
    }
    // The translation charged its lines; the text takes their place.
    size_t held = 0, bytes = 0;
    // Two sums over the same lines: held is what is refunded for them as separate strings, bytes
    // is the exact length of the joined text with a line feed after each. Lines "ab" and "c" give
    // bytes = 5.
    for (const std::string& line : imported.lines) {
        held += line.size() + sizeof(std::string);
        bytes += line.size() + 1;
    }
    std::string text;
    {
        // The text is charged before it is allocated, and the charge of the lines is given back
        // only once they are gone, so the budget covers both copies while both exist.
        ChargedBytes charge;
        charge.Set(bytes);
        text.reserve(bytes);
        for (const std::string& line : imported.lines) (text += line) += '\n';
        imported.lines = {};
        RefundMemory(held);
    }
    g_loadLines.clear();
    g_lineSink = HoldLoadLine;
    const bool ready = LoadNetText(std::move(text)) && AssembleNet();
    // The sink goes before the messages below are written; left in place, it would take them back
    // into the list being walked.
    g_lineSink = nullptr;
    if (!ready) {
        WriteLine(path + ": the imported net does not load:");
        for (const std::string& line : g_loadLines) WriteLine(line);
    }
    g_loadLines = {};
    return ready;
}

SearchOptions SearchOf(const ExaminationOptions& options) {
    SearchOptions search;
    search.m_threads = options.m_threads;
    // A limit of 0 must not be copied, or it would replace the default of the search.
    if (options.m_maxStates > 0) search.m_maxStates = options.m_maxStates;
    search.m_maxSeconds = options.m_maxSeconds;
    search.m_show = 0;
    search.m_catchSignals = true;
    return search;
}

// The places the import added (those of every value): not the net's own,
// and never changing.
std::vector<bool> HelperPlaces(const NetNames& names) {
    std::set<std::string> own;
    // The values of m_places are names in the loaded net, so they compare directly with GetName;
    // the keys are the ids in the file and would miss renamed places.
    for (const auto& entry : names.m_places) own.insert(entry.second);
    std::vector<bool> helper(g_places.size());
    for (size_t p = 0; p < g_places.size(); ++p) helper[p] = own.count(g_places[p]->GetName()) == 0;
    return helper;
}

// A place of the one value (the dot) is a place of the unfolded net.
bool OfOneValue(const Place& place) {
    // The cast gives null for a type that is no enum, which therefore counts as coloured; so does
    // bool, with its two constants.
    const auto* constants = dynamic_cast<const EnumType*>(g_types[place.GetTypeId()]);
    return constants != nullptr && constants->GetConstants().size() == 1;
}

// STATES and TRANSITIONS are the reachability graph's; a place of the
// unfolded net is one value of a place here, so MAX_TOKEN_IN_PLACE is the
// most tokens of one value (from the kept graph where a place holds other
// values than the dot); MAX_TOKEN_PER_MARKING leaves out the helper places.
int StateSpace(const NetNames& names, const ExaminationOptions& options) {
    const std::vector<bool> helper = HelperPlaces(names);
    Explorer explorer;
    SearchOptions search = SearchOf(options);
    bool coloured = false;
    // One place of the net's own with more than one possible value is enough to need the graph.
    // Helper places do not count here, or they could force the graph to be kept for a net of plain
    // dots.
    for (size_t p = 0; p < g_places.size(); ++p) coloured = coloured || (!helper[p] && !OfOneValue(*g_places[p]));
    search.m_keepGraph = coloured;
    search.m_complete = coloured;
    const SearchResult result = explorer.Search(search);
    // After a stop the figures would cover just a part of the graph, so none of the four is
    // written.
    if (result.m_stop != SearchStop::None) {
        WriteLine(kCannotCompute);
        return 3;
    }
    uint64_t inPlace = 0, helperTokens = 0;
    for (size_t p = 0; p < g_places.size(); ++p) {
        // A helper place never changes, so its most tokens is also its count in every marking.
        // That is why the sum can be taken off the largest total below: a total of 12 with 4
        // helper tokens gives 8.
        if (helper[p])
            helperTokens += result.m_most[p];
        else if (!coloured)
            inPlace = std::max(inPlace, result.m_most[p]);
    }
    if (coloured) {
        // m_most counts the tokens of a place whatever their value, which is too much for a
        // coloured place: with 2 tokens of one value and 3 of another it would say 5, where the
        // answer is 3. The report counts each value by itself.
        const GraphReport report = ComputeGraphReport(*result.m_graph, *explorer.Table(), g_transitions.size());
        for (size_t p = 0; p < g_places.size(); ++p)
            for (const GraphReport::ValueMost& value : report.m_mostOfValue[p])
                if (!helper[p]) inPlace = std::max<uint64_t>(inPlace, value.m_count);
    }
    WriteLine(StateSpaceLine("STATES", result.m_states));
    WriteLine(StateSpaceLine("TRANSITIONS", result.m_arcs));
    WriteLine(StateSpaceLine("MAX_TOKEN_IN_PLACE", inPlace));
    WriteLine(StateSpaceLine("MAX_TOKEN_PER_MARKING", result.m_mostTotal - helperTokens));
    return 0;
}

const char* KindWord(FormulaKind kind) {
    switch (kind) {
    case FormulaKind::Find: return "find";
    case FormulaKind::Always: return "always";
    case FormulaKind::Bound: return "bound";
    case FormulaKind::Ltl: return "ltl";
    case FormulaKind::Ctl: return "ctl";
    case FormulaKind::Unanswered: break;
    }
    return "not translated";
}

// One search for every formula that translates; the others, and those a
// limit leaves open, cannot be computed.
int Formulas(std::vector<McFormula>& formulas, const ExaminationOptions& options) {
    std::vector<NamedProperty> list;
    // formulaOf leads from a place in the list back to the formula, since untranslated formulas
    // are skipped. With formula 1 of four skipped, the list holds f0, f2, f3 and formulaOf is 0,
    // 2, 3.
    std::vector<size_t> formulaOf;
    for (size_t f = 0; f < formulas.size(); ++f) {
        const McFormula& formula = formulas[f];
        if (formula.m_kind == FormulaKind::Unanswered) continue;
        const QuestionKind kind = QuestionOf(formula.m_kind);
        list.push_back({"f" + std::to_string(f), kind, formula.m_property});
        formulaOf.push_back(f);
    }
    std::vector<std::string> refused;
    std::unique_ptr<StateQuestions> questions = QuestionsOf(list, refused);
    // Each formula's question, if it has one.
    std::vector<size_t> questionOf(formulas.size(), SIZE_MAX);
    for (size_t i = 0, q = 0; i < list.size(); ++i) {
        if (!refused[i].empty()) {
            formulas[formulaOf[i]].m_why = "the property is refused: " + refused[i];
            continue;
        }
        // Questions are numbered over the accepted properties alone, in list order, so q moves on
        // only here. If f2 of f0, f2, f3 is refused, f0 has question 0 and f3 has question 1;
        // formulas without a question keep SIZE_MAX.
        questionOf[formulaOf[i]] = q++;
    }
    if (options.m_showFormulas)
        for (size_t f = 0; f < formulas.size(); ++f) {
            const McFormula& formula = formulas[f];
            std::string line = formula.m_id + ": " + KindWord(formula.m_kind);
            line += questionOf[f] == SIZE_MAX && !formula.m_why.empty() ? " (" + formula.m_why + ")" : "";
            if (!formula.m_property.empty()) line += " " + formula.m_property;
            WriteLine(line);
        }
    // Each linear-time formula by a product search of its own, within what
    // is left of the time limit; the others by one breadth-first search,
    // which keeps the graph for the branching-time ones.
    const auto start = std::chrono::steady_clock::now();
    // A negative result means no limit, so time overspent is cut to 0: with a limit of 60 seconds,
    // 45 spent leave 15, and 70 spent leave 0 instead of -10, which would read as unlimited.
    const auto secondsLeft = [&] {
        if (options.m_maxSeconds < 0) return -1.0;
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        return std::max(0.0, options.m_maxSeconds - spent.count());
    };
    Explorer explorer;
    // Indexed by question number; the slots of other kinds stay at their defaults and are not
    // read.
    std::vector<ProductResult> temporal(questions->Size());
    bool others = false;
    {
        const std::unique_ptr<QuestionAsker> asker = questions->MakeAsker();
        ProductOptions product;
        if (options.m_maxStates > 0) product.m_maxStates = options.m_maxStates;
        product.m_catchSignals = true;
        for (size_t q = 0; q < questions->Size(); ++q) {
            if (questions->Kind(q) != QuestionKind::Ltl) {
                others = true;
                continue;
            }
            // Taken anew for each formula, so that time used by one search is missing from the
            // next.
            product.m_maxSeconds = secondsLeft();
            temporal[q] = SearchProduct(explorer, *questions->Automaton(q), *asker, q, product);
        }
    }
    SearchResult result;
    if (others) {
        SearchOptions search = SearchOf(options);
        search.m_maxSeconds = secondsLeft();
        search.m_questions = questions.get();
        // One branching-time question sets both options for the whole shared search, the other
        // questions in it included.
        for (size_t q = 0; q < questions->Size(); ++q)
            if (questions->Kind(q) == QuestionKind::Ctl) search.m_keepGraph = search.m_complete = true;
        result = explorer.Search(search);
        // Works on the finished search, and must come before the verdicts are read below.
        CheckCtlQuestions(explorer, result, *questions);
    }
    int status = 0;
    for (size_t f = 0; f < formulas.size(); ++f) {
        const size_t q = questionOf[f];
        // SIZE_MAX is tested first because it is no valid question number. VerdictOf is reached
        // only for questions that are not linear-time, and any such question has made the search
        // above fill result.
        const Verdict verdict = q == SIZE_MAX                             ? Verdict::Unknown
                                : questions->Kind(q) == QuestionKind::Ltl ? Verdict::Temporal
                                                                          : VerdictOf(result, *questions, q);
        switch (verdict) {
        case Verdict::Holds:
        case Verdict::Found: WriteLine(TruthLine(formulas[f].m_id, true)); break;
        case Verdict::Violated:
        case Verdict::NotFound: WriteLine(TruthLine(formulas[f].m_id, false)); break;
        case Verdict::Bounded:
            // A count is never negative.
            WriteLine(NumberLine(formulas[f].m_id, static_cast<uint64_t>(result.m_answers[q].m_most)));
            break;
        case Verdict::Temporal:
            // The product search looks for a run that violates the formula.
            if (temporal[q].m_stop == ProductStop::None) {
                // A search that ended without a stop and met no violating run means the formula is
                // true, hence the negation. A stopped one falls through to the line for formulas
                // that cannot be computed.
                WriteLine(TruthLine(formulas[f].m_id, !temporal[q].m_violated));
                break;
            }
            [[fallthrough]];
        case Verdict::Unknown:
            WriteLine(CannotComputeLine(formulas[f].m_id));
            status = 3;
            break;
        }
    }
    return status;
}

}  // namespace

const std::vector<std::string>& Examinations() {
    // These names do more than identify: they are also the base names of the formula files, and
    // the prefixes LTL and CTL choose the logic in RunExamination.
    static const std::vector<std::string> examinations = {
        "StateSpace",      "ReachabilityDeadlock", "UpperBounds",    "ReachabilityCardinality",
        "ReachabilityFireability", "LTLCardinality", "LTLFireability", "CTLCardinality",
        "CTLFireability"};
    return examinations;
}

int RunExamination(const std::string& dir, const std::string& examination, const ExaminationOptions& options) {
    const auto& known = Examinations();
    // Checked before the net is read, so a mistyped name costs no import.
    if (std::find(known.begin(), known.end(), examination) == known.end()) {
        std::string list;
        for (const std::string& name : known) list += (list.empty() ? "" : ", ") + name;
        WriteLine("petrinet-inspect: unknown examination " + examination + " (" + list + ")");
        return 2;
    }
    NetNames names;
    if (!LoadInstance(dir, names)) return 1;
    if (examination == "StateSpace") return StateSpace(names, options);
    std::vector<McFormula> formulas;
    if (examination == "ReachabilityDeadlock") {
        // This examination has no formula file; its one formula is made here, with the
        // examination's name as its id. Find makes the answer true when a deadlock is found.
        McFormula deadlock;
        deadlock.m_id = examination;
        deadlock.m_kind = FormulaKind::Find;
        deadlock.m_property = "deadlock";
        formulas.push_back(std::move(deadlock));
    } else {
        const std::string path = dir + "/" + examination + ".xml";
        PnmlError error;
        // rfind from position 0 can match only at the start, so it is a prefix test:
        // LTLCardinality is linear, CTLFireability is branching, and UpperBounds falls to state
        // formulas.
        const FormulaLogic logic = examination.rfind("LTL", 0) == 0   ? FormulaLogic::Linear
                                   : examination.rfind("CTL", 0) == 0 ? FormulaLogic::Branching
                                                                      : FormulaLogic::State;
        if (!ReadFormulas(path, names, logic, formulas, error)) {
            Refuse(path, error);
            return 1;
        }
    }
    // The formulas' texts live through the search, as large as their file made them.
    ChargedBytes held;
    size_t bytes = 0;
    for (const McFormula& formula : formulas)
        bytes += sizeof formula + formula.m_id.capacity() + formula.m_property.capacity() + formula.m_why.capacity();
    held.Set(bytes);
    return Formulas(formulas, options);
}
