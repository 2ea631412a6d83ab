// The two failures that can strike anywhere in a run and that no caller can
// mend: memory runs out (std::bad_alloc, OutOfMemory), or standard output
// stops taking lines (WriteError). Each ends the run where it happens.
#pragma once

#include <functional>

struct StopStatus {
    int outOfMemory;  // after the line "out of memory"
    int writeError;   // after the line on standard error
};

// Runs `run` and returns its status. Out of memory, it writes the line "out
// of memory"; at a write error, "<program>: write error: <reason>" on
// standard error; then it returns the status given for that case. SIGPIPE and
// SIGXFSZ are ignored from here on, so that a reader that left and a file that
// reached its size limit are write errors too.
int RunStoppable(const char* program, const StopStatus& status, const std::function<int()>& run);
