// Bytes as a net file, through the whole simulator: load, assemble, the
// initial marking, a bounded number of rounds, the final marking.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <new>

#include "net/net.h"
#include "net/output.h"
#include "net/place.h"
#include "net/transition.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Rounds and lines past which a run shows nothing new; small, so that an
// endless net costs milliseconds.
constexpr int64_t kMaxRounds = 50;
constexpr size_t kMaxLines = 20000;
// A net that grows fires more each round; this keeps it to milliseconds too.
constexpr int64_t kMaxFirings = 20000;

int64_t g_firings = 0;

// A marking this big makes a round of match steps slow (each firing scans
// the place) without reaching code that a smaller one does not.
constexpr size_t kMaxTokens = 2000;

// A guard that fails for most pairs of tokens makes every firing search a
// large part of the pairs again, so within the limits above a run can take
// many seconds without reaching new code. It stops after this long.
constexpr std::chrono::milliseconds kMaxTime{1000};

std::chrono::steady_clock::time_point g_started;

void StopAfterMaxTime() {
    if (std::chrono::steady_clock::now() - g_started > kMaxTime) throw StopRun{};
}

void StopAfterMaxRounds(int64_t round) {
    if (round + 1 >= kMaxRounds) throw StopRun{};
    StopAfterMaxTime();
    size_t tokens = 0;
    for (const Place* place : g_places) tokens += place->Tokens().size();
    if (tokens > kMaxTokens) throw StopRun{};
}

void StopAfterMaxFirings(const Transition&, size_t) {
    if (++g_firings > kMaxFirings) throw StopRun{};
    StopAfterMaxTime();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitFuzzing();
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    return MutateNet(data, size, maxSize, seed, 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = WriteNetFile(data, size);
    StartRun(kMaxLines);
    try {
        if (LoadNet(path.c_str())) {
            if (AssembleNet()) {
                WriteLine("Parse Petri-Net done");
                PrintMarking();
                g_firings = 0;
                g_started = std::chrono::steady_clock::now();
                g_onFire = StopAfterMaxFirings;
                try {
                    Simulate(StopAfterMaxRounds);
                } catch (const StopRun&) {
                }
                g_onFire = nullptr;
                WriteLine("Simulation stop");
                PrintMarking();
            }
        }
    } catch (const StopRun&) {
    } catch (const std::bad_alloc&) {
        // The budget's end of a growing net, as the simulator reports it.
    }
    g_onFire = nullptr;
    ResetNet();
    return 0;
}
