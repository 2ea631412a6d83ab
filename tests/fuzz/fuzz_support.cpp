#include "tests/fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "net/output.h"
#include "tests/random/net_generator.h"
#include "types/memory_budget.h"

namespace {

// Enough for any net a fuzzer writes in a few kilobytes to show what it
// does; past it a net that grows ends with "out of memory" quickly, well
// inside the fuzzer's own limit on a process (with the sanitizers' overhead).
constexpr size_t kFuzzMemoryBudget = size_t{64} << 20;

std::string g_netPath;
size_t g_lines = 0;
size_t g_maxLines = 0;

void Swallow(std::string_view) {
    if (++g_lines > g_maxLines) throw StopRun{};
}

}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

void InitFuzzing() {
    // The marking report reads a line from standard input: never wait.
    if (std::freopen("/dev/null", "r", stdin) == nullptr) std::abort();
    // Modes that print past the sink (a DOT picture) must not flood the log.
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) std::abort();
    close(null);
    SetMemoryBudget(kFuzzMemoryBudget);
    char dir[] = "/tmp/petri-fuzz.XXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    g_netPath = std::string(dir) + "/petrinet1.txt";
}

const std::string& WriteNetFile(const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(g_netPath.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
    return g_netPath;
}

void StartRun(size_t maxLines) {
    g_lines = 0;
    g_maxLines = maxLines;
    g_lineSink = Swallow;
}

size_t MutateNet(uint8_t* data, size_t size, size_t maxSize, unsigned int seed, size_t keep) {
    if (maxSize <= keep) return LLVMFuzzerMutate(data, size, maxSize);
    if (size < keep) {
        std::memset(data + size, 0, keep - size);
        size = keep;
    }
    // The kept bytes change too, though seldom: they pick what is run.
    if (keep > 0 && seed % 16 == 1) {
        data[(seed >> 4) % keep] = static_cast<uint8_t>(seed >> 8);
        return size;
    }
    // One mutation in 32 starts afresh from a generated net.
    if (seed % 32 == 0) {
        RandomNetOptions options;
        options.m_finite = seed & 0x100;
        options.m_scalar = seed & 0x200;
        options.m_records = !(seed & 0x400);
        options.m_hostile = (seed & 0x800) ? 40 : 5;
        const std::string net = RandomNet(seed >> 5, options);
        const size_t length = std::min(net.size(), maxSize - keep);
        std::memcpy(data + keep, net.data(), length);
        return keep + length;
    }
    return keep + LLVMFuzzerMutate(data + keep, size - keep, maxSize - keep);
}
