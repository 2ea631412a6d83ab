// How a firing reads in a trace: the transition, the alternative and the
// tokens bound to its variables, enumeration values by name.
#include "net/firing_line.h"

#include <sstream>

#include "code/alternative.h"
#include "net/net.h"
#include "types/type.h"

// Inverts g_varIds into a list indexed by variable id. An id outside the table is skipped, and a
// slot no variable claims stays an empty string.
std::vector<std::string> VariableNames() {
    std::vector<std::string> names(g_varIds.size());
    for (const auto& [name, id] : g_varIds)
        if (id >= 0 && static_cast<size_t>(id) < names.size()) names[id] = name;
    return names;
}

namespace {

// Null stands both for an id outside g_types and for a type that is no enumeration, so callers
// need a single test.
const EnumType* EnumOf(int32_t typeId) {
    if (typeId < 0 || static_cast<size_t>(typeId) >= g_types.size()) return nullptr;
    return dynamic_cast<const EnumType*>(g_types[typeId]);
}

// One word of a value of the type: a constant's name, or the number as printed.
std::string Word(uint32_t word, int32_t typeId, const std::string& printed) {
    const EnumType* enumeration = EnumOf(typeId);
    // A word at or beyond the constant count has no name to index, so its number is shown instead.
    if (enumeration == nullptr || word >= enumeration->GetConstants().size()) return printed;
    const std::string& name = enumeration->GetConstants()[word];
    // bool's constants read best alone.
    return typeId == 1 ? name : enumeration->GetName() + "." + name;
}

}  // namespace

// The printed form is made first because it is the fallback throughout: for an unknown type id, a
// word that cannot be read, or an array whose elements are no enumeration.
std::string TypedValue(const Token& token, int32_t typeId) {
    std::ostringstream out;
    token.Print(out);
    const std::string printed = out.str();
    if (typeId < 0 || static_cast<size_t>(typeId) >= g_types.size()) return printed;
    const Type& type = *g_types[typeId];
    uint32_t word = 0;
    if (type.IsScalar()) return token.GetValue(0, word) ? Word(word, typeId, printed) : printed;
    if (const auto* record = dynamic_cast<const ObjectType*>(&type)) {
        std::string text = "{";
        const auto& fields = record->GetFields();
        for (size_t i = 0; i < fields.size(); ++i) {
            if (!token.GetValue(static_cast<uint32_t>(i), word)) return printed;
            if (i > 0) text += ", ";
            // The word is printed as signed, so 4294967295 in a plain field reads -1.
            text += Word(word, fields[i].second, std::to_string(static_cast<int32_t>(word)));
        }
        return text + "}";
    }
    const auto* array = dynamic_cast<const ArrayType*>(&type);
    if (array == nullptr || EnumOf(array->GetElementType()) == nullptr) return printed;
    // The printed form [index=word,...] lists the stored elements; only the
    // words change.
    std::string text = "[";
    // Starts past the opening bracket. With "[0=1,]" the equals sign is at 2 and the comma at 4,
    // so "1" is replaced by its constant's name and the scan resumes at 5, on the closing bracket.
    // An element without a comma after it gives the whole printed form back.
    size_t at = 1;
    while (at < printed.size() && printed[at] != ']') {
        const size_t equals = printed.find('=', at);
        const size_t comma = printed.find(',', equals);
        if (equals == std::string::npos || comma == std::string::npos) return printed;
        const std::string number = printed.substr(equals + 1, comma - equals - 1);
        text += printed.substr(at, equals + 1 - at) +
                Word(static_cast<uint32_t>(std::stoll(number)), array->GetElementType(), number) + ",";
        at = comma + 1;
    }
    return text + "]";
}

// Must run before the firing releases its bindings, since the values come from g_tokens. An
// alternative out of range yields only the heading; otherwise the first value follows ": " and
// later ones ", ".
std::string FiringLine(const Transition& transition, size_t alternative,
                       const std::vector<std::string>& names) {
    std::string line = "Fire " + transition.GetName() + " alternative " + std::to_string(alternative);
    if (alternative >= transition.m_alternatives.size()) return line;
    const char* separator = ": ";
    for (const BindStep& step : transition.m_alternatives[alternative]->m_bindSteps) {
        // Only a STEP_BIND step has a variable id in m_value, so other steps must not index
        // g_tokens.
        if (step.m_kind != STEP_BIND) continue;
        const size_t v = static_cast<size_t>(step.m_value);
        if (v >= g_tokens.size() || g_tokens[v] == nullptr) continue;
        const int32_t type = v < g_varTypes.size() ? g_varTypes[v] : -1;
        line += separator + (v < names.size() ? names[v] : "?") + " = " + TypedValue(*g_tokens[v], type);
        separator = ", ";
    }
    return line;
}
