// What the mode check and its table of checks share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/transition.h"

struct Diagnostic {
    int64_t line = 0;  // 0: the file as a whole
    bool error = false;
    std::string text;
};

using Diagnostics = std::vector<Diagnostic>;
// Adds the diagnostic, charging what it holds to the memory budget: a long
// text can make many of them, each quoting much of it.
void HoldDiagnostic(Diagnostics& diagnostics, Diagnostic diagnostic);

// One slot of an alternative: the input tags, the condition, the output tags,
// numbered as in the group of lines that holds them.
struct Slot {
    const Transition* transition = nullptr;
    size_t transitionIndex = 0;
    size_t alternative = 0;
    size_t slot = 0;
    int32_t place = -1;  // of the arc; -1 for the condition
    bool input = false;
    bool condition = false;
    const std::string* text = nullptr;
    const SourceText* source = nullptr;
};

// The slot `slot` of alternative `alternative`; false when the transition has
// no such slot.
bool FindSlot(size_t transition, size_t alternative, size_t slot, Slot& found);
// "transition T, alternative A, input tag from P" and the like.
std::string SlotContext(const Slot& slot);
// The line of the character at `offset` of the slot's text.
int64_t SlotLine(const Slot& slot, size_t offset);

// The checks that find what the simulator accepts but the modeller hardly
// meant, run on a net that loaded and assembled; each adds its warnings.
void RunChecks(Diagnostics& diagnostics);
