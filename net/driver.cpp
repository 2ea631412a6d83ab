// The program's control flow: load, assemble, report, simulate in rounds, report.
#include <string>
#include <utility>

#include "net/net.h"
#include "net/output.h"
#include "net/place.h"
#include "net/stop.h"
#include "net/refused.h"
#include "net/transition.h"
#include "reader/net_file.h"
#include "reader/readers.h"
#include "reader/tokenizer.h"

namespace {

enum class Section { Type, Var, Place, Transition };

// Routes one line: a section keyword switches sections, any other non-empty
// line goes to the current section's reader.
bool TreatLine(Section& section) {
    if (g_line.empty()) return true;
    if (g_line == "type") {
        section = Section::Type;
        return true;
    }
    if (g_line == "var") {
        section = Section::Var;
        return true;
    }
    if (g_line == "place") {
        section = Section::Place;
        return true;
    }
    if (g_line == "transition") {
        section = Section::Transition;
        return ParseTransitionDecls();
    }
    SetInput(g_line);
    switch (section) {
    case Section::Type: return ParseTypeDecl();
    case Section::Var: return ParseVarDecl();
    case Section::Place: return ParsePlaceDecl();
    case Section::Transition: return true;
    }
    return true;
}

const char* FailureText(Section section) {
    switch (section) {
    case Section::Type: return ": Parse type fail";
    case Section::Var: return ": Parse var fail";
    case Section::Place: return ": Parse place fail";
    case Section::Transition: return ": Parse transition fail";
    }
    return "";
}

// The lines of g_netFile, section by section.
bool ReadNetFile() {
    Section section = Section::Type;
    if (!g_netFile.ReadLine(g_line)) g_line.clear();
    g_lineNo = 1;
    for (;;) {
        if (!TreatLine(section)) {
            WriteLine("Line " + std::to_string(g_lineNo) + FailureText(section));
            return false;
        }
        if (!g_netFile.ReadLine(g_line)) break;
        ++g_lineNo;
    }
    g_netFile.Close();
    WriteLine("Load Petri-Net done");
    return true;
}

}  // namespace

bool LoadNet(const char* path) {
    ResetNet();
    switch (g_netFile.Open(path)) {
    case OpenResult::Read: break;
    case OpenResult::TooLarge:
        WriteLine(std::string(path) + " : larger than " + std::to_string(kMaxNetFileBytes) + " bytes");
        [[fallthrough]];
    case OpenResult::CannotOpen:
        WriteLine(std::string(path) + " : cannot open");
        WriteLine("Load Petri-Net fail");
        return false;
    }
    return ReadNetFile();
}

bool LoadNetText(std::string text) {
    ResetNet();
    g_netFile.Hold(std::move(text));
    return ReadNetFile();
}

void Simulate(RoundObserver afterRound) {
    // 64 bits: a net that never stops must not overflow the counter.
    RefusedTransitions refused;
    for (int64_t round = 0;; ++round) {
        bool fired = false;
        WriteLine("Round " + std::to_string(round));
        for (Place* place : g_places) place->ClearMarks();
        for (size_t t = 0; t < g_transitions.size(); ++t) {
            if (!g_plainFiring && !refused.MayFire(t)) continue;
            Transition* transition = g_transitions[t];
            for (;;) {
                if (!transition->Fire()) {
                    refused.Refused(t);
                    break;
                }
                fired = true;
                // A firing that took no token leaves the transition enabled
                // for ever; once per round keeps the round finite.
                if (transition->LastFiringTookNoToken()) break;
            }
        }
        if (!fired) return;
        refused.BeforeCommit();
        for (Place* place : g_places) place->CommitAdded();
        if (afterRound != nullptr) afterRound(round);
    }
}

namespace {

int Run() {
    if (!LoadNet()) return 0;
    if (!AssembleNet()) {
        WriteLine("Parse Petri-Net fail");
        return 0;
    }
    WriteLine("Parse Petri-Net done");
    WriteLine("State simulation...");
    PrintMarking();
    Simulate();
    WriteLine("Simulation stop");
    PrintMarking();
    return 0;
}

}  // namespace

// Exit status 0 on every path, running out of memory and write errors included.
int RunSimulator() { return RunStoppable("petrinet", StopStatus{0, 0}, Run); }
