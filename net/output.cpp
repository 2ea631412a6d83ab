#include "net/output.h"

#include <cstdio>

LineSink g_lineSink = nullptr;

void WriteLine(std::string_view text) {
    if (g_lineSink != nullptr) {
        g_lineSink(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
