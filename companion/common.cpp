// What the inspector's modes share: loading, names, the firing line.
#include <sstream>

#include "code/alternative.h"
#include "companion/modes.h"
#include "net/net.h"
#include "net/output.h"
#include "net/place.h"
#include "types/type.h"

// Assembly works on what loading left in the globals, so the order is fixed. Only a failed
// assembly adds the "fail" line here.
bool LoadAndAssemble(const std::string& path) {
    if (!LoadNet(path.c_str())) return false;
    if (!AssembleNet()) {
        WriteLine("Parse Petri-Net fail");
        return false;
    }
    WriteLine("Parse Petri-Net done");
    return true;
}

namespace {
// HoldLine receives nothing but the text, so the vector to fill is passed through this pointer,
// set before the sink is.
std::vector<std::string>* t_held = nullptr;
void HoldLine(std::string_view text) { t_held->emplace_back(text); }
}  // namespace

bool LoadAndAssembleHeld(const std::string& path, std::vector<std::string>& held) {
    held.clear();
    t_held = &held;
    g_lineSink = HoldLine;
    bool ready = false;
    try {
        ready = LoadAndAssemble(path);
    } catch (...) {
        // The messages so far come out plain, as when the net fails.
        g_lineSink = nullptr;
        // The sink is already cleared here; otherwise WriteLine would append to the vector this
        // loop walks.
        for (const std::string& line : held) WriteLine(line);
        throw;
    }
    g_lineSink = nullptr;
    if (!ready)
        for (const std::string& line : held) WriteLine(line);
    return ready;
}

// Gives "?" for a negative index or one past the last place, so listings can print any index.
std::string PlaceName(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= g_places.size()) return "?";
    return g_places[index]->GetName();
}

std::string Marking(const Place& place) {
    std::ostringstream out;
    place.Print(out);
    return out.str();
}

