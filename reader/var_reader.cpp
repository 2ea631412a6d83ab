// Variable declarations: a type name, then the variables of that type.
#include "net/output.h"
#include "reader/net_file.h"
#include "reader/readers.h"
#include "reader/tokenizer.h"
#include "types/type.h"

// Reads one declaration such as "int x, y;" and gives each new variable the next id, which is also
// its index in g_varTypes and g_varLines, so the three must grow together.
std::vector<int64_t> g_varLines;

bool ParseVarDecl() {
    Next();
    if (!IsIdentifier(g_lexeme)) return Fail(g_lexeme + " is not a IDENTITY");
    int32_t typeId = 0;
    if (!LookupType(g_lexeme, typeId)) return Fail(g_lexeme + " : undefined type");
    for (;;) {
        Next();
        if (!IsIdentifier(g_lexeme)) return Fail(g_lexeme + " is not a IDENTITY");
        if (FindSymbol(g_symbols, g_lexeme) != nullptr) return Fail(g_lexeme + " has been used");
        g_symbols[g_lexeme] = Symbol{SYM_VAR, typeId};
        // C++17 evaluates the right side before the left inserts the name, so the first variable
        // gets 0 and not 1.
        g_varIds[g_lexeme] = static_cast<int32_t>(g_varIds.size());
        g_varTypes.push_back(typeId);
        g_varLines.push_back(g_lineNo);
        Next();
        if (g_lexeme == ";") return true;
        if (g_lexeme != ",") return Fail(", or ; expected");
    }
}
