// trace: the simulation with a line for every firing and the marking after
// every round that fired.
#include "inspect/inspect.h"
#include "net/net.h"
#include "net/output.h"

namespace {

std::vector<std::string> g_traceNames;

void TraceFiring(const Transition& transition, size_t alternative) {
    WriteLine(FiringLine(transition, alternative, g_traceNames));
}

void TraceRound(int64_t) { WriteMarking(); }

}  // namespace

int RunTrace(const ModeArgs& args) {
    if (!LoadAndAssemble(args.path)) return 1;
    WriteLine("State simulation...");
    WriteMarking();
    g_traceNames = VariableNames();
    g_onFire = TraceFiring;
    Simulate(TraceRound);
    g_onFire = nullptr;
    WriteLine("Simulation stop");
    WriteMarking();
    return 0;
}
