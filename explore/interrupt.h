// Ctrl-C (SIGINT) and SIGTERM during a search or a walk: the first one stops
// it as a limit would, so that its report is still written; a second one
// ends the program at once, with the default disposition.
#pragma once

#include <atomic>
#include <csignal>

class InterruptScope {
public:
    // While it lives, SIGINT and SIGTERM set `stop` (the flag the workers
    // already read) and are noted for Interrupted.
    explicit InterruptScope(std::atomic<bool>& stop);
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

    // True once one of the signals came.
    static bool Interrupted();

private:
    struct sigaction m_oldInt{};
    struct sigaction m_oldTerm{};
};
