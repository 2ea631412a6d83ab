// petrinet-inspect: looks into a net read exactly as the simulator reads it.
// One file per mode; this header holds what the modes share.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion/options.h"
#include "net/dot_text.h"
#include "net/firing_line.h"
#include "net/net.h"
#include "net/place.h"
#include "net/transition.h"

// Loads and assembles the net file with the simulator's own messages; false
// after the failure lines have been written.
bool LoadAndAssemble(const std::string& path);
// The same, holding the loading messages in `held` instead of writing them,
// for the modes whose output must stay one document; when the net fails (or
// memory runs out) they are written as they are, and false returned.
bool LoadAndAssembleHeld(const std::string& path, std::vector<std::string>& held);

// For the modes that fire nothing (listing, dot, check): while one lives,
// assembly leaves out what only firing needs (g_prepareForFiring).
class WithoutFiring {
public:
    WithoutFiring() { g_prepareForFiring = false; }
    ~WithoutFiring() { g_prepareForFiring = true; }
    WithoutFiring(const WithoutFiring&) = delete;
    WithoutFiring& operator=(const WithoutFiring&) = delete;
};

// A place's name by index, or "?".
std::string PlaceName(int32_t index);
// The held tokens of a place as the marking report writes them.
std::string Marking(const Place& place);

// For a net that has been loaded and assembled, the places keeping their
// tokens: the listing, written line by line as it is made (the code of a
// place of millions of tokens is never held as text), and the lines of the
// DOT picture.
void WriteListing();
std::vector<std::string> DotLines();


// The limits of run and trace; absent: no limit.
struct RunLimits {
    std::optional<uint64_t> maxRounds;
    std::optional<uint64_t> maxFirings;
    std::optional<double> maxSeconds;
};
RunLimits LimitsOf(const ModeArgs& args);

enum class StopReason { Dead, Rounds, Firings, Seconds };

struct RunStats {
    StopReason reason = StopReason::Dead;
    int64_t rounds = 0;                   // rounds that fired
    uint64_t firings = 0;
    std::vector<uint64_t> perTransition;  // firings, by transition index
    int64_t lastFiringRound = -1;         // -1: nothing fired
};

// The simulator's rounds, until a round fires nothing or a limit is reached;
// a limit stops before the firing or round it would exceed. The observers
// are the trace's: before each firing that happens, and after each round
// that fired. When a limit stops it inside a round, that round's products
// are committed, so the marking shows every firing done.
RunStats SimulateWithin(const RunLimits& limits, FireObserver onFiring = nullptr,
                        RoundObserver afterRound = nullptr);
// Whether no transition can fire in the current marking; changes nothing.
// Unknown when a binding search outlasted the limits' --max-seconds (counted
// from the start of the run just simulated).
enum class Deadness { Dead, NotDead, Unknown };
Deadness MarkingIsDead(const RunLimits& limits);
// "Simulation stop", or the line that names the limit that stopped the run.
std::string StopLine(const RunStats& stats, const RunLimits& limits);
// The exit status of a run that ended so: 0, or 3 when a limit stopped it.
inline int LimitExitStatus(const RunStats& stats) { return stats.reason == StopReason::Dead ? 0 : 3; }


// The modes: each gets its parsed arguments and returns the exit status.
int RunListing(const ModeArgs& args);
int RunDot(const ModeArgs& args);
int RunTrace(const ModeArgs& args);
int RunCheck(const ModeArgs& args);
int RunRun(const ModeArgs& args);
int RunExplore(const ModeArgs& args);
int RunImport(const ModeArgs& args);
int RunPnml(const ModeArgs& args);
int RunMcc(const ModeArgs& args);

// The whole command; returns the exit status (the table is in command.cpp).
int RunInspector(int argc, const char* const* argv);
