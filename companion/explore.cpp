// explore: every state the net can reach, by breadth-first search over all
// modes of every enabled transition; or one random run over the same modes.
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <thread>

#include "explore/ctl_check.h"
#include "explore/product_search.h"
#include "explore/report.h"
#include "explore/search.h"
#include "companion/modes.h"
#include "net/output.h"
#include "property/buchi.h"
#include "property/properties.h"
#include "types/budget_allocator.h"

namespace {

struct Options {
    SearchOptions m_search;
    bool m_dot = false;
    bool m_time = true;
    bool m_walk = false;
    bool m_components = false;  // --graph: the component report
    uint64_t m_steps = 0;
    uint64_t m_seed = 1;
    bool m_printAutomaton = false;  // --ltl-automaton
    PropertyRequest m_properties;
    bool Asked() const { return m_properties.m_kind || !m_properties.m_file.empty() || m_properties.m_accept; }
};

bool Problem(const std::string& text) {
    return Fail("petrinet-inspect: " + text + " (petrinet-inspect --help lists the modes and options)");
}

// More threads than this only wait for each other.
constexpr uint64_t kMaxThreads = 1024;

// False after writing what is wrong.
bool TakeOptions(const ModeArgs& args, Options& options) {
    const unsigned cores = std::thread::hardware_concurrency();
    options.m_search.m_maxStates = args.Count("--max-states", options.m_search.m_maxStates);
    const uint64_t threads = args.Count("--threads", cores > 0 ? cores : 1);
    options.m_search.m_threads = static_cast<size_t>(std::min(threads, kMaxThreads));
    options.m_search.m_show = static_cast<size_t>(args.Count("--show", 1));
    options.m_search.m_compact = args.Has("--compact");
    if (args.Has("--max-seconds")) options.m_search.m_maxSeconds = args.Seconds("--max-seconds", 0);
    // Ctrl-C ends the search with its report, not the program.
    options.m_search.m_catchSignals = true;
    options.m_dot = args.Has("--dot");
    options.m_time = !args.Has("--no-time");
    options.m_walk = args.Has("--walk");
    options.m_steps = args.Count("--walk", 0);
    options.m_seed = args.Count("--seed", 1);
    int given = 0;
    for (const auto& [option, kind] : {std::pair{"--always", QuestionKind::Always}, {"--find", QuestionKind::Find},
                                       {"--bound", QuestionKind::Bound}, {"--ltl", QuestionKind::Ltl},
                                       {"--ctl", QuestionKind::Ctl}}) {
        if (!args.Has(option)) continue;
        ++given;
        options.m_properties.m_kind = kind;
        options.m_properties.m_text = args.Text(option);
    }
    if (args.Has("--properties")) {
        ++given;
        options.m_properties.m_file = args.Text("--properties");
        if (options.m_properties.m_file.empty()) return Problem("--properties: a file name expected");
    }
    if (args.Has("--accept")) options.m_properties.m_accept = args.Text("--accept");
    if (given > 1) return Problem("--always, --find, --bound, --ltl, --ctl and --properties: one at a time");
    options.m_printAutomaton = args.Has("--ltl-automaton");
    if (options.m_printAutomaton && options.m_properties.m_kind != QuestionKind::Ltl && !args.Has("--properties"))
        return Problem("--ltl-automaton goes with --ltl or --properties");
    if (options.m_search.m_maxStates == 0) return Problem("--max-states 0: at least 1 expected");
    if (threads == 0 || threads > kMaxThreads) return Problem("--threads: from 1 to 1024 expected");
    if (args.Has("--seed") && !options.m_walk) return Problem("--seed goes with --walk");
    if (options.m_walk && (options.m_dot || options.m_search.m_compact || args.Has("--max-seconds")))
        return Problem("--walk goes with neither --dot, --compact nor --max-seconds");
    if (options.m_dot && options.m_search.m_compact) return Problem("--dot needs the states, not --compact");
    options.m_search.m_keepGraph = args.Has("--graph");
    options.m_components = options.m_search.m_keepGraph;
    if (args.Has("--ctl") && options.m_search.m_compact) return Problem("--ctl needs the states, not --compact");
    if (options.m_search.m_keepGraph) {
        if (options.m_search.m_compact) return Problem("--graph needs the states, not --compact");
        if (options.m_walk || options.m_dot) return Problem("--graph goes with neither --walk nor --dot");
        // The components need every state, whatever is answered before.
        options.m_search.m_complete = true;
    }
    if (options.Asked() && (options.m_walk || options.m_dot))
        return Problem(std::string(options.m_walk ? "--walk" : "--dot") +
                       " goes with none of --always, --find, --bound, --ltl, --ctl, --properties and --accept");
    return true;
}

// A branching-time property is checked on the whole graph: the search
// keeps its arcs and goes to the end. False after the complaint.
bool KeepGraphForCtl(const StateQuestions& questions, SearchOptions& search) {
    for (size_t q = 0; q < questions.Size(); ++q) {
        if (questions.Kind(q) != QuestionKind::Ctl) continue;
        if (search.m_compact) return Problem("a ctl property needs the states, not --compact");
        search.m_keepGraph = true;
        search.m_complete = true;
    }
    return true;
}

// The loading messages, held until the search says whether a picture
// follows; as many as the net file makes, so charged to the budget.
struct HeldLines {
    std::vector<char, BudgetAllocator<char>> m_text;
    std::vector<size_t, BudgetAllocator<size_t>> m_ends;
    template <typename Write>
    void ForEach(Write write) const {
        size_t start = 0;
        for (size_t end : m_ends) {
            write(std::string_view(m_text.data() + start, end - start));
            start = end;
        }
    }
};
HeldLines g_held;
void Hold(std::string_view text) {
    g_held.m_text.insert(g_held.m_text.end(), text.begin(), text.end());
    g_held.m_ends.push_back(g_held.m_text.size());
}

// A message as a DOT line comment: it must stay on its line.
std::string Comment(std::string_view text) {
    std::string comment = "// ";
    for (char c : text) comment += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    return comment;
}

int RunDotGraph(const std::string& path, Options& options) {
    g_held = {};
    g_lineSink = Hold;
    const bool ready = LoadAndAssemble(path);
    g_lineSink = nullptr;
    const auto plain = [](std::string_view line) { WriteLine(line); };
    if (!ready) {
        g_held.ForEach(plain);
        return 1;
    }
    SearchOptions search = options.m_search;
    const bool userLimit = search.m_maxStates <= kMaxDotStates;
    if (!userLimit) search.m_maxStates = kMaxDotStates + 1;
    search.m_keepArcs = true;
    search.m_threads = 1;
    search.m_show = 0;
    Explorer explorer;
    const SearchResult result = explorer.Search(search);
    if (result.m_states > kMaxDotStates) {
        // No picture follows: the messages go out as the other modes write them.
        g_held.ForEach(plain);
        WriteLine("explore: the graph has more than " + std::to_string(kMaxDotStates) +
                  " states, too many to draw (--dot)");
        return 3;
    }
    g_held.ForEach([](std::string_view line) { WriteLine(Comment(line)); });
    g_held = {};
    if (result.m_stop != SearchStop::None) WriteLine("// the search stopped early: the graph is not complete");
    // A picture of a few thousand states has millions of arcs at most: one
    // system call a line would be most of its time.
    g_flushEachLine = false;
    WriteGraph(explorer, result.m_expanded);
    FlushLines();
    g_flushEachLine = true;
    return result.m_stop == SearchStop::None ? 0 : 3;
}

}  // namespace

int RunExplore(const ModeArgs& args) {
    Options options;
    if (!TakeOptions(args, options)) return 2;
    if (options.m_dot) return RunDotGraph(args.path, options);
    if (!LoadAndAssemble(args.path)) return 1;
    // A bad property stops before anything is explored.
    std::unique_ptr<StateQuestions> questions;
    if (options.Asked()) {
        questions = ReadQuestions(options.m_properties);
        if (questions == nullptr) return 2;
        if (!KeepGraphForCtl(*questions, options.m_search)) return 2;
    }
    if (options.m_printAutomaton) {
        for (size_t q = 0; q < questions->Size(); ++q) {
            if (questions->Kind(q) != QuestionKind::Ltl) continue;
            if (!questions->Name(q).empty()) WriteLine("Property " + questions->Name(q) + ":");
            for (const std::string& line : AutomatonLines(*questions->Automaton(q))) WriteLine(line);
        }
        return 0;
    }
    Explorer explorer;
    // A walk that ends before a terminal marking was stopped by its limit.
    if (options.m_walk) return explorer.Walk(options.m_steps, options.m_seed, true) ? 0 : 3;
    // The temporal properties first, each by a product search of its own;
    // their lines go out in their places among the others'.
    ProductOptions product;
    product.m_maxStates = options.m_search.m_maxStates;
    product.m_compact = options.m_search.m_compact;
    product.m_maxSeconds = options.m_search.m_maxSeconds;
    product.m_catchSignals = true;
    std::vector<ProductResult> temporal(questions != nullptr ? questions->Size() : 0);
    // The breadth-first search runs for the other properties, for --accept
    // and for the graph's report.
    bool others = questions == nullptr || questions->HasAccept() || options.m_search.m_keepGraph;
    int status = 0;
    if (questions != nullptr) {
        const std::unique_ptr<QuestionAsker> asker = questions->MakeAsker();
        for (size_t q = 0; q < questions->Size(); ++q) {
            if (questions->Kind(q) != QuestionKind::Ltl) {
                others = true;
                continue;
            }
            temporal[q] = SearchProduct(explorer, *questions->Automaton(q), *asker, q, product);
            status = temporal[q].m_violated ? 4 : temporal[q].m_stop != ProductStop::None ? std::max(status, 3) : status;
        }
    }
    const auto writeTemporal = [&](size_t q, const std::string& label) {
        WriteProductAnswer(explorer, label, temporal[q], product);
    };
    if (!others) {
        // Only temporal properties: no breadth-first search, only their lines.
        double seconds = 0;
        for (size_t q = 0; q < questions->Size(); ++q) {
            writeTemporal(q, questions->Name(q).empty() ? "Property: " : "Property " + questions->Name(q) + ": ");
            seconds += temporal[q].m_seconds;
        }
        if (options.m_time) {
            char text[64];
            std::snprintf(text, sizeof text, "Time: %.3f s", seconds);
            WriteLine(text);
        }
        return status;
    }
    options.m_search.m_questions = questions.get();
    options.m_search.m_progress = isatty(STDERR_FILENO) == 1;
    SearchResult result = explorer.Search(options.m_search);
    ReportOptions report;
    report.m_maxStates = options.m_search.m_maxStates;
    report.m_compact = options.m_search.m_compact;
    report.m_time = options.m_time;
    report.m_maxSeconds = options.m_search.m_maxSeconds;
    report.m_questions = questions.get();
    report.m_temporal = writeTemporal;
    report.m_components = options.m_components;
    if (questions != nullptr) CheckCtlQuestions(explorer, result, *questions);
    WriteReport(explorer, result, report);
    const int searched = SearchStatus(result, questions.get());
    return searched == 4 || status == 4 ? 4 : std::max(searched, status);
}
