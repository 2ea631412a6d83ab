// trace: the simulation with a line for every firing and the marking after
// every round that fired, then a summary of what fired.
#include "companion/modes.h"
#include "net/net.h"
#include "net/output.h"

namespace {

// The names FiringLine needs. They are kept here because the observer is a plain function given
// only the transition and the alternative; RunTrace fills them before the simulation starts.
std::vector<std::string> g_traceNames;

void TraceFiring(const Transition& transition, size_t alternative) {
    WriteLine(FiringLine(transition, alternative, g_traceNames));
}

void TraceRound(int64_t) { WriteMarking(); }

// Needs one entry in `perTransition` for each of g_transitions, and the marking still as the run
// left it, since MarkingIsDead looks at the current one.
void WriteSummary(const RunStats& stats, const RunLimits& limits) {
    WriteLine("Summary");
    std::string fired = "Firings: " + std::to_string(stats.firings);
    std::string never;
    for (size_t t = 0; t < g_transitions.size(); ++t) {
        // The first transition opens the bracket, giving for example "Firings: 3 (A 2, B 1)"; a
        // net without transitions gets no brackets at all.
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
    const Deadness deadness = stats.reason == StopReason::Dead ? Deadness::Dead : MarkingIsDead(limits);
    // A limit can stop a run just after its last possible firing, so a stopped run may still be
    // reported as dead here.
    switch (deadness) {
    case Deadness::Dead: WriteLine("Final marking: dead (no transition can fire)"); break;
    case Deadness::NotDead: WriteLine("Final marking: not dead"); break;
    case Deadness::Unknown:
        WriteLine("Final marking: not known (the search for a firing outlasted --max-seconds)");
        break;
    }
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
    WriteSummary(stats, limits);
    // The status follows the reason for stopping, not the deadness in the summary: a run stopped
    // by a limit returns 3 even when its final marking is dead.
    return LimitExitStatus(stats);
}
