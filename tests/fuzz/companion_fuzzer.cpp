// The first byte picks a mode of petrinet-inspect and its options, the rest
// is the net file.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "companion/modes.h"
#include "net/net.h"
#include "net/transition.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Past this many lines a mode has shown what it does with the net. Modes
// that simulate get limits of their own as well: a net that grows makes each
// firing dearer, so a bound on lines alone still lets a run take minutes.
constexpr size_t kMaxLines = 20000;

// Every mode, those that simulate with limits that keep them short, and a
// few option lists the parser must refuse.
const std::vector<std::vector<const char*>> kCommands = {
    {"listing"},
    {"dot"},
    {"trace", "--max-rounds", "200", "--max-firings", "1000"},
    {"trace", "--max-firings", "500"},
    {"trace", "--max-rounds", "30", "--max-firings", "2000"},
    {"check"},
    {"check", "--strict"},
    {"run", "--max-rounds", "30", "--max-firings", "2000"},
    {"run", "--max-rounds=5", "--max-firings=0"},
    {"trace", "--max-rounds"},
    {"run", "--max-firings", "-1"},
    {"listing", "--bogus"},
    {"run", "--max-rounds", "100", "--max-firings", "2000"},
    // A search fires every mode of every state: a net whose states have
    // hundreds of modes makes a few thousand states take seconds here.
    {"explore", "--max-states", "300", "--threads", "1", "--no-time"},
    {"explore", "--max-states", "300", "--threads", "2", "--no-time", "--show", "3"},
    {"explore", "--max-states", "300", "--threads", "1", "--dot"},
    {"explore", "--max-states", "300", "--threads", "1", "--compact", "--no-time"},
    {"explore", "--walk", "300", "--seed", "7", "--no-time"},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitFuzzing();
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    return MutateNet(data, size, maxSize, seed, 1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::vector<const char*>& command = kCommands[data[0] % kCommands.size()];
    const std::string& path = WriteNetFile(data + 1, size - 1);
    std::vector<const char*> argv = {"petrinet-inspect"};
    argv.insert(argv.end(), command.begin(), command.end());
    argv.push_back(path.c_str());
    StartRun(kMaxLines);
    try {
        RunInspector(static_cast<int>(argv.size()), argv.data());
    } catch (const StopRun&) {
    } catch (const std::bad_alloc&) {
    }
    // A mode stopped half-way leaves its hooks set.
    g_onFire = nullptr;
    ResetNet();
    return 0;
}
