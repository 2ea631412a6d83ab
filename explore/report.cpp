/*
 * Turns the result of a search into text: report lines, an exit status and a DOT picture.
 * VerdictOf combines a question's raw answer with the reason the search stopped, and the exit
 * status, the choice of paths and the answer lines go by it, so that they agree. WriteReport
 * writes the totals and ranges first, then collects the numbers of the states whose paths it will
 * print, has those paths made in one go, and only then writes the answers and terminal states.
 * WriteGraph works from the explorer's state table instead and fires the modes again. Per-place
 * and per-transition results are read by the index of g_places and g_transitions.
 */
#include "explore/report.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "explore/components.h"
#include "net/dot_text.h"
#include "net/output.h"
#include "net/place.h"
#include "net/transition.h"
#include "types/budget_allocator.h"
#include "types/memory_budget.h"
#include "types/type.h"

namespace {

// The format must take exactly one double. Text past 63 characters is cut off by snprintf, not
// written past the buffer. "%.3f" makes 1.5 into "1.500".
std::string Number(double value, const char* format) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The high-water mark of the whole process so far, not of the search alone; 0 when the system does
// not give it.
double PeakMemoryMiB() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

// Packed bytes become a marking and then its printed lines. Witnesses, terminal states and graph
// nodes all go through here, so a marking reads the same in each.
std::vector<std::string> StateLines(Explorer& explorer, const std::vector<uint8_t>& bytes) {
    UnpackedState marking;
    explorer.Unpack(bytes, marking);
    return MarkingLines(explorer.Shapes(), marking);
}

// A value of a place of one-word tokens: a number as markings print it, an
// enumeration's constant by name.
std::string ValueText(const PlaceShape& shape, int64_t value) {
    // The cast gives null for a type that is no enumeration, whose value then prints as a number.
    const auto* constants = dynamic_cast<const EnumType*>(g_types[shape.m_typeId]);
    // A value outside the constants also falls through to the number. The sign is tested first,
    // since a negative value cast to unsigned would be huge.
    if (constants != nullptr && value >= 0 && static_cast<uint64_t>(value) < constants->GetConstants().size())
        return constants->GetConstants()[static_cast<size_t>(value)];
    return std::to_string(value);
}

}  // namespace

// One state can settle an Always or Find question: answered means a counterexample or a match was
// met, which stands even if the search stopped. The opposite verdict needs every state seen. So an
// unanswered Always is Holds after a complete search and Unknown after a stopped one.
Verdict VerdictOf(const SearchResult& result, const StateQuestions& questions, size_t q) {
    const QuestionAnswer& answer = result.m_answers[q];
    const bool complete = result.m_stop == SearchStop::None;
    switch (questions.Kind(q)) {
    case QuestionKind::Always: return answer.m_answered ? Verdict::Violated : complete ? Verdict::Holds : Verdict::Unknown;
    case QuestionKind::Find: return answer.m_answered ? Verdict::Found : complete ? Verdict::NotFound : Verdict::Unknown;
    // Answered is not enough here: a state not reached yet could still widen the bound.
    case QuestionKind::Bound: return answer.m_answered && complete ? Verdict::Bounded : Verdict::Unknown;
    case QuestionKind::Ltl: return Verdict::Temporal;  // the product search's (ReportOptions::m_temporal)
    // The stop reason is not consulted: m_answered alone says whether m_holds can be read.
    case QuestionKind::Ctl: return !answer.m_answered ? Verdict::Unknown : answer.m_holds ? Verdict::Holds : Verdict::Violated;
    }
    return Verdict::Unknown;
}

namespace {

// Zero takes the plural: "0 deadlocks", "1 deadlock", "2 deadlocks".
std::string Plural(uint64_t count, const std::string& one, const std::string& more) {
    return std::to_string(count) + " " + (count == 1 ? one : more);
}

// The properties' lines, each answered one with its witnesses: the path to
// it and its marking, as a terminal state is written.
using PathWriter = std::function<void(uint32_t number)>;

// Question q is read from m_answers[q], so both must be in the same order. Unless `compact` is
// set, `path` is called for each witness written, and WriteReport must have gathered the same
// states beforehand.
void WriteAnswers(Explorer& explorer, const SearchResult& result, const StateQuestions& questions,
                  const PathWriter& path, bool compact, const ReportOptions& options) {
    auto witness = [&](const std::string& head, const Witness& state) {
        if (compact) {
            WriteLine(head + ", depth " + std::to_string(state.m_depth) + " (no path: --compact keeps no states):");
        } else {
            WriteLine(head + ", depth " + std::to_string(state.m_depth) + ":");
            path(state.m_number);
        }
        // The marking comes from the witness's own bytes, not from the state table, so it can be
        // printed for a compact search too.
        for (const std::string& line : StateLines(explorer, state.m_bytes)) WriteLine(line);
    };
    for (size_t q = 0; q < questions.Size(); ++q) {
        const std::string& name = questions.Name(q);
        const std::string label = name.empty() ? "Property: " : "Property " + name + ": ";
        const QuestionAnswer& answer = result.m_answers[q];
        // An answered Ctl question is finished here, because it also names the formula that
        // decided it and may have a witness whether it holds or not. An unanswered one goes on to
        // the tests below.
        if (questions.Kind(q) == QuestionKind::Ctl && answer.m_answered) {
            WriteLine(label + (answer.m_holds ? "holds" : "violated"));
            WriteLine("Decided by: " + std::string(questions.Ctl(q).Text(answer.m_decider)) +
                      (answer.m_deciderHolds ? " holds" : " fails") + " in the initial state");
            if (answer.m_hasWitness) witness("Witness", answer.m_witness);
            continue;
        }
        // The flag belongs to the whole result, not to one question. Tested after the answered
        // case, it leaves the answers already reached as they are.
        if (questions.Kind(q) == QuestionKind::Ctl && result.m_ctlOutOfMemory) {
            WriteLine(label + "unknown (its check passed the memory budget of " + std::to_string(MemoryBudget() >> 20) +
                      " MiB)");
            continue;
        }
        switch (VerdictOf(result, questions, q)) {
        case Verdict::Holds: WriteLine(label + "holds"); break;
        case Verdict::NotFound: WriteLine(label + "not found"); break;
        case Verdict::Unknown: WriteLine(label + "unknown (the search stopped before it was answered)"); break;
        case Verdict::Temporal:
            // Without a callback the question gets no line at all.
            if (options.m_temporal) options.m_temporal(q, label);
            break;
        case Verdict::Violated:
        case Verdict::Found:
            // Both verdicts share the witness; the kind picks the word, as only an Always question
            // is violated at this point.
            WriteLine(label + (questions.Kind(q) == QuestionKind::Always ? "violated" : "found"));
            witness("Witness", answer.m_witness);
            break;
        case Verdict::Bounded:
            WriteLine(label + std::to_string(answer.m_least) + " to " + std::to_string(answer.m_most));
            witness("Least " + std::to_string(answer.m_least), answer.m_leastWitness);
            witness("Most " + std::to_string(answer.m_most), answer.m_mostWitness);
            break;
        }
    }
}

}  // namespace

std::string StateLimitLine(uint64_t maxStates) {
    // A limit equal to the table's own is still reported as the one asked for.
    if (maxStates > StateTable::kMostStates)
        return "Search: stopped at the state table's limit of " + std::to_string(StateTable::kMostStates) +
               " states (its state numbers are 32 bits)";
    return "Search: stopped at the state limit of " + std::to_string(maxStates) + " (--max-states)";
}

// For questions that were counted, the verdicts alone decide: a stopped search whose questions all
// got an answer gives 0. The stop reason matters only when none was counted.
int SearchStatus(const SearchResult& result, const StateQuestions* questions) {
    size_t asked = 0;
    bool unknown = false;
    for (size_t q = 0; questions != nullptr && q < questions->Size(); ++q) {
        const Verdict verdict = VerdictOf(result, *questions, q);
        // Left out of the count too, so that a search asked only Ltl questions is judged by its
        // completeness, like one without questions.
        if (verdict == Verdict::Temporal) continue;
        ++asked;
        // Returns at once, as this outranks Unknown: the verdicts Unknown, Violated give 4, not 3.
        if (verdict == Verdict::Violated || verdict == Verdict::NotFound) return 4;
        unknown = unknown || verdict == Verdict::Unknown;
    }
    if (asked == 0) return result.m_stop == SearchStop::None ? 0 : 3;
    return unknown ? 3 : 0;
}

void WriteReport(Explorer& explorer, const SearchResult& result, const ReportOptions& options) {
    WriteLine("States: " + std::to_string(result.m_states));
    WriteLine("Arcs: " + std::to_string(result.m_arcs));
    // A stopped search leaves states unexpanded: what it counts of terminal
    // states and firings holds for the expanded ones only.
    const std::string expanded = result.m_stop == SearchStop::None ? "" : " (of the expanded states)";
    const StateQuestions* const questions = options.m_questions;
    std::string ends = expanded;
    // Splits the terminal states in two; m_accepted is a part of m_terminal, or the unsigned
    // difference would wrap. With 5 terminal and 2 accepted, the line ends in "5 (3 deadlocks, 2
    // accepted ends)".
    if (questions != nullptr && questions->HasAccept())
        ends = std::string(" (") + (expanded.empty() ? "" : "of the expanded states: ") +
               Plural(result.m_terminal - result.m_accepted, "deadlock", "deadlocks") + ", " +
               Plural(result.m_accepted, "accepted end", "accepted ends") + ")";
    WriteLine("Terminal states: " + std::to_string(result.m_terminal) + ends);
    switch (result.m_stop) {
    case SearchStop::None: WriteLine("Search: complete"); break;
    case SearchStop::StateLimit: WriteLine(StateLimitLine(options.m_maxStates)); break;
    case SearchStop::Memory:
        WriteLine(std::string("Search: stopped before ") +
                  (result.m_shortOf == MemoryUser::Table ? "the state table" : "a worker's buffers") +
                  " passed the memory budget of " + std::to_string(MemoryBudget() >> 20) + " MiB");
        break;
    case SearchStop::PlaceTokens:
        WriteLine("Search: stopped: " + PlaceTokenLimit{result.m_fullPlace}.Message());
        break;
    case SearchStop::Interrupted: WriteLine("Search: interrupted"); break;
    case SearchStop::TimeLimit:
        // Up to 15 significant digits without trailing zeros: 60 prints as "60" and 0.1 as "0.1".
        WriteLine("Search: stopped at the time limit of " + Number(options.m_maxSeconds, "%.15g") +
                  " s (--max-seconds)");
        break;
    case SearchStop::Answered: WriteLine("Search: stopped: every property is answered"); break;
    }
    WriteLine("Depth: " + std::to_string(result.m_depth));
    WriteLine("Tokens in a marking: " +
              std::to_string(result.m_leastTotal == UINT64_MAX ? 0 : result.m_leastTotal) + " to " +
              std::to_string(result.m_mostTotal));
    if (options.m_compact) {
        // Hash compaction misses a state when its 64-bit hash equals that
        // of another: at most n(n-1)/2 pairs, each with chance 2^-64.
        const double n = static_cast<double>(result.m_states);
        // The chance is 1 - exp(-x), with x the pairs times 2^-64. expm1 keeps the digits of a
        // tiny x: for 10 states x is about 2.4e-18, where 1 - exp(-x) in doubles gives 0. A
        // million states give about 2.71e-08.
        const double missed = -std::expm1(-n * (n - 1) / 2 / 18446744073709551616.0);
        WriteLine("Probability that a state was missed: " + Number(missed, "%.3g"));
        if (questions != nullptr && questions->Size() > 0)
            WriteLine("A missed state may violate a property that holds, satisfy one not found, or lie outside a bound");
    }
    for (size_t p = 0; p < g_places.size(); ++p) {
        // UINT64_MAX stands for no least recorded, and prints as 0.
        const uint64_t least = result.m_least[p] == UINT64_MAX ? 0 : result.m_least[p];
        WriteLine("Tokens in " + g_places[p]->GetName() + ": " + std::to_string(least) + " to " +
                  std::to_string(result.m_most[p]));
        // A least above the most means there is no range of values to print, so the place gets no
        // such line.
        if (result.m_leastValue[p] <= result.m_mostValue[p])
            WriteLine("Values in " + g_places[p]->GetName() + ": " +
                      ValueText(explorer.Shapes()[p], result.m_leastValue[p]) + " to " +
                      ValueText(explorer.Shapes()[p], result.m_mostValue[p]));
    }
    std::string never;
    // A transition that never fired is named; of one that did, each
    // alternative that never gave its modes (a later one only fires where
    // those before it have none).
    auto name = [&never](const std::string& text) {
        if (!never.empty()) never += ", ";
        never += text;
    };
    for (size_t t = 0; t < g_transitions.size(); ++t) {
        const std::vector<bool>& fired = result.m_fired[t];
        // An empty list counts as never fired as well.
        if (std::find(fired.begin(), fired.end(), true) == fired.end()) {
            name(g_transitions[t]->GetName());
            continue;
        }
        // Alternatives are numbered from 0: fired, not fired, fired names "alternative 1".
        for (size_t a = 0; a < fired.size(); ++a)
            if (!fired[a]) name(g_transitions[t]->GetName() + " alternative " + std::to_string(a));
    }
    // After a stopped search the suffix is needed here too: a state left unexpanded might have
    // fired what is named.
    WriteLine("Never fired: " + (never.empty() ? std::string("none") : never) + expanded);
    if (options.m_components) WriteGraphReport(explorer, result);

    // The paths to the terminal states and to the witnesses, made together.
    // A compact search keeps no path unless it kept the links for its questions.
    const bool compact = options.m_compact && (explorer.Table() == nullptr || !explorer.Table()->KeepsLinks());
    // Must hold each state that `path` is asked for below, so the choices here mirror those in
    // WriteAnswers; change the two together. A state may appear twice, as a witness and as a
    // terminal state.
    std::vector<uint32_t> numbers;
    if (!compact)
        for (const ShownState& state : result.m_shown) numbers.push_back(state.m_number);
    for (size_t q = 0; questions != nullptr && !compact && q < questions->Size(); ++q) {
        const QuestionAnswer& answer = result.m_answers[q];
        // Kept apart from the switch because the verdict does not tell whether a Ctl question has
        // a witness: one that holds may have it, and one violated may not.
        if (questions->Kind(q) == QuestionKind::Ctl) {
            if (answer.m_answered && answer.m_hasWitness) numbers.push_back(answer.m_witness.m_number);
            continue;
        }
        switch (VerdictOf(result, *questions, q)) {
        case Verdict::Violated:
        case Verdict::Found: numbers.push_back(answer.m_witness.m_number); break;
        case Verdict::Bounded:
            numbers.push_back(answer.m_leastWitness.m_number);
            numbers.push_back(answer.m_mostWitness.m_number);
            break;
        default: break;
        }
    }
    PathLines paths;
    // Skipped when the caller writes the paths itself, or when no state needs one.
    if (!numbers.empty() && !options.m_paths) paths = explorer.Paths(numbers);
    const auto write = [](const std::string& line) { WriteLine(line); };
    // Captures `paths` by reference, so it has to be filled before the first call.
    const PathWriter path = [&](uint32_t number) {
        if (options.m_paths) options.m_paths(number, write);
        else paths.Write(number, write);
    };
    if (questions != nullptr) WriteAnswers(explorer, result, *questions, path, compact, options);
    for (size_t i = 0; i < result.m_shown.size(); ++i) {
        const ShownState& state = result.m_shown[i];
        std::string head = "Terminal state " + std::to_string(i + 1) + ", depth " + std::to_string(state.m_depth);
        if (compact) {
            WriteLine(head + " (no path: --compact keeps no states):");
        } else {
            WriteLine(head + ":");
            path(state.m_number);
        }
        for (const std::string& line : StateLines(explorer, state.m_bytes)) WriteLine(line);
    }

    if (options.m_time) {
        WriteLine("Time: " + Number(result.m_seconds, "%.3f") + " s");
        // The tests for zero here and below keep a division by zero out of the report.
        WriteLine("States per second: " +
                  Number(result.m_seconds > 0 ? static_cast<double>(result.m_states) / result.m_seconds : 0, "%.0f"));
        WriteLine("Table bytes per state: " +
                  Number(result.m_states > 0 ? static_cast<double>(result.m_storedBytes) /
                                                   static_cast<double>(result.m_states)
                                             : 0,
                         "%.1f"));
        // Without a kept graph, or with a peak of 0 bytes, both lines are left out.
        if (result.m_graph != nullptr && result.m_graph->m_peakBytes != 0 && result.m_states > 0) {
            WriteLine("Component pass time: " + Number(result.m_graph->m_passSeconds, "%.3f") + " s");
            WriteLine("Graph bytes per state: " +
                      Number(static_cast<double>(result.m_graph->m_peakBytes) / static_cast<double>(result.m_states),
                             "%.1f"));
        }
        // A negative time means there is none to report.
        if (result.m_ctlSeconds >= 0) WriteLine("CTL pass time: " + Number(result.m_ctlSeconds, "%.3f") + " s");
        // Read at this point, so it also covers the memory used to make the paths above.
        WriteLine("Peak memory: " + Number(PeakMemoryMiB(), "%.1f") + " MiB");
    }
}

namespace {

// The stored states by hash, to find an arc's end among them.
class StateIndex {
public:
    // Keeps only a hash and a number per state and reads the bytes from the table again, so the
    // table must outlive the index, and states added later are not found.
    explicit StateIndex(const StateTable& table) : m_table(table) {
        for (uint32_t n = 0; n < table.Size(); ++n) {
            size_t length = 0;
            const uint8_t* bytes = table.Get(n, length);
            m_byHash.push_back({HashState(bytes, length), n});
        }
        // Sorts by hash, then by number, which puts states of equal hash side by side for Find.
        std::sort(m_byHash.begin(), m_byHash.end());
    }
    // The state's number, or UINT32_MAX when it is not stored.
    uint32_t Find(const FiredMode& mode) const {
        // Number 0 is the least, so this lands on the first entry of that hash. The mode's hash
        // must be made as HashState makes it.
        auto at = std::lower_bound(m_byHash.begin(), m_byHash.end(), std::pair<uint64_t, uint32_t>{mode.m_hash, 0});
        for (; at != m_byHash.end() && at->first == mode.m_hash; ++at) {
            size_t length = 0;
            const uint8_t* bytes = m_table.Get(at->second, length);
            // Equal hashes do not prove equal states, so the bytes decide. Length 0 is tested
            // first so that memcmp is not handed a pointer to nothing.
            if (length == mode.m_length && (length == 0 || std::memcmp(bytes, mode.m_bytes, length) == 0))
                return at->second;
        }
        return UINT32_MAX;
    }

private:
    const StateTable& m_table;
    std::vector<std::pair<uint64_t, uint32_t>, BudgetAllocator<std::pair<uint64_t, uint32_t>>> m_byHash;
};

}  // namespace

// The nodes, then the arcs made again state by state and written as they
// are made: what is held is bounded by the states, however many modes each has.
// A state the search found but did not expand has a dashed border, and its
// arcs are dashed: the search did not follow them. Only an expanded state
// is known to be terminal, drawn with a double border.
void WriteGraph(Explorer& explorer, uint64_t expanded) {
    // The explorer must have a table: it is read here without a test.
    const StateTable& table = *explorer.Table();
    const uint32_t states = static_cast<uint32_t>(table.Size());
    std::vector<bool, BudgetAllocator<bool>> terminal(states, false);
    // One mode is enough to show that a state is not terminal, so the visitor returns false
    // instead of asking for more. States from `expanded` on stay false.
    for (uint32_t n = 0; n < states && n < expanded; ++n)
        terminal[n] = explorer.EachMode(n, [](const FiredMode&) { return false; }) == 0;
    const StateIndex index(table);

    WriteLine("digraph states {");
    for (uint32_t n = 0; n < states; ++n) {
        size_t length = 0;
        const uint8_t* bytes = table.Get(n, length);
        std::vector<std::string> marking = StateLines(explorer, std::vector<uint8_t>(bytes, bytes + length));
        std::string label;
        // Starts at 1: the first of the marking's lines is not part of the label. The others are
        // joined by line breaks, with none before the first.
        for (size_t i = 1; i < marking.size(); ++i) {
            if (i > 1) label += "\n";
            label += marking[i];
        }
        std::string line = "  s" + std::to_string(n) + " [shape=box, label=\"";
        line += DotEscape(label);
        line += "\"";
        // State 0 needs both styles in one attribute, since a second style in the same DOT node
        // would replace the first.
        if (n == 0) line += n < expanded ? ", style=bold" : ", style=\"bold,dashed\"";
        else if (n >= expanded) line += ", style=dashed";
        if (terminal[n]) line += ", peripheries=2";
        line += "];";
        WriteLine(line);
    }
    std::string line;
    for (uint32_t n = 0; n < states; ++n) {
        explorer.EachMode(n, [&](const FiredMode& mode) {
            const uint32_t to = index.Find(mode);
            // The arc's end was never stored, so it has no node; in DOT, naming it would create a
            // bare one. Returning true goes on to the next mode.
            if (to == UINT32_MAX) return true;
            std::string label = mode.Line();
            // Drops the five characters of "Fire ", so "Fire T" is labelled "T". Two modes that
            // lead to the same state still give two arcs.
            if (label.rfind("Fire ", 0) == 0) label.erase(0, 5);
            line = "  s" + std::to_string(n) + " -> s" + std::to_string(to) + " [label=\"";
            line += DotEscape(label);
            line += n < expanded ? "\"];" : "\", style=dashed];";
            WriteLine(line);
            return true;
        });
    }
    WriteLine("}");
}
