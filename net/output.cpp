/*
 * Sends each line to the sink if one is set, otherwise to standard output, turning a failed write
 * or flush into a WriteError.
 */
#include "net/output.h"

#include <cerrno>
#include <cstdio>

LineSink g_lineSink = nullptr;
bool g_flushEachLine = true;

namespace {

[[noreturn]] void ThrowWriteError() { throw WriteError(errno != 0 ? errno : EIO); }

}  // namespace

void FlushLines() {
    errno = 0;
    if (std::fflush(stdout) != 0) ThrowWriteError();
}

void WriteLine(std::string_view text) {
    if (g_lineSink != nullptr) {
        g_lineSink(text);
        return;
    }
    // Cleared so that an older error is not reported; if errno stays 0, EIO is thrown.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fputc('\n', stdout) == EOF || (g_flushEachLine && std::fflush(stdout) != 0)) {
        ThrowWriteError();
    }
}
