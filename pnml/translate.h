// A PNML net as a net of this program's language: the lines of the net file,
// and the names that had to change from the PNML ids.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "pnml/reader.h"

// The most items one arc, one initial marking or one place of every value
// may have: each is an item of a line of the net file, which the reader takes
// up to its own size limit.
inline constexpr uint64_t kMaxImportItems = uint64_t{1} << 22;
// The most values a sort may have: its values are the int tokens 0 to N-1,
// one word each, and a product's values are computed in that word.
inline constexpr uint64_t kMaxSortValues = uint64_t{1} << 31;
// The most input arcs of a transition whose order the translation chooses
// (an arc whose token others compute goes after them): each placement scans
// the arcs left, so beyond a few hundred (the contest instances here have at
// most 11) the written order is kept rather than spend time quadratic in
// the arcs.
inline constexpr size_t kMaxOrderedArcs = 256;

struct ImportedNet {
    std::vector<std::string> lines;
    // Each name of the net that is not its PNML id, with that id.
    std::vector<std::pair<std::string, std::string>> renamed;
};

// False with the error filled in when the net uses what has no translation.
bool TranslatePnml(const PnmlNet& net, ImportedNet& out, PnmlError& error);

// A PNML id as a name of the language: letters, digits and "_" are kept,
// every other byte becomes "_", and a leading digit (or nothing) gets a "_"
// before it. Uniqueness is the caller's.
std::string NameOfId(const std::string& id);
