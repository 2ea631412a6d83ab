// run: the simulation as petrinet runs it, without waiting for input, and
// with limits for nets that do not stop by themselves.
#include "companion/modes.h"
#include "net/net.h"
#include "net/output.h"

int RunRun(const ModeArgs& args) {
    if (!LoadAndAssemble(args.path)) return 1;
    WriteLine("State simulation...");
    WriteMarking();
    const RunLimits limits = LimitsOf(args);
    const RunStats stats = SimulateWithin(limits);
    WriteLine(StopLine(stats, limits));
    WriteMarking();
    return LimitExitStatus(stats);
}
