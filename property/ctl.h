// Branching-time properties: the formula the parser reads (ParseSettings::
// m_ctl) as the tree the check over the kept graph walks (CtlFormula of
// explore/questions.h), each part of it that speaks of one marking alone
// made one atom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "explore/questions.h"
#include "property/formula.h"
#include "property/parser.h"

// `root` and the nodes under it, read from `text` (whose first character is
// at column `firstColumn`) with the spans the parser noted.
CtlFormula MakeCtlFormula(const FormulaPool& pool, uint32_t root, const SourceSpans& spans, std::string_view text,
                          size_t firstColumn);
