// What the declaration readers leave in the tables: ids, shapes, fields, and
// the place's recorded texts, which no output shows directly.
#include <string>
#include <vector>

#include "tests/unit/fixture.h"

namespace {

// Feeds single declaration lines to the readers and then looks into the global tables they fill:
// types, symbols, variables and places. SymbolOf and SameSymbol make those lookups short, with
// kind -1 standing for a name that is not in the table. Within a test the declarations build on
// each other, so the expected ids depend on their order. Failing lines are run too, to pin down
// what they leave behind.
Symbol SymbolOf(const std::string& name) {
    auto it = g_symbols.find(name);
    return it == g_symbols.end() ? Symbol{-1, -1} : it->second;
}

bool SameSymbol(const Symbol& a, const Symbol& b) { return a.m_kind == b.m_kind && a.m_id == b.m_id; }

}  // namespace

using Declarations = NetTest;

// Ids 0 to 3 are taken before the first declaration, and the seven types declared here get 4 to
// 10, which makes 11 in all.
TEST_F(Declarations, TypesTakeIdsFromFourInOrder) {
    testing::internal::CaptureStdout();
    ASSERT_TRUE(Declare(ParseTypeDecl, "enum Colour { red, green, };"));
    ASSERT_TRUE(Declare(ParseTypeDecl, "object Node { Node next; Colour c, d; int int; };"));
    // The element type is the array itself, id 6, so the name has to be known before the element
    // is looked up.
    ASSERT_TRUE(Declare(ParseTypeDecl, "array Chain Chain[2];"));
    // A length is read from its leading digits and the rest up to the bracket is passed over:
    // 10abc gives 10, 1.5 gives 1 and 0x10 gives 0.
    ASSERT_TRUE(Declare(ParseTypeDecl, "array Row int[10abc]; array Other int[3];"));
    ASSERT_TRUE(Declare(ParseTypeDecl, "array One bool[1.5];"));
    ASSERT_TRUE(Declare(ParseTypeDecl, "array Zero Colour[0x10];"));
    // The largest value of 32 bits without a sign, which must not turn negative or wrap.
    ASSERT_TRUE(Declare(ParseTypeDecl, "array Big int[4294967295];"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    ASSERT_EQ(g_types.size(), 11u);
    // A type's id is also its index in g_types, which lets the lookups below go straight from a
    // symbol to its type.
    for (size_t i = 0; i < g_types.size(); ++i) EXPECT_EQ(g_types[i]->GetId(), static_cast<int32_t>(i));
    EXPECT_TRUE(SameSymbol(SymbolOf("Colour"), {SYM_TYPE, 4}));
    // A constant's symbol carries the id of its enum, not its own position, so red and green both
    // have 4. The position follows from the order in GetConstants.
    EXPECT_TRUE(SameSymbol(SymbolOf("red"), {SYM_CONST, 4}));
    EXPECT_TRUE(SameSymbol(SymbolOf("green"), {SYM_CONST, 4}));
    EXPECT_EQ(dynamic_cast<const EnumType&>(*g_types[4]).GetConstants(),
              (std::vector<std::string>{"red", "green"}));

    // Field names stay out of the symbol table; a field may name its own type.
    using Fields = std::vector<std::pair<std::string, int32_t>>;
    EXPECT_EQ(dynamic_cast<const ObjectType&>(*g_types[5]).GetFields(),
              (Fields{{"next", 5}, {"c", 4}, {"d", 4}, {"int", 3}}));
    EXPECT_EQ(SymbolOf("next").m_kind, -1);

    struct Shape {
        std::string name;
        uint64_t length;
        int32_t element;
    };
    const std::vector<Shape> shapes = {
        {"Chain", 2, 6}, {"Row", 10, 3}, {"One", 1, 1}, {"Zero", 0, 4}, {"Big", 4294967295u, 3},
    };
    for (const Shape& shape : shapes) {
        const Symbol symbol = SymbolOf(shape.name);
        // Fatal, because the id is used as an index on the next line.
        ASSERT_EQ(symbol.m_kind, SYM_TYPE) << shape.name;
        const auto& array = dynamic_cast<const ArrayType&>(*g_types.at(symbol.m_id));
        EXPECT_EQ(array.GetName(), shape.name);
        EXPECT_EQ(array.GetLength(), shape.length) << shape.name;
        EXPECT_EQ(array.GetElementType(), shape.element) << shape.name;
    }
    // Only the first declaration of a line counts.
    EXPECT_EQ(SymbolOf("Other").m_kind, -1);
}

// A failed declaration is not undone: its name and the constants read so far
// stay in the symbol table, but the type never enters the registry.
TEST_F(Declarations, FailedTypeLeavesItsNamesOnly) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Declare(ParseTypeDecl, "enum Colour { red, green blue };"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ", or } expected\n");
    EXPECT_EQ(g_types.size(), 4u);
    EXPECT_TRUE(SameSymbol(SymbolOf("Colour"), {SYM_TYPE, 4}));
    EXPECT_TRUE(SameSymbol(SymbolOf("red"), {SYM_CONST, 4}));
    // green is entered before the missing comma after it is noticed; blue is never reached.
    EXPECT_TRUE(SameSymbol(SymbolOf("green"), {SYM_CONST, 4}));
    EXPECT_EQ(SymbolOf("blue").m_kind, -1);

    testing::internal::CaptureStdout();
    EXPECT_FALSE(Declare(ParseTypeDecl, "object Pair { int a; int a; };"));
    EXPECT_FALSE(Declare(ParseTypeDecl, "array Row int[8]"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a : field name redefined\n; expected\n");
    EXPECT_EQ(g_types.size(), 4u);
    // Pair and Row both carry 4. The id is the next free index of the registry, and as no failed
    // type enters it, the index stays the same for the next attempt.
    EXPECT_TRUE(SameSymbol(SymbolOf("Pair"), {SYM_TYPE, 4}));
    EXPECT_TRUE(SameSymbol(SymbolOf("Row"), {SYM_TYPE, 4}));
}

TEST_F(Declarations, VariableIdsCountOverTheWholeFile) {
    ASSERT_TRUE(Declare(ParseTypeDecl, "enum Colour { red };"));
    ASSERT_TRUE(Declare(ParseVarDecl, "int a;"));
    ASSERT_TRUE(Declare(ParseVarDecl, "bool b, d;"));
    // The text after the semicolon is ignored, as the lookup of junk below confirms.
    ASSERT_TRUE(Declare(ParseVarDecl, "Colour c; junk"));
    ASSERT_TRUE(Declare(ParseVarDecl, "void v;"));
    EXPECT_EQ(g_varIds, (std::map<std::string, int32_t>{{"a", 0}, {"b", 1}, {"d", 2}, {"c", 3}, {"v", 4}}));
    // Indexed by variable id: a is variable 0 of type 3, c is variable 3 of type 4.
    EXPECT_EQ(g_varTypes, (std::vector<int32_t>{3, 1, 1, 4, 0}));
    // The symbol of a variable holds its type's id; the variable's own id is found in g_varIds.
    EXPECT_TRUE(SameSymbol(SymbolOf("a"), {SYM_VAR, 3}));
    EXPECT_TRUE(SameSymbol(SymbolOf("c"), {SYM_VAR, 4}));
    EXPECT_EQ(SymbolOf("junk").m_kind, -1);

    // The variables of a failing line read before the error stay declared.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Declare(ParseVarDecl, "int e, f g;"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ", or ; expected\n");
    // Numbering goes on from the line before, 5 and 6 after the five variables above, although
    // this line fails.
    EXPECT_EQ(g_varIds.at("e"), 5);
    EXPECT_EQ(g_varIds.at("f"), 6);
    EXPECT_EQ(g_varTypes.size(), 7u);
    EXPECT_EQ(g_varIds.count("g"), 0u);
}

TEST_F(Declarations, PlaceRecordsItsTexts) {
    struct Case {
        std::string line;
        std::string name;
        std::string typeName;
        std::string initText;
    };
    // The initial text starts right behind the type's name and keeps its blanks, while blanks
    // between name and type are dropped. Nothing is checked at this point: a missing type, a
    // number as a name and even a blank line are accepted.
    const std::vector<Case> cases = {
        {"Buffer Colour red, green, red", "Buffer", "Colour", " red, green, red"},
        {"Spaced  int   1,  2 ", "Spaced", "int", "   1,  2 "},
        {"Empty Colour", "Empty", "Colour", ""},
        {"Lonely", "Lonely", "", ""},
        {"   ", "", "", ""},
        {"int int 1", "int", "int", " 1"},
        {"5 int", "5", "int", ""},
        {"P\tint\t1 ; x = 1", "P", "int", "\t1 ; x = 1"},
        {"Odd int )(garbage", "Odd", "int", " )(garbage"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(Declare(ParsePlaceDecl, cases[i].line)) << cases[i].line;
        // Fatal, since the place is fetched by this index.
        ASSERT_EQ(g_places.size(), i + 1);
        const Place& place = *g_places[i];
        EXPECT_EQ(place.GetIndex(), static_cast<int32_t>(i)) << cases[i].line;
        EXPECT_EQ(place.GetName(), cases[i].name) << cases[i].line;
        EXPECT_EQ(place.GetTypeName(), cases[i].typeName) << cases[i].line;
        EXPECT_EQ(place.GetInitText(), cases[i].initText) << cases[i].line;
        const Symbol& symbol = g_netNames.at(cases[i].name);
        EXPECT_TRUE(SameSymbol(symbol, {SYM_PLACE, static_cast<int32_t>(i)})) << cases[i].line;
    }
    // Place names live apart from the symbol table.
    EXPECT_TRUE(SameSymbol(SymbolOf("int"), {SYM_TYPE, 3}));
    EXPECT_EQ(SymbolOf("Buffer").m_kind, -1);
}

TEST_F(Declarations, RepeatedPlaceNameGoesToTheLaterPlace) {
    ASSERT_TRUE(Declare(ParsePlaceDecl, "Buffer int 1"));
    ASSERT_TRUE(Declare(ParsePlaceDecl, "Other int"));
    testing::internal::CaptureStdout();
    // Returns true in spite of the message: a repeated name is reported but the place is still
    // added.
    EXPECT_TRUE(Declare(ParsePlaceDecl, "Buffer bool true"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Buffer : place/transition name redefined\n");
    ASSERT_EQ(g_places.size(), 3u);
    EXPECT_EQ(g_places[0]->GetName(), "Buffer");
    EXPECT_EQ(g_places[2]->GetName(), "Buffer");
    EXPECT_EQ(g_places[2]->GetTypeName(), "bool");
    // Both places stay in g_places, but the name now leads to index 2, so the first Buffer can be
    // reached only by its index.
    EXPECT_TRUE(SameSymbol(g_netNames.at("Buffer"), {SYM_PLACE, 2}));
    EXPECT_TRUE(SameSymbol(g_netNames.at("Other"), {SYM_PLACE, 1}));
}
