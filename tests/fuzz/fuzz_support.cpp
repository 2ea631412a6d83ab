#include "tests/fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "net/output.h"
#include "types/memory_budget.h"

namespace {

// Enough for any net a fuzzer writes in a few kilobytes to show what it
// does; past it a doubling net ends with "out of memory" quickly.
constexpr size_t kFuzzMemoryBudget = size_t{256} << 20;

std::string g_netPath;
size_t g_lines = 0;
size_t g_maxLines = 0;

void Swallow(std::string_view) {
    if (++g_lines > g_maxLines) throw StopRun{};
}

}  // namespace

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
