// Reads one property (or, for a bound, one integer expression) into the
// formula pool, resolving its names against the assembled net and checking
// its types as it goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "property/formula.h"
#include "property/lexer.h"

enum class Wanted : uint8_t { Truth, Integer };

// Where a subformula was written: from column m_begin up to m_end.
struct SourceSpan {
    size_t m_begin = 0;
    size_t m_end = 0;
};
using SourceSpans = std::vector<SourceSpan, BudgetAllocator<SourceSpan>>;

struct PropertyError {
    size_t m_column = 0;
    std::string m_message;
};

struct ParseSettings {
    Wanted m_wanted = Wanted::Truth;
    // The --accept property itself cannot ask whether a state is accepted.
    bool m_allowDeadlock = true;
    // Where the text begins in its line, for the columns of complaints.
    size_t m_firstColumn = 1;
    // A branching-time property: EX, AX, EF, AF, EG, AG, E [p U q] and
    // A [p U q] over the properties of one marking.
    bool m_ctl = false;
    // When given, per node of a property (of a truth value), where it was
    // written, for the lines that name a subformula.
    SourceSpans* m_spans = nullptr;
};

// False with `error` set when the text is not a well-formed property of the net.
bool ParseProperty(std::string_view text, const ParseSettings& settings, FormulaPool& pool, uint32_t& root,
                   PropertyError& error);

// Reads one atom of a temporal formula from lexemes[at] on: what the
// property language reads after '!' (a comparison, a quantifier or a
// primary such as dead or enabled(T)); `at` moves past it.
bool ParseAtom(const Lexemes& lexemes, size_t& at, const ParseSettings& settings, FormulaPool& pool, uint32_t& root,
               PropertyError& error);
