// petrinet-explore-mpi: the explorer's breadth-first search shared out among
// the ranks of an MPI job (mpirun -np P petrinet-explore-mpi [options] [NET]),
// each owning the states its hash gives it; rank 0 writes the report.
#include <mpi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "distributed/answers.h"
#include "distributed/gather.h"
#include "distributed/partition.h"
#include "distributed/sent_filter.h"
#include "explore/report.h"
#include "explore/search.h"
#include "net/net.h"
#include "net/output.h"
#include "net/stop.h"
#include "property/properties.h"
#include "types/memory_budget.h"

namespace {

// More workers a rank than this only wait for each other (as the explorer's).
constexpr uint64_t kMaxThreads = 1024;

struct Options {
    SearchOptions m_search;
    bool m_time = true;
    std::string m_path = "petrinet1.txt";
    PropertyRequest m_properties;
    AheadLimits m_ahead;  // lowered by the tests' hidden options, so that small nets reach them
    size_t m_sentFilter = SentFilter::kBytes;  // 0 (a hidden option): every successor is sent
    bool Asked() const { return m_properties.m_kind || !m_properties.m_file.empty() || m_properties.m_accept; }
};

// The temporal properties need a search of their own (the product with an
// automaton) or the whole graph kept on one machine.
constexpr const char* kTemporalOnly = " properties are checked by petrinet-inspect explore only";

bool Problem(const std::string& text) {
    return Fail("petrinet-explore-mpi: " + text + " (petrinet-explore-mpi --help lists the options)");
}

void WriteUsage() {
    WriteLine("usage: mpirun -np P petrinet-explore-mpi [OPTION...] [NET-FILE]");
    WriteLine("Explores every state NET-FILE (petrinet1.txt when none is given) can reach, as");
    WriteLine("petrinet-inspect explore does, its states shared out among the P ranks;");
    WriteLine("rank 0 writes the report.");
    WriteLine("  --max-states N  stop after the level that passes N states (default 10000000)");
    WriteLine("  --show N        print up to N terminal states, each with a shortest path (default 1)");
    WriteLine("  --compact       keep a 64-bit hash of each expanded state, not the state");
    WriteLine("  --threads T     workers on each rank (default 1)");
    WriteLine("  --no-time       leave out the lines that differ from run to run");
    WriteLine("  --always PROP   check that PROP holds in every reachable marking");
    WriteLine("  --find PROP     look for a reachable marking where PROP holds");
    WriteLine("  --bound EXPR    the least and the most value of EXPR over the markings");
    WriteLine("  --properties FILE  check the always, find and bound properties of FILE");
    WriteLine("  --accept PROP   a terminal marking where PROP holds is a proper end, not a deadlock");
    WriteLine("Exit status: 0 complete, or every property holds or was found; 1 the net did not");
    WriteLine("load; 2 bad usage; 3 stopped (state limit, memory budget, a place's token limit)");
    WriteLine("before the end or before every property was answered, or out of memory;");
    WriteLine("4 a property is violated or not found.");
}

bool Count(const std::string& text, uint64_t& value) {
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoull(text);
    return true;
}

// 0 to go on, else the exit status (after the usage or the problem's line).
int TakeOptions(int argc, char** argv, Options& options) {
    bool named = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            WriteUsage();
            return -1;
        }
        if (arg == "--compact") options.m_search.m_compact = true;
        else if (arg == "--no-time") options.m_time = false;
        else if (arg == "--always" || arg == "--find" || arg == "--bound" || arg == "--properties" ||
                 arg == "--accept") {
            if (i + 1 == argc) return Problem(arg + ": " + (arg == "--properties" ? "a file name" : "a text") + " expected") ? 0 : 2;
            const std::string text = argv[++i];
            if (arg == "--accept") {
                options.m_properties.m_accept = text;
                continue;
            }
            if (options.m_properties.m_kind || !options.m_properties.m_file.empty())
                return Problem("--always, --find, --bound and --properties: one at a time") ? 0 : 2;
            if (arg == "--properties") {
                if (text.empty()) return Problem("--properties: a file name expected") ? 0 : 2;
                options.m_properties.m_file = text;
            } else {
                options.m_properties.m_kind = arg == "--always" ? QuestionKind::Always
                                              : arg == "--find" ? QuestionKind::Find
                                                                : QuestionKind::Bound;
                options.m_properties.m_text = text;
            }
        }
        else if (arg == "--look-ahead-levels" || arg == "--look-ahead-states") {
            uint64_t value = 0;
            if (i + 1 == argc || !Count(argv[i + 1], value) || value > UINT32_MAX)
                return Problem(arg + ": a number expected") ? 0 : 2;
            ++i;
            if (arg == "--look-ahead-levels") options.m_ahead.m_levels = static_cast<uint32_t>(value);
            else options.m_ahead.m_states = value;
        } else if (arg == "--sent-filter-bytes") {
            uint64_t value = 0;
            if (i + 1 == argc || !Count(argv[i + 1], value) || value > SIZE_MAX)
                return Problem(arg + ": a number expected") ? 0 : 2;
            ++i;
            options.m_sentFilter = static_cast<size_t>(value);
        } else if (arg == "--max-states" || arg == "--show" || arg == "--threads") {
            uint64_t value = 0;
            if (i + 1 == argc || !Count(argv[i + 1], value)) return Problem(arg + ": a number expected") ? 0 : 2;
            ++i;
            if (arg == "--max-states") {
                if (value == 0) return Problem("--max-states 0: at least 1 expected") ? 0 : 2;
                options.m_search.m_maxStates = value;
            } else if (arg == "--show") {
                options.m_search.m_show = static_cast<size_t>(value);
            } else {
                if (value == 0 || value > kMaxThreads) return Problem("--threads: from 1 to 1024 expected") ? 0 : 2;
                options.m_search.m_threads = static_cast<size_t>(value);
            }
        } else if (arg == "--ltl" || arg == "--ctl") {
            return Fail("petrinet-explore-mpi: " + arg + ": " + arg.substr(2) + kTemporalOnly) ? 0 : 2;
        } else if (!arg.empty() && arg[0] == '-') {
            return Problem("unknown option " + arg) ? 0 : 2;
        } else if (named) {
            return Problem("one net file expected") ? 0 : 2;
        } else {
            options.m_path = arg;
            named = true;
        }
    }
    return 0;
}

void Discard(std::string_view) {}

std::string Fixed(double value, int digits = 1) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// The figures the timed report adds, of every rank, brought to rank 0: the
// bytes sent, and each rank's own bytes a state (its table's and its
// parents' ranks), most bytes of batches, states and time waiting at the
// levels' ends, the least and the most of them.
struct RankFigures {
    uint64_t m_sent = 0;
    double m_leastPerState = 0;
    double m_mostPerState = 0;
    uint64_t m_mostBatchBytes = 0;
    uint64_t m_leastStates = 0;
    uint64_t m_mostStates = 0;
    double m_leastWait = 0;
    double m_mostWait = 0;
};

RankFigures ReduceFigures(MPI_Comm comm, const RankPartner& partner, uint64_t states, size_t tableBytes) {
    RankFigures figures;
    figures.m_sent = partner.BytesSent();
    const double perState =
        states > 0 ? static_cast<double>(tableBytes + partner.ParentBytes()) / static_cast<double>(states) : 0.0;
    figures.m_leastPerState = perState;
    figures.m_mostPerState = perState;
    figures.m_mostBatchBytes = partner.PeakBatchBytes();
    figures.m_leastStates = states;
    figures.m_mostStates = states;
    figures.m_leastWait = partner.WaitSeconds();
    figures.m_mostWait = partner.WaitSeconds();
    const bool root = partner.Rank() == 0;
    auto reduce = [&](void* value, MPI_Datatype type, MPI_Op op) {
        if (root) MPI_Reduce(MPI_IN_PLACE, value, 1, type, op, 0, comm);
        else MPI_Reduce(value, nullptr, 1, type, op, 0, comm);
    };
    reduce(&figures.m_sent, MPI_UINT64_T, MPI_SUM);
    reduce(&figures.m_leastPerState, MPI_DOUBLE, MPI_MIN);
    reduce(&figures.m_mostPerState, MPI_DOUBLE, MPI_MAX);
    reduce(&figures.m_mostBatchBytes, MPI_UINT64_T, MPI_MAX);
    reduce(&figures.m_leastStates, MPI_UINT64_T, MPI_MIN);
    reduce(&figures.m_mostStates, MPI_UINT64_T, MPI_MAX);
    reduce(&figures.m_leastWait, MPI_DOUBLE, MPI_MIN);
    reduce(&figures.m_mostWait, MPI_DOUBLE, MPI_MAX);
    return figures;
}

// False after the line that refuses a temporal property.
bool AllAsked(const StateQuestions& questions) {
    for (size_t q = 0; q < questions.Size(); ++q) {
        const QuestionKind kind = questions.Kind(q);
        if (kind != QuestionKind::Ltl && kind != QuestionKind::Ctl) continue;
        return Fail("petrinet-explore-mpi: property " + questions.Name(q) + ": " +
                    (kind == QuestionKind::Ltl ? "ltl" : "ctl") + kTemporalOnly);
    }
    return true;
}

int Run(int argc, char** argv, int threadSupport) {
    int rank = 0, ranks = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    // Every rank reads the net and searches; only rank 0 writes.
    if (rank != 0) g_lineSink = Discard;
    if (ranks > kMostRanks) {
        Problem("at most " + std::to_string(kMostRanks) + " ranks");
        return 2;
    }
    Options options;
    options.m_search.m_threads = 1;
    const int given = TakeOptions(argc, argv, options);
    if (given != 0) return given < 0 ? 0 : given;
    if (!LoadNet(options.m_path.c_str())) return 1;
    if (!AssembleNet()) {
        WriteLine("Parse Petri-Net fail");
        return 1;
    }
    WriteLine("Parse Petri-Net done");
    // A bad property stops before anything is explored.
    std::unique_ptr<StateQuestions> questions;
    if (options.Asked()) {
        options.m_properties.m_program = "petrinet-explore-mpi";
        questions = ReadQuestions(options.m_properties);
        if (questions == nullptr || !AllAsked(*questions)) return 2;
        options.m_search.m_questions = questions.get();
    }

    // The ranks on one machine share its memory: each takes its part of
    // the budget that one process would have.
    MPI_Comm machine;
    MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, rank, MPI_INFO_NULL, &machine);
    int sharing = 1;
    MPI_Comm_size(machine, &sharing);
    MPI_Comm_free(&machine);
    SetMemoryBudget(MemoryBudget() / static_cast<size_t>(sharing));

    // The level's end is met on whichever worker's thread arrives last.
    if (threadSupport < MPI_THREAD_SERIALIZED) options.m_search.m_threads = 1;
    Explorer explorer;
    RankPartner partner(MPI_COMM_WORLD, options.m_search.m_threads, options.m_search.m_maxStates,
                        threadSupport >= MPI_THREAD_MULTIPLE);
    options.m_search.m_partner = &partner;
    partner.SetSentFilter(options.m_sentFilter);
    // The properties' witnesses and the compact table's paths are met a
    // level at a time only.
    LevelLookahead ahead(MPI_COMM_WORLD, options.m_ahead);
    if (questions == nullptr && !options.m_search.m_compact) partner.SetLookahead(&ahead);
    SearchResult result = explorer.Search(options.m_search);
    // This rank's own, before the reduction sums them.
    const uint64_t localStates = result.m_states;
    const size_t localBytes = result.m_storedBytes;
    std::vector<uint64_t> owners;
    ReduceResult(MPI_COMM_WORLD, result, options.m_search.m_show, owners);
    if (questions != nullptr) ReduceAnswers(MPI_COMM_WORLD, *questions, result.m_answers, owners);
    int status = 0;
    if (rank == 0) {
        {
            // Its end lets the others go on to the figures below.
            PathAsker asker(MPI_COMM_WORLD, explorer, partner);
            ReportOptions report;
            report.m_maxStates = options.m_search.m_maxStates;
            report.m_compact = options.m_search.m_compact;
            report.m_time = options.m_time;
            report.m_questions = questions.get();
            report.m_paths = [&](uint32_t number, const std::function<void(const std::string&)>& line) {
                asker.Write(owners[number], line);
            };
            WriteReport(explorer, result, report);
        }
        if (options.m_time) {
            const double states = static_cast<double>(std::max<uint64_t>(result.m_states, 1));
            const RankFigures figures = ReduceFigures(MPI_COMM_WORLD, partner, localStates, localBytes);
            WriteLine("Bytes sent per state: " + Fixed(static_cast<double>(figures.m_sent) / states));
            WriteLine("Levels looked ahead: " + std::to_string(ahead.Levels()) + " in " + std::to_string(ahead.Rounds()) +
                      (ahead.Rounds() == 1 ? " round" : " rounds"));
            WriteLine("Bytes per state on each rank: " + Fixed(figures.m_leastPerState) + " to " +
                      Fixed(figures.m_mostPerState) + " (the table's and the parents' ranks), and at most " +
                      Fixed(static_cast<double>(figures.m_mostBatchBytes) / 1024.0) + " KiB of batches");
            WriteLine("States on each rank: " + std::to_string(figures.m_leastStates) + " to " +
                      std::to_string(figures.m_mostStates) + ", waiting at the levels' ends " +
                      Fixed(figures.m_leastWait, 3) + " to " + Fixed(figures.m_mostWait, 3) + " s");
        }
        status = SearchStatus(result, questions.get());
    } else {
        ServePaths(MPI_COMM_WORLD, explorer, partner);
        if (options.m_time) ReduceFigures(MPI_COMM_WORLD, partner, localStates, localBytes);
    }
    MPI_Bcast(&status, 1, MPI_INT, 0, MPI_COMM_WORLD);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    int threadSupport = MPI_THREAD_SINGLE;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_MULTIPLE, &threadSupport);
    bool finished = false;
    const int status = RunStoppable("petrinet-explore-mpi", StopStatus{3, 1}, [&] {
        const int done = Run(argc, argv, threadSupport);
        finished = true;
        return done;
    });
    // Out of memory or a write error past the search: the other ranks may
    // be waiting for this one, so the job ends here.
    if (!finished) MPI_Abort(MPI_COMM_WORLD, status);
    MPI_Finalize();
    return status;
}
