/*
 * Checks the three lookup tables that weigh red, green and blue, and GreyValue, whose results
 * match the sum of one entry from each. The table tests look at rounding and at the order of the
 * entries, the other at whole colours.
 */
#include "gfx/NoxGreyTables.h"

#include <gtest/gtest.h>

using namespace velmoran;

// Entries are i x 0.3, 0.591 and 0.11, rounded with ties to even.
TEST(GreyTables, RoundToNearestWithTiesToEven) {
    struct Case {
        const tGreyTable& table;
        int index;
        int expected;
    };
    const Case cases[] = {
        {GreyTableRed, 0, 0},      {GreyTableRed, 5, 2},       // 1.5
        {GreyTableRed, 15, 4},     {GreyTableRed, 25, 8},      // 4.5, 7.5
        {GreyTableRed, 255, 76},   {GreyTableRed, 2, 1},       // 76.5, 0.6
        {GreyTableGreen, 1, 1},    {GreyTableGreen, 255, 151}, // 0.591, 150.705
        {GreyTableGreen, 100, 59}, {GreyTableBlue, 50, 6},     // 59.1, 5.5
        {GreyTableBlue, 150, 16},  {GreyTableBlue, 250, 28},   // 16.5, 27.5
        {GreyTableBlue, 4, 0},     {GreyTableBlue, 255, 28},   // 0.44, 28.05
    };
    for (const Case& t : cases) EXPECT_EQ(t.table[t.index], t.expected) << "index " << t.index;
}

TEST(GreyTables, GreyValueOfPrimariesAndWhite) {
    // The entries are rounded before they are added, and the three largest still meet exactly at
    // 76 + 151 + 28 = 255, so white stays within a byte.
    EXPECT_EQ(GreyValue(0xFFFFFF), 255);
    EXPECT_EQ(GreyValue(0x000000), 0);
    EXPECT_EQ(GreyValue(0xFF0000), 76);
    EXPECT_EQ(GreyValue(0x00FF00), 151);
    EXPECT_EQ(GreyValue(0x0000FF), 28);
    EXPECT_EQ(GreyValue(0xAB000000), 0); // the unused top byte plays no part
}

// A brighter component must not give a darker grey.
TEST(GreyTables, RowsNeverDecrease) {
    for (const tGreyTable* table : {&GreyTableRed, &GreyTableGreen, &GreyTableBlue})
        for (int i = 1; i < 256; ++i) EXPECT_LE((*table)[i - 1], (*table)[i]);
}
