// What the inspector's modes share: loading, names, the firing line.
#include <sstream>

#include "code/alternative.h"
#include "inspect/inspect.h"
#include "net/net.h"
#include "net/output.h"
#include "net/place.h"
#include "types/type.h"

bool LoadAndAssemble(const std::string& path) {
    if (!LoadNet(path.c_str())) return false;
    if (!AssembleNet()) {
        WriteLine("Parse Petri-Net fail");
        return false;
    }
    WriteLine("Parse Petri-Net done");
    return true;
}

// Inverts g_varIds, which maps names to ids, into a vector indexed by id. An id outside 0 to size
// - 1 is dropped rather than written past the end, and a slot that no name claims stays an empty
// string.
std::vector<std::string> VariableNames() {
    std::vector<std::string> names(g_varIds.size());
    for (const auto& [name, id] : g_varIds)
        if (id >= 0 && static_cast<size_t>(id) < names.size()) names[id] = name;
    return names;
}

std::string PlaceName(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= g_places.size()) return "?";
    return g_places[index]->GetName();
}

std::string Marking(const Place& place) {
    std::ostringstream out;
    place.Print(out);
    return out.str();
}

std::string FiringLine(const Transition& transition, size_t alternative,
                       const std::vector<std::string>& names) {
    std::string line = "Fire " + transition.GetName() + " alternative " + std::to_string(alternative);
    if (alternative >= transition.m_alternatives.size()) return line;
    // Starts as a colon and turns into a comma after the first token, as in "Fire t alternative 0:
    // x = 1, y = 2"; a firing with no token to show ends after the alternative's number.
    const char* separator = ": ";
    for (const BindStep& step : transition.m_alternatives[alternative]->m_bindSteps) {
        if (step.m_kind != STEP_BIND) continue;
        const size_t v = static_cast<size_t>(step.m_value);
        // A negative m_value has become a huge size_t, so this one bound check rejects it too.
        if (v >= g_tokens.size() || g_tokens[v] == nullptr) continue;
        std::ostringstream token;
        g_tokens[v]->Print(token);
        line += separator + (v < names.size() ? names[v] : "?") + " = " + token.str();
        separator = ", ";
    }
    return line;
}
