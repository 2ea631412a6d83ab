// Type declarations: enum, object and array, one per line.
#include <memory>

#include "net/output.h"
#include "reader/readers.h"
#include "reader/tokenizer.h"
#include "types/type.h"

// Reads one type declaration a call, word by word: Next() replaces the shared g_lexeme, so a word
// needed later is used or copied before reading on. The new name enters g_symbols first, then the
// body parser chosen by the keyword fills the type, and only a complete body puts it into g_types.
// A mismatch on the way returns through Fail.
static bool Expect(const char* punctuation) {
    Next();
    if (g_lexeme == punctuation) return true;
    return Fail(std::string(punctuation) + " expected");
}

// A name for something new: an identifier with no entry in g_symbols.
static bool NewName() {
    if (!IsIdentifier(g_lexeme)) return Fail(g_lexeme + " is not a IDENTITY");
    if (FindSymbol(g_symbols, g_lexeme) != nullptr) return Fail(g_lexeme + " has been used");
    return true;
}

// An identifier naming an existing type.
static bool ExistingType(int32_t& typeId) {
    if (!IsIdentifier(g_lexeme)) return Fail(g_lexeme + " is not a IDENTITY");
    if (!LookupType(g_lexeme, typeId)) return Fail(g_lexeme + " : undefined type");
    return true;
}

// An empty list and a comma before the } both pass: after "{ a, }" the loop test meets the } and
// ends. Constants share g_symbols with types and variables, so NewName refuses a repeated constant
// or one named like its own enum.
static bool ParseEnumBody(EnumType& type) {
    if (!Expect("{")) return false;
    Next();
    while (g_lexeme != "}") {
        if (!NewName()) return false;
        type.AddConstant(g_lexeme);
        g_symbols[g_lexeme] = Symbol{SYM_CONST, type.GetId()};
        Next();
        if (g_lexeme == "}") break;
        if (g_lexeme != ",") return Fail(", or } expected");
        Next();
    }
    return Expect(";");
}

// Field names go to the type and not into g_symbols, so nothing here compares them with the names
// of types or constants.
static bool ParseObjectBody(ObjectType& type) {
    if (!Expect("{")) return false;
    for (;;) {
        Next();
        if (g_lexeme == "}") break;
        int32_t fieldType = 0;
        if (!ExistingType(fieldType)) return false;
        for (;;) {
            Next();
            if (!IsIdentifier(g_lexeme)) return Fail(g_lexeme + " is not a IDENTITY");
            if (!type.AddField(g_lexeme, fieldType)) return Fail(g_lexeme + " : field name redefined");
            Next();
            if (g_lexeme == ";") break;
            if (g_lexeme != ",") return Fail(", or ; expected");
        }
    }
    return Expect(";");
}

static bool ParseArrayBody(ArrayType& type) {
    Next();
    int32_t elementType = 0;
    if (!ExistingType(elementType)) return false;
    if (!Expect("[")) return false;
    Next();
    uint32_t count = 0;
    if (!ParseCount(g_lexeme, count)) return Fail("number expected");
    if (!Expect("]") || !Expect(";")) return false;
    type.SetShape(count, elementType);
    return true;
}

bool ParseTypeDecl() {
    Next();
    const std::string keyword = g_lexeme;
    // Any other word returns false without a message and stays in g_lexeme.
    if (keyword != "enum" && keyword != "object" && keyword != "array") return false;
    Next();
    if (!NewName()) return false;
    // The index the type will take in g_types, since the body parsers push nothing there: with
    // three types present, 3.
    const int32_t id = static_cast<int32_t>(g_types.size());
    g_symbols[g_lexeme] = Symbol{SYM_TYPE, id};

    bool ok = false;
    std::unique_ptr<Type> type;
    if (keyword == "enum") {
        auto* enumType = new EnumType(id, g_lexeme);
        type.reset(enumType);
        ok = ParseEnumBody(*enumType);
    } else if (keyword == "object") {
        auto* objectType = new ObjectType(id, g_lexeme);
        type.reset(objectType);
        ok = ParseObjectBody(*objectType);
    } else {
        auto* arrayType = new ArrayType(id, g_lexeme);
        type.reset(arrayType);
        ok = ParseArrayBody(*arrayType);
    }
    // release() hands the finished type to g_types; after a failed body the unique_ptr deletes it.
    if (ok) g_types.push_back(type.release());
    return ok;
}
