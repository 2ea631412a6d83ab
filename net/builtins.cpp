// The reserved words and built-in types every net can use.
#include "net/net.h"
#include "types/type.h"

// Fills the symbol table with the reserved words and the type table with void, bool, uint and int,
// numbered 0 to 3. A type's number is its position in g_types, so the table must be empty on entry
// and the pushes must keep this order.
void RegisterBuiltins() {
    static const char* const kKeywords[] = {"",  "type",       "var", "enum", "object",
                                            "array", "place", "transition", "if", "else"};
    for (const char* keyword : kKeywords) g_symbols[keyword] = Symbol{SYM_KEYWORD, 0};

    g_types.push_back(new Type(0, "void"));
    g_symbols["void"] = Symbol{SYM_TYPE, 0};

    auto* boolean = new EnumType(1, "bool");
    boolean->AddConstant("false");
    boolean->AddConstant("true");
    g_types.push_back(boolean);
    g_symbols["bool"] = Symbol{SYM_TYPE, 1};
    g_symbols["false"] = Symbol{SYM_CONST, 1};
    g_symbols["true"] = Symbol{SYM_CONST, 1};

    g_types.push_back(new IntegerType(2, "uint", false));
    g_symbols["uint"] = Symbol{SYM_TYPE, 2};
    g_types.push_back(new IntegerType(3, "int", true));
    g_symbols["int"] = Symbol{SYM_TYPE, 3};
}
