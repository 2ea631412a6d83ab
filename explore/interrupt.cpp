#include "explore/interrupt.h"

#include <cstdint>
#include <ctime>

namespace {

// A signal handler may only store to lock-free atomics.
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int64_t>::is_always_lock_free);
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);

// timeout(1) sends its signal to the program and then to its process group,
// so that one request arrives twice within microseconds: a repeat this soon
// after the first signal is the same request. A later one is a second
// Ctrl-C, which ends the program at once.
constexpr int64_t kRepeatNanoseconds = 100'000'000;

std::atomic<std::atomic<bool>*> g_stopFlag{nullptr};
volatile std::sig_atomic_t g_interrupted = 0;
std::atomic<int64_t> g_firstAt{0};

int64_t Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);  // async-signal-safe
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

extern "C" void OnInterrupt(int signal) {
    const int64_t now = Now();
    if (g_interrupted == 0) {
        g_interrupted = 1;
        g_firstAt.store(now);
        if (std::atomic<bool>* stop = g_stopFlag.load()) stop->store(true, std::memory_order_relaxed);
        return;
    }
    if (now - g_firstAt.load() < kRepeatNanoseconds) return;
    // The default disposition, and the signal again: delivered as the
    // handler returns (it is blocked until then), it ends the program.
    struct sigaction plain{};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(SIGINT, &plain, nullptr);
    sigaction(SIGTERM, &plain, nullptr);
    raise(signal);
}

}  // namespace

InterruptScope::InterruptScope(std::atomic<bool>& stop) {
    g_interrupted = 0;
    g_stopFlag.store(&stop);
    struct sigaction caught{};
    caught.sa_handler = OnInterrupt;
    sigemptyset(&caught.sa_mask);
    sigaddset(&caught.sa_mask, SIGINT);
    sigaddset(&caught.sa_mask, SIGTERM);
    // Restarted, so that a write or wait under way is not cut short by it.
    caught.sa_flags = SA_RESTART;
    // A signal that the program was started ignoring (a job in the
    // background of a shell) stays ignored.
    sigaction(SIGINT, nullptr, &m_oldInt);
    sigaction(SIGTERM, nullptr, &m_oldTerm);
    if (m_oldInt.sa_handler != SIG_IGN) sigaction(SIGINT, &caught, nullptr);
    if (m_oldTerm.sa_handler != SIG_IGN) sigaction(SIGTERM, &caught, nullptr);
}

InterruptScope::~InterruptScope() {
    g_stopFlag.store(nullptr);
    // After a signal the handler stays: the repeat of the same request may
    // still be on its way, and a later one ends the program as it would.
    if (g_interrupted != 0) return;
    sigaction(SIGINT, &m_oldInt, nullptr);
    sigaction(SIGTERM, &m_oldTerm, nullptr);
}

bool InterruptScope::Interrupted() { return g_interrupted != 0; }
