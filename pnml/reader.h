// Reads a PNML file (place/transition or symmetric net) into a plain model:
// the nodes, the arcs and, for a symmetric net, its declarations and terms.
// The XML is parsed once by libxml2, which never reads a file or the network
// for it; the model keeps the line of every element so that the translation
// can say where a problem is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The largest PNML file read: the parsed document takes several times its size.
inline constexpr size_t kMaxPnmlFileBytes = size_t{256} << 20;
// How deep terms and sorts may nest: the translation walks them recursively,
// and the contest's deepest term is far less deep than this.
inline constexpr size_t kMaxTermDepth = 48;

inline constexpr uint32_t kNoTerm = UINT32_MAX;

// An element of a symmetric net's structure (a sort, a term, a declaration),
// with "subterm" wrappers left out: its children are its operands.
struct PnmlTerm {
    std::string tag;    // the element's name: "tuple", "variable", "usersort" ...
    std::string ref;    // declaration, refvariable, value, or id, whichever it has
    std::string start;  // a finiteintrange's bounds
    std::string end;
    long line = 0;
    std::vector<uint32_t> children;  // indices into PnmlNet::terms
};

struct PnmlPlace {
    std::string id;
    long line = 0;
    uint64_t tokens = 0;          // a place/transition net's initial marking
    uint32_t sort = kNoTerm;      // a symmetric net's: its type ...
    uint32_t marking = kNoTerm;   // ... and initial marking
};

struct PnmlTransition {
    std::string id;
    long line = 0;
    uint32_t guard = kNoTerm;
};

struct PnmlArc {
    std::string id;
    std::string source;
    std::string target;
    long line = 0;
    uint64_t weight = 1;             // a place/transition net's
    uint32_t inscription = kNoTerm;  // a symmetric net's
};

// A namedsort or a variabledecl: its id and the sort term it declares.
struct PnmlDeclaration {
    std::string id;
    long line = 0;
    uint32_t sort = kNoTerm;
};

struct PnmlNet {
    std::string id;
    bool symmetric = false;
    std::vector<PnmlPlace> places;
    std::vector<PnmlTransition> transitions;
    std::vector<PnmlArc> arcs;
    std::vector<PnmlDeclaration> sorts;
    std::vector<PnmlDeclaration> variables;
    std::vector<PnmlTerm> terms;
};

// What is wrong and where: line 0 when the problem is the file as a whole.
struct PnmlError {
    long line = 0;
    std::string message;
};

// Parses the text of a PNML file; false with the error filled in.
bool ParsePnml(std::string_view text, PnmlNet& net, PnmlError& error);
// Reads and parses the file; false with the error filled in.
bool ReadPnml(const std::string& path, PnmlNet& net, PnmlError& error);
