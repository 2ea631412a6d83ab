// The simulation of run and trace: the simulator's rounds, stopped by the
// limits of the command line, with counts for the trace's summary.
#include <chrono>
#include <unordered_map>

#include "code/deadline.h"
#include "companion/modes.h"
#include "net/net.h"
#include "net/output.h"
#include "net/place.h"

namespace {

// Thrown from the firing hook to leave the round loop before a firing
// happens; nothing of that firing has been done yet.
struct Stop {};

const RunLimits* g_limits = nullptr;
RunStats* g_stats = nullptr;
FireObserver g_traceFiring = nullptr;
RoundObserver g_traceRound = nullptr;
std::chrono::steady_clock::time_point g_start;
// So that counting a firing does not cost a scan of every transition.
std::unordered_map<const Transition*, size_t> g_transitionIndex;

// --max-seconds, from the start of the run, in the binding search as well:
// one search can take longer than any limit.
void StartDeadline(const RunLimits& limits) {
    if (limits.maxSeconds)
        g_searchDeadline.Start(g_start, *limits.maxSeconds);
    else
        g_searchDeadline.Clear();
}
bool SecondsPassed() { return g_searchDeadline.PassedNow(); }

// Undoes the claims of the binding search that found a firing which will
// not happen, so that the places read as if it had never been tried.
void Withdraw(const Transition& transition, size_t alternative) {
    for (const BindStep& step : transition.m_alternatives[alternative]->m_bindSteps)
        if (step.m_kind == STEP_BIND) g_tokens[step.m_value] = nullptr;
    for (Place* place : g_places) place->ClearMarks();
}

void BeforeFiring(const Transition& transition, size_t alternative) {
    RunStats& stats = *g_stats;
    StopReason reason = StopReason::Dead;
    if (g_limits->maxFirings && stats.firings >= *g_limits->maxFirings) reason = StopReason::Firings;
    if (SecondsPassed()) reason = StopReason::Seconds;
    if (reason != StopReason::Dead) {
        stats.reason = reason;
        Withdraw(transition, alternative);
        throw Stop{};
    }
    ++stats.firings;
    ++stats.perTransition[g_transitionIndex.at(&transition)];
    stats.lastFiringRound = stats.rounds;
    if (g_traceFiring != nullptr) g_traceFiring(transition, alternative);
}

void AfterRound(int64_t round) {
    g_stats->rounds = round + 1;
    if (g_traceRound != nullptr) g_traceRound(round);
    if (g_limits->maxRounds && static_cast<uint64_t>(g_stats->rounds) >= *g_limits->maxRounds) {
        g_stats->reason = StopReason::Rounds;
        throw Stop{};
    }
    if (SecondsPassed()) {
        g_stats->reason = StopReason::Seconds;
        throw Stop{};
    }
}

void ThrowOnFiring(const Transition& transition, size_t alternative) {
    Withdraw(transition, alternative);
    throw Stop{};
}

}  // namespace

RunLimits LimitsOf(const ModeArgs& args) {
    RunLimits limits;
    if (args.Has("--max-rounds")) limits.maxRounds = args.Count("--max-rounds", 0);
    if (args.Has("--max-firings")) limits.maxFirings = args.Count("--max-firings", 0);
    if (args.Has("--max-seconds")) limits.maxSeconds = args.Seconds("--max-seconds", 0);
    return limits;
}

RunStats SimulateWithin(const RunLimits& limits, FireObserver onFiring, RoundObserver afterRound) {
    RunStats stats;
    stats.perTransition.assign(g_transitions.size(), 0);
    if (limits.maxRounds && *limits.maxRounds == 0) {
        stats.reason = StopReason::Rounds;
        return stats;
    }
    g_limits = &limits;
    g_stats = &stats;
    g_traceFiring = onFiring;
    g_traceRound = afterRound;
    g_transitionIndex.clear();
    for (size_t t = 0; t < g_transitions.size(); ++t) g_transitionIndex[g_transitions[t]] = t;
    g_start = std::chrono::steady_clock::now();
    StartDeadline(limits);
    g_onFire = BeforeFiring;
    try {
        try {
            Simulate(AfterRound);
            stats.reason = StopReason::Dead;
        } catch (const SearchStopped&) {
            stats.reason = StopReason::Seconds;
            throw Stop{};
        }
    } catch (const Stop&) {
        // Stopped inside a round: its products join the marking shown.
        for (Place* place : g_places) place->CommitAdded();
    }
    g_searchDeadline.Clear();
    g_onFire = nullptr;
    g_limits = nullptr;
    g_stats = nullptr;
    return stats;
}

Deadness MarkingIsDead(const RunLimits& limits) {
    // Under the run's own limit: after a stop by --max-seconds the searches
    // end at their first poll, unless they are short.
    StartDeadline(limits);
    g_onFire = ThrowOnFiring;
    Deadness deadness = Deadness::Dead;
    try {
        for (Place* place : g_places) place->ClearMarks();
        for (Transition* transition : g_transitions) transition->Fire();
    } catch (const Stop&) {
        deadness = Deadness::NotDead;
    } catch (const SearchStopped&) {
        deadness = Deadness::Unknown;
    }
    g_searchDeadline.Clear();
    g_onFire = nullptr;
    return deadness;
}

std::string StopLine(const RunStats& stats, const RunLimits& limits) {
    switch (stats.reason) {
    case StopReason::Dead: return "Simulation stop";
    case StopReason::Rounds: return "Stopped by --max-rounds " + std::to_string(*limits.maxRounds);
    case StopReason::Firings: return "Stopped by --max-firings " + std::to_string(*limits.maxFirings);
    case StopReason::Seconds: {
        std::string seconds = std::to_string(*limits.maxSeconds);
        while (seconds.size() > 1 && seconds.back() == '0') seconds.pop_back();
        if (seconds.back() == '.') seconds.pop_back();
        return "Stopped by --max-seconds " + seconds;
    }
    }
    return "";
}
