// A time limit that a long loop polls as it works: it counts units of work
// and asks the clock only once every kPollEvery of them, so a loop without a
// limit pays a decrement and a branch per unit. Each thread keeps its own
// (the explorer's workers each poll theirs); the binding search polls
// g_searchDeadline.
#pragma once

#include <chrono>
#include <cstdint>

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    // Units between two looks at the clock. A unit (a candidate binding, a
    // mode tried) takes tens of nanoseconds to microseconds, so a few
    // thousand of them keep a stop well within a second of the limit, and
    // the clock call is spread too thin to measure.
    static constexpr uint32_t kPollEvery = 4096;

    // No limit: Tick never reports one.
    void Clear() {
        m_limited = false;
        m_passed = false;
        m_countdown = kNever;
    }
    // The limit: `seconds` after `start`. Kept as a count of seconds, so that
    // any finite number of them is a limit, however large.
    void Start(Clock::time_point start, double seconds) {
        m_start = start;
        m_seconds = seconds;
        m_limited = true;
        m_passed = false;
        m_countdown = kPollEvery;
    }

    // Counts units of work; true once the limit has passed, at the first
    // poll that sees it and at every unit after.
    bool Tick(uint32_t units = 1) {
        if (m_countdown > units) [[likely]] {
            m_countdown -= units;
            return false;
        }
        return Poll();
    }
    // Asks the clock now: whether the limit has passed.
    bool PassedNow() {
        if (m_limited && !m_passed && std::chrono::duration<double>(Clock::now() - m_start).count() >= m_seconds)
            m_passed = true;
        return m_passed;
    }

private:
    // Without a limit the countdown starts so high that it never runs out.
    static constexpr uint64_t kNever = UINT64_MAX;

    bool Poll() {
        if (!m_limited) {
            m_countdown = kNever;
            return false;
        }
        // Once passed, every unit polls, and reports it without the clock.
        m_countdown = PassedNow() ? 1 : kPollEvery;
        return m_passed;
    }

    uint64_t m_countdown = kNever;
    bool m_limited = false;
    bool m_passed = false;
    Clock::time_point m_start{};
    double m_seconds = 0;
};

// Polled by every form of the binding search (code/bind*.cpp), once per
// candidate token, weighed by the length of the guard it runs for it. The simulator sets no limit; petrinet-inspect run and
// trace set --max-seconds here.
extern thread_local Deadline g_searchDeadline;

// Thrown by a binding search whose deadline passed, once it has let go of
// every token it claimed and every variable it bound: the places and the
// variable table read as if the search had never run.
struct SearchStopped {};
