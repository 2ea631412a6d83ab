// The vocabulary registered at start-up, and the type operations on it.
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "tests/unit/fixture.h"

namespace {

// A null token prints as "null", so a refused literal and a parsed one can both be compared as
// plain strings.
std::string PrintedToken(const Token* token) {
    if (token == nullptr) return "null";
    std::ostringstream out;
    token->Print(out);
    return out.str();
}

// What ParseToken of the type makes of the lexeme, printed ("null" for none).
std::string Parsed(const Type& type, const std::string& lexeme) {
    // ParseToken hands over a token that the caller must delete. The unique_ptr does so after the
    // text has been built, and a null result needs no special case.
    std::unique_ptr<Token> token(type.ParseToken(lexeme));
    return PrintedToken(token.get());
}

}  // namespace

using StartUp = NetTest;

// The expected names are all different, so an equal size together with a hit for each name proves
// that the table holds these 16 entries and nothing else. For a constant the id is that of its
// type, not its value: "false" and "true" both carry 1, the id of bool.
TEST_F(StartUp, SymbolTable) {
    struct Entry {
        std::string name;
        int32_t kind;
        int32_t id;
    };
    const std::vector<Entry> expected = {
        {"", SYM_KEYWORD, 0},       {"type", SYM_KEYWORD, 0},   {"var", SYM_KEYWORD, 0},
        {"enum", SYM_KEYWORD, 0},   {"object", SYM_KEYWORD, 0}, {"array", SYM_KEYWORD, 0},
        {"place", SYM_KEYWORD, 0},  {"transition", SYM_KEYWORD, 0},
        {"if", SYM_KEYWORD, 0},     {"else", SYM_KEYWORD, 0},   {"void", SYM_TYPE, 0},
        {"bool", SYM_TYPE, 1},      {"false", SYM_CONST, 1},    {"true", SYM_CONST, 1},
        {"uint", SYM_TYPE, 2},      {"int", SYM_TYPE, 3},
    };
    EXPECT_EQ(g_symbols.size(), expected.size());
    for (const Entry& entry : expected) {
        auto it = g_symbols.find(entry.name);
        // This must stop the test on a missing name, since the next lines dereference the
        // iterator.
        ASSERT_NE(it, g_symbols.end()) << "\"" << entry.name << "\"";
        EXPECT_EQ(it->second.m_kind, entry.kind) << "\"" << entry.name << "\"";
        EXPECT_EQ(it->second.m_id, entry.id) << "\"" << entry.name << "\"";
    }
    EXPECT_TRUE(g_netNames.empty());
    EXPECT_TRUE(g_varIds.empty());
    EXPECT_TRUE(g_varTypes.empty());
}

TEST_F(StartUp, BuiltinTypes) {
    ASSERT_EQ(g_types.size(), 4u);
    // A type's id is its index in g_types, which is what lets an id from LookupType be used
    // directly as a subscript.
    for (size_t i = 0; i < g_types.size(); ++i) EXPECT_EQ(g_types[i]->GetId(), static_cast<int32_t>(i));

    // typeid asks for the exact class: void is a plain Type. The dynamic_casts below would also
    // accept a class derived from the one they name.
    EXPECT_EQ(typeid(*g_types[0]), typeid(Type));
    EXPECT_EQ(g_types[0]->GetName(), "void");

    const auto* boolean = dynamic_cast<const EnumType*>(g_types[1]);
    ASSERT_NE(boolean, nullptr);
    EXPECT_EQ(boolean->GetName(), "bool");
    // The order matters, because a constant's position is its value: "false" reads as 0 and "true"
    // as 1.
    EXPECT_EQ(boolean->GetConstants(), (std::vector<std::string>{"false", "true"}));

    const auto* unsignedType = dynamic_cast<const IntegerType*>(g_types[2]);
    ASSERT_NE(unsignedType, nullptr);
    EXPECT_EQ(unsignedType->GetName(), "uint");
    EXPECT_FALSE(unsignedType->IsSigned());

    const auto* signedType = dynamic_cast<const IntegerType*>(g_types[3]);
    ASSERT_NE(signedType, nullptr);
    EXPECT_EQ(signedType->GetName(), "int");
    EXPECT_TRUE(signedType->IsSigned());
}

// The declarations put a constant, a variable and a place beside the new type, so the lookup is
// also tried on names that are known but are no types. Colour gets id 4, the first after the four
// built-in types.
TEST_F(StartUp, LookupType) {
    ASSERT_TRUE(Declare(ParseTypeDecl, "enum Colour { red };"));
    ASSERT_TRUE(Declare(ParseVarDecl, "int x;"));
    ASSERT_TRUE(Declare(ParsePlaceDecl, "Buffer int"));
    struct Case {
        std::string name;
        bool ok;
        int32_t id;
    };
    const std::vector<Case> cases = {
        {"void", true, 0},   {"bool", true, 1},    {"uint", true, 2},   {"int", true, 3},
        {"Colour", true, 4}, {"true", false, 0},   {"red", false, 0},   {"place", false, 0},
        {"", false, 0},      {"x", false, 0},      {"Buffer", false, 0}, {"Int", false, 0},
        {"Shade", false, 0},
    };
    for (const Case& c : cases) {
        // No type has the id -7, so finding it again after a failed lookup shows that LookupType
        // leaves its output argument alone.
        int32_t id = -7;
        EXPECT_EQ(LookupType(c.name, id), c.ok) << "\"" << c.name << "\"";
        EXPECT_EQ(id, c.ok ? c.id : -7) << "\"" << c.name << "\"";
    }
}

TEST_F(StartUp, VoidHasNoValue) {
    const Type& voidType = *g_types[0];
    EXPECT_EQ(voidType.NewToken(), nullptr);
    EXPECT_EQ(voidType.ParseToken("0"), nullptr);
    EXPECT_EQ(voidType.ParseToken("void"), nullptr);
    // Void counts as a scalar although NewToken gives null for it, so IsScalar alone does not
    // promise a token.
    EXPECT_TRUE(voidType.IsScalar());
    EXPECT_FALSE(voidType.IsArray());
}

TEST_F(StartUp, ScalarLiterals) {
    const Type& boolean = *g_types[1];
    EXPECT_EQ(Parsed(boolean, "false"), "0");
    EXPECT_EQ(Parsed(boolean, "true"), "1");
    EXPECT_EQ(Parsed(boolean, "True"), "null");
    EXPECT_EQ(Parsed(boolean, "1"), "null");

    // uint and int read the same texts into the same words.
    for (const std::string text : {"0", "42", "0x1F", "0X1F", "12ab", "4294967295", "ab", "", "true"}) {
        // This compares the two types with each other and does not say which texts are accepted; a
        // text refused by both passes as "null" on either side.
        EXPECT_EQ(Parsed(*g_types[2], text), Parsed(*g_types[3], text)) << text;
    }
    EXPECT_EQ(Parsed(*g_types[3], "0x1F"), "31");
    // Printing takes the word as signed even for uint: 4294967295 is 0xFFFFFFFF and comes out as
    // -1.
    EXPECT_EQ(Parsed(*g_types[2], "4294967295"), "-1");
    EXPECT_EQ(Parsed(*g_types[3], "red"), "null");

    for (const Type* type : {g_types[1], g_types[2], g_types[3]}) {
        std::unique_ptr<Token> token(type->NewToken());
        EXPECT_EQ(typeid(*token), typeid(ScalarToken)) << type->GetName();
        EXPECT_EQ(PrintedToken(token.get()), "0") << type->GetName();
        EXPECT_TRUE(type->IsScalar());
        EXPECT_FALSE(type->IsArray());
    }
}

TEST_F(StartUp, DeclaredTypeOperations) {
    ASSERT_TRUE(Declare(ParseTypeDecl, "enum Colour { red, green };"));
    ASSERT_TRUE(Declare(ParseTypeDecl, "enum Size { small, red_ };"));
    ASSERT_TRUE(Declare(ParseTypeDecl, "enum None { };"));
    ASSERT_TRUE(Declare(ParseTypeDecl, "object Pair { int a, b; bool flag; };"));
    ASSERT_TRUE(Declare(ParseTypeDecl, "array Row int[3];"));
    // Four built-in types and five declarations make nine, with ids 4 to 8 in the order of
    // declaration. The reference casts below throw if a type is not of the class they name.
    ASSERT_EQ(g_types.size(), 9u);
    const auto& colour = dynamic_cast<const EnumType&>(*g_types[4]);
    const auto& size = dynamic_cast<const EnumType&>(*g_types[5]);
    const auto& none = dynamic_cast<const EnumType&>(*g_types[6]);
    const auto& pair = dynamic_cast<const ObjectType&>(*g_types[7]);
    const auto& row = dynamic_cast<const ArrayType&>(*g_types[8]);

    EXPECT_EQ(Parsed(colour, "green"), "1");
    EXPECT_EQ(Parsed(colour, "small"), "null");  // another enumeration's constant
    // Size has "red_", so this also shows that the beginning of a constant does not match it.
    EXPECT_EQ(Parsed(size, "red"), "null");
    EXPECT_EQ(colour.IndexOf("red"), 0u);
    // For an unknown name IndexOf gives the number of constants, here 2, which is one past the
    // last valid index.
    EXPECT_EQ(colour.IndexOf("blue"), 2u);
    EXPECT_EQ(Parsed(none, "red"), "null");
    EXPECT_EQ(Parsed(none, ""), "null");
    std::unique_ptr<Token> noneToken(none.NewToken());
    // An enumeration without constants still makes a token, and its word is 0 although no constant
    // stands for it.
    EXPECT_EQ(PrintedToken(noneToken.get()), "0");

    EXPECT_FALSE(pair.IsScalar());
    EXPECT_FALSE(pair.IsArray());
    EXPECT_EQ(Parsed(pair, "0"), "null");
    std::unique_ptr<Token> pairToken(pair.NewToken());
    EXPECT_EQ(typeid(*pairToken), typeid(ObjectToken));
    EXPECT_EQ(PrintedToken(pairToken.get()), "{0, 0, 0}");

    EXPECT_FALSE(row.IsScalar());
    EXPECT_TRUE(row.IsArray());
    EXPECT_EQ(Parsed(row, "0"), "null");
    std::unique_ptr<Token> rowToken(row.NewToken());
    EXPECT_EQ(typeid(*rowToken), typeid(ArrayToken));
    // Elements that are 0 are left out of the printed form, so a fresh array of three prints as
    // empty brackets.
    EXPECT_EQ(PrintedToken(rowToken.get()), "[]");
    uint32_t word = 0;
    EXPECT_TRUE(rowToken->GetValue(2, word));
    // Index 2 is the last of int[3]; an index past the end is reported by the result.
    EXPECT_FALSE(rowToken->GetValue(3, word));
}

// The record types are built directly and never registered, so the test needs neither the fixture
// nor the global tables.
TEST(ObjectFields, AddAndFind) {
    ObjectType pair(4, "Pair");
    ObjectType other(5, "Other");
    EXPECT_TRUE(pair.AddField("a", 3));
    EXPECT_TRUE(pair.AddField("b", 1));
    EXPECT_FALSE(pair.AddField("a", 1));  // repeated, whatever its type
    EXPECT_TRUE(pair.AddField("A", 3));   // case matters
    EXPECT_TRUE(other.AddField("a", 3));  // each record has its own names
    using Fields = std::vector<std::pair<std::string, int32_t>>;
    // The refused second "a" has left no trace: the first one keeps its type 3, and the fields
    // stay in the order they were added.
    EXPECT_EQ(pair.GetFields(), (Fields{{"a", 3}, {"b", 1}, {"A", 3}}));

    uint32_t index = 99;
    EXPECT_TRUE(pair.FindField("b", index));
    EXPECT_EQ(index, 1u);
    EXPECT_FALSE(pair.FindField("c", index));
    // Unlike LookupType, a failed FindField does write its output: the number of fields, here 3. A
    // caller must test the result before using the index.
    EXPECT_EQ(index, 3u);
}
