/*
 * Declares a type, then a variable and a place that name it, and checks the global tables'
 * contents.
 */
#include "tests/unit/fixture.h"

TEST_F(NetTest, DeclaresThroughTheReaders) {
    ASSERT_TRUE(Declare(ParseTypeDecl, "enum Colour { red, green };"));
    ASSERT_TRUE(Declare(ParseVarDecl, "Colour c;"));
    ASSERT_TRUE(Declare(ParsePlaceDecl, "P Colour red"));
    SizeVariableTables();
    EXPECT_EQ(g_types.size(), 5u);
    EXPECT_EQ(g_varIds.at("c"), 0);
    EXPECT_EQ(g_places.size(), 1u);
}
