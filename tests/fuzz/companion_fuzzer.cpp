// The first byte picks a mode of petrinet-inspect and its options, the rest
// is the net file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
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

// Values at the edges of the explorer's forms of a place of one-word tokens:
// one group and two, the mask's last value and the first past it, and the
// end of the writer's two-to-five-group case.
constexpr uint32_t kFormEdges[] = {0, 7, 8, 29, 30, 31, 32767, 32768};
// The most tokens one mutation adds to a place: a thousand equal ones are a
// few bytes as a mask and hundreds in the difference form, and a search of
// 300 states of them stays well inside the time bound.
constexpr size_t kMaxGrownTokens = 1000;

// Appends to the initial tokens of an int place of the net: many equal
// values, or a few around an edge. Returns the new size, or 0 when the net
// has no such place or no room.
size_t GrowMarking(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    std::string net(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t section = net.find("place\n");
    if (section == std::string::npos) return 0;
    const size_t end = std::min(net.find("\ntransition", section), net.size());
    std::vector<size_t> lines;  // the ends of the int places' lines
    for (size_t at = net.find('\n', section); at < end; at = net.find('\n', at + 1)) {
        const size_t next = std::min(net.find('\n', at + 1), net.size());
        const std::string line = net.substr(at + 1, next - at - 1);
        const size_t space = line.find(' ');
        if (space != std::string::npos && line.compare(space, 5, " int ") == 0) lines.push_back(next);
        if (space != std::string::npos && line.size() == space + 4 && line.compare(space, 4, " int") == 0)
            lines.push_back(next);
    }
    if (lines.empty()) return 0;
    const size_t line = lines[(seed >> 4) % lines.size()];
    const uint32_t edge = kFormEdges[(seed >> 8) % std::size(kFormEdges)];
    const bool equal = (seed >> 11) & 1;
    const size_t count = equal ? 1 + (seed >> 12) % kMaxGrownTokens : 1 + (seed >> 12) % 8;
    const bool empty = net.compare(line - 4, 4, " int") == 0;
    std::string tokens;
    for (size_t i = 0; i < count; ++i) {
        tokens += i == 0 && empty ? " " : ", ";
        tokens += std::to_string(equal ? edge : edge + i - std::min<uint32_t>(edge, 3));
    }
    net.insert(line, tokens);
    if (net.size() + 1 > maxSize) return 0;
    std::memcpy(data + 1, net.data(), net.size());
    return net.size() + 1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitFuzzing();
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    // One mutation in 16 grows a marking, beyond what the generated nets
    // and the byte mutations make.
    if (seed % 16 == 3 && size > 1)
        if (const size_t grown = GrowMarking(data, size, maxSize, seed)) return grown;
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
