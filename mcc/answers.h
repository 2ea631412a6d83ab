// The contest's answer lines: one a formula, and those of the state space.
#pragma once

#include <cstdint>
#include <string>

// What the explorer answered, as the contest's techniques say it.
inline constexpr const char* kTechniques = "TECHNIQUES EXPLICIT";

inline std::string FormulaLine(const std::string& id, const std::string& answer) {
    return "FORMULA " + id + " " + answer + " " + kTechniques;
}
inline std::string TruthLine(const std::string& id, bool holds) { return FormulaLine(id, holds ? "TRUE" : "FALSE"); }
inline std::string NumberLine(const std::string& id, uint64_t value) { return FormulaLine(id, std::to_string(value)); }
// A formula without an answer: a limit stopped the search, or it is not translated.
inline std::string CannotComputeLine(const std::string& id) { return "FORMULA " + id + " CANNOT_COMPUTE"; }
// STATES, TRANSITIONS, MAX_TOKEN_IN_PLACE or MAX_TOKEN_PER_MARKING.
inline std::string StateSpaceLine(const char* what, uint64_t value) {
    return std::string("STATE_SPACE ") + what + " " + std::to_string(value) + " " + kTechniques;
}
// The state space cut short: the contest's word for an examination not done.
inline constexpr const char* kCannotCompute = "CANNOT_COMPUTE";
