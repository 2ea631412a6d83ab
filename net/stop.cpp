#include "net/stop.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>

#include "net/output.h"

int RunStoppable(const char* program, const StopStatus& status, const std::function<int()>& run) {
    std::signal(SIGPIPE, SIG_IGN);
    // A file-size limit (ulimit -f) would kill the process without a word;
    // ignored, the write past it fails with EFBIG and is a write error.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        try {
            return run();
        } catch (const std::bad_alloc&) {
            // Held lines would need memory; this one goes straight out.
            g_lineSink = nullptr;
            g_flushEachLine = true;
            WriteLine("out of memory");
            return status.outOfMemory;
        }
    } catch (const WriteError& error) {
        std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(error.Error()));
        return status.writeError;
    }
}
