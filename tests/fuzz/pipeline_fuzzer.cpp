// Bytes as a net file, through the whole simulator: load, assemble, the
// initial marking, a bounded number of rounds, the final marking.
#include <cstddef>
#include <cstdint>
#include <new>

#include "net/net.h"
#include "net/output.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Rounds and lines past which a run shows nothing new; small, so that an
// endless net costs milliseconds.
constexpr int64_t kMaxRounds = 50;
constexpr size_t kMaxLines = 20000;

void StopAfterMaxRounds(int64_t round) {
    if (round + 1 >= kMaxRounds) throw StopRun{};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = WriteNetFile(data, size);
    StartRun(kMaxLines);
    try {
        if (LoadNet(path.c_str())) {
            if (AssembleNet()) {
                WriteLine("Parse Petri-Net done");
                PrintMarking();
                try {
                    Simulate(StopAfterMaxRounds);
                } catch (const StopRun&) {
                }
                WriteLine("Simulation stop");
                PrintMarking();
            }
        }
    } catch (const StopRun&) {
    } catch (const std::bad_alloc&) {
        // The budget's end of a growing net, as the simulator reports it.
    }
    ResetNet();
    return 0;
}
