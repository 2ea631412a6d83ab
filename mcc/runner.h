// The contest's examinations of one instance folder: its model.pnml
// imported and loaded, its formula file translated, one search for all the
// formulas, and the answer lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ExaminationOptions {
    size_t m_threads = 1;
    uint64_t m_maxStates = 0;  // 0: the explorer's default
    double m_maxSeconds = -1;  // below 0: none
    bool m_showFormulas = false;  // each formula's translation before the answers
};

// The examinations, in the contest's order.
const std::vector<std::string>& Examinations();

// Writes the answer lines. The exit status: 0 when every formula is
// answered, 3 when one is not (a limit, or not translated), 1 when the
// model or the formula file cannot be read (after one line naming the file,
// the line and what is wrong), 2 for an unknown examination.
int RunExamination(const std::string& dir, const std::string& examination, const ExaminationOptions& options);
