// The phases of a run, for the simulator and the inspector alike.
#pragma once

#include <cstdint>
#include <string>

void RegisterBuiltins();
// Frees the loaded net and every table, then registers the built-ins again:
// the state of a fresh start-up, so that one process can load net after net.
void ResetNet();
// Sizes the variable tables, resolves and fills every place, checks and
// compiles every transition; false after naming what failed.
bool AssembleNet();
// The marking report, then one line of standard input read and dropped.
void PrintMarking();
// Writes the marking lines only; used by PrintMarking and the trace.
void WriteMarking();

// Start-up and loading of the net file (the simulator's is always
// petrinet1.txt); false after the failure lines have been written.
bool LoadNet(const char* path = "petrinet1.txt");
// The same, of a net's text in memory.
bool LoadNetText(std::string text);
// The rounds until one fires nothing. The observer, when given, is called
// after every round that fired, with that round's number.
using RoundObserver = void (*)(int64_t round);
void Simulate(RoundObserver afterRound = nullptr);
// The whole program: load, assemble, report, simulate, report.
int RunSimulator();
