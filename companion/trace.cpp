// trace: the simulation with a line for every firing and the marking after
// every round that fired, then a summary of what fired.
#include "companion/modes.h"
#include "net/net.h"
#include "net/output.h"

namespace {

std::vector<std::string> g_traceNames;

void TraceFiring(const Transition& transition, size_t alternative) {
    WriteLine(FiringLine(transition, alternative, g_traceNames));
}

void TraceRound(int64_t) { WriteMarking(); }

void WriteSummary(const RunStats& stats) {
    WriteLine("Summary");
    std::string fired = "Firings: " + std::to_string(stats.firings);
    std::string never;
    for (size_t t = 0; t < g_transitions.size(); ++t) {
        fired += (t == 0 ? " (" : ", ") + g_transitions[t]->GetName() + " " +
                 std::to_string(stats.perTransition[t]);
        if (stats.perTransition[t] == 0) never += (never.empty() ? "" : ", ") + g_transitions[t]->GetName();
    }
    if (!g_transitions.empty()) fired += ")";
    WriteLine(fired);
    WriteLine("Never fired: " + (never.empty() ? std::string("none") : never));
    WriteLine("Last firing: " + (stats.lastFiringRound < 0 ? std::string("none")
                                                            : "round " + std::to_string(stats.lastFiringRound)));
    // A run that ended by itself ended on a dead marking; after a limit, ask.
    const bool dead = stats.reason == StopReason::Dead || MarkingIsDead();
    WriteLine(std::string("Final marking: ") + (dead ? "dead (no transition can fire)" : "not dead"));
}

}  // namespace

int RunTrace(const ModeArgs& args) {
    if (!LoadAndAssemble(args.path)) return 1;
    WriteLine("State simulation...");
    WriteMarking();
    g_traceNames = VariableNames();
    const RunLimits limits = LimitsOf(args);
    const RunStats stats = SimulateWithin(limits, TraceFiring, TraceRound);
    WriteLine(StopLine(stats, limits));
    WriteMarking();
    WriteSummary(stats);
    return LimitExitStatus(stats);
}
