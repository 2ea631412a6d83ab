#include "types/memory_budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Of physical memory the budget takes this share: the program's own code,
// name tables and vectors, and the rest of the machine need the remainder.
constexpr uint64_t kPercentOfPhysical = 80;

// A v1 group without a limit reads as about 2^63; no machine has this much.
constexpr uint64_t kNoGroupLimit = uint64_t{1} << 62;

// A file's first line, false when it cannot be read.
bool ReadLine(const std::string& path, std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return false;
    char line[4096];
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    if (read) text = line;
    return read;
}

// The whole of /proc/self/cgroup: a line per hierarchy.
std::string ReadGroups() {
    std::string text;
    std::FILE* file = std::fopen("/proc/self/cgroup", "r");
    if (file == nullptr) return text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
    return text;
}

// The memory limit of the process's control group; 0 when there is none.
uint64_t GroupLimit() { return GroupMemoryLimit(ReadGroups(), ReadLine); }

size_t DefaultBudget() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    const uint64_t physical =
        pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) : 0;
    rlimit limit{};
    const uint64_t address = getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                                 ? static_cast<uint64_t>(limit.rlim_cur)
                                 : 0;
    return DefaultMemoryBudget(physical, GroupLimit(), address);
}

std::atomic<size_t>& Budget() {
    static std::atomic<size_t> budget{DefaultBudget()};
    return budget;
}

std::atomic<size_t> g_charged{0};

}  // namespace

uint64_t GroupMemoryLimit(const std::string& groups,
                          const std::function<bool(const std::string& path, std::string& text)>& read) {
    uint64_t least = 0;
    // From the group's directory below the mount up to the mount itself,
    // which is the root group or, in a container, the container's own.
    auto walk = [&](const std::string& mount, std::string group, const char* file) {
        while (!group.empty() && group.back() == '/') group.pop_back();
        for (;;) {
            std::string text;
            if (read(mount + group + "/" + file, text)) {
                char* end = nullptr;
                const unsigned long long limit = std::strtoull(text.c_str(), &end, 10);  // "max" reads as nothing
                if (end != text.c_str() && limit < kNoGroupLimit && (least == 0 || limit < least))
                    least = static_cast<uint64_t>(limit);
            }
            if (group.empty()) return;
            group.erase(group.rfind('/'));
        }
    };
    // Each line is "id:controllers:path"; v2's has id 0 and no controllers,
    // v1's memory controller is among the controllers of its line.
    size_t begin = 0;
    while (begin < groups.size()) {
        size_t end = groups.find('\n', begin);
        if (end == std::string::npos) end = groups.size();
        const std::string line = groups.substr(begin, end - begin);
        begin = end + 1;
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string id = line.substr(0, first);
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (path.empty() || path[0] != '/') continue;
        if (id == "0" && controllers.empty()) {
            walk("/sys/fs/cgroup", path, "memory.max");
            continue;
        }
        for (size_t at = 0; at <= controllers.size();) {
            size_t comma = controllers.find(',', at);
            if (comma == std::string::npos) comma = controllers.size();
            if (controllers.compare(at, comma - at, "memory") == 0) walk("/sys/fs/cgroup/memory", path, "memory.limit_in_bytes");
            at = comma + 1;
        }
    }
    return least;
}

size_t DefaultMemoryBudget(uint64_t physical, uint64_t groupLimit, uint64_t addressLimit) {
    uint64_t memory = physical;
    if (groupLimit != 0 && (memory == 0 || groupLimit < memory)) memory = groupLimit;
    uint64_t budget = memory == 0 ? UINT64_MAX : memory / 100 * kPercentOfPhysical;
    if (addressLimit != 0 && addressLimit < budget) budget = addressLimit;
    return budget > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(budget);
}

size_t MemoryBudget() { return Budget().load(std::memory_order_relaxed); }
void SetMemoryBudget(size_t bytes) { Budget().store(bytes, std::memory_order_relaxed); }
size_t MemoryCharged() { return g_charged.load(std::memory_order_relaxed); }

bool TryChargeMemory(size_t bytes) {
    const size_t budget = MemoryBudget();
    size_t charged = g_charged.load(std::memory_order_relaxed);
    do {
        if (bytes > budget || charged > budget - bytes) return false;
    } while (!g_charged.compare_exchange_weak(charged, charged + bytes, std::memory_order_relaxed));
    return true;
}

void ChargeMemory(size_t bytes) {
    if (!TryChargeMemory(bytes)) throw OutOfMemory();
}

void RefundMemory(size_t bytes) { g_charged.fetch_sub(bytes, std::memory_order_relaxed); }
