/*
 * Checks how floating-point numbers become text and how they round to 64-bit integers. The tables
 * feed a value, and for the general formatter its settings too, to one function per test and
 * compare the exact result. Two small text helpers, for trailing zeros and for decimal commas, are
 * checked on plain strings at the end.
 */
#include "base/NoxNumberFormat.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmoran {
namespace {

constexpr long double kInf = std::numeric_limits<long double>::infinity();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

struct tValueText {
    long double value;
    const char* text;
};

// How float number values print.
TEST(NoxNumberFormat, NumberValuesPrint) {
    // At most 18 significant digits and 18 decimals appear: 2^63 prints as
    // 9.22337203685477581E+18, and 1e-19 falls below the last decimal and prints as 0. A NaN loses
    // its sign, an infinity keeps it.
    const tValueText cases[] = {
        {1.5L, "1.5"},
        {1234.5678L, "1234.5678"},
        {0.1L, "0.1"},
        {0.5L, "0.5"},
        {123.456L, "123.456"},
        {123456789.5L, "123456790"},
        {99999999.99L, "100000000"},
        {1.5e18L, "1500000000000000000"},
        {1e20L, "1E+20"},
        {1e19L, "1E+19"},
        {0x1p63L, "9.22337203685477581E+18"},
        {1e-19L, "0"},
        {1e-18L, "0.000000000000000001"},
        {1.5e-7L, "0.00000015"},
        {0.0L, "0"},
        {42.0L, "42"},
        {-2.25L, "-2.25"},
        {-1e300L, "-1E+300"},
        // Values stored in narrower floats show their own binary value.
        {0.1f, "0.100000001490116119"},
        {0.1, "0.100000000000000006"},
        {12345.678L, "12345.678"},
        {kInf, "INF"},
        {-kInf, "-INF"},
        {std::numeric_limits<long double>::quiet_NaN(), "NAN"},
        {-std::numeric_limits<long double>::quiet_NaN(), "NAN"},
    };
    for (const tValueText& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatNumberValue(c.value), c.text);
    }
}

// The fields stand in the order of FormatNumberText's arguments, so a row reads as the call
// followed by its result.
struct tFormatCase {
    // The width counts the sign and the point too: 3.14159265 in 6 characters leaves four
    // decimals, "3.1416". It is no hard limit, since 1000 in a width of 2 still prints in full:
    // "1E+3" would be just as long.
    int width, maxDecimals, minDecimals;
    long double value;
    bool trimZeros, adaptive;
    int smallMaxDecimals;
    const char* text;
};

TEST(NoxNumberFormat, FormatNumberTextHonoursItsSettings) {
    // Without adaptive decimals, 12345.678 uses 5 of the 18 digits before the point, which leaves
    // 13 decimals.
    const tFormatCase cases[] = {
        {0, 18, 0, 1.5L, true, true, 18, ""},
        {-3, 18, 0, 1.5L, true, true, 18, ""},
        {1, 18, 0, -5.0L, true, true, 18, "-"},
        {1, 18, 0, -kInf, true, true, 18, "-"},
        // No room for decimals: the integer rounded half away from zero.
        {2, 18, 0, 2.5L, true, true, 18, "3"},
        {2, 18, 0, 3.5L, true, true, 18, "4"},
        {50, 0, 0, 2.5L, true, true, 18, "3"},
        // The field limits the decimals.
        {6, 18, 0, 3.14159265L, true, true, 18, "3.1416"},
        // Integers too wide for the field: the first exponent form that fits,
        // else one that overshoots less than the integer, else the integer.
        {5, 0, 0, 123456789.0L, true, true, 18, "1E+8"},
        {3, 0, 0, 123456789.0L, true, true, 18, "1E+8"},
        {2, 0, 0, 1000.0L, true, true, 18, "1000"},
        {6, 0, 0, -123456.0L, true, true, 18, "-1E+5"},
        {6, 18, 0, 1e20L, true, true, 18, "1E+20"},
        {50, 18, 0, 1e20L, false, true, 18, "1.00000000000000000E+20"},
        // Without adaptive decimals, MaxDecimals less what the integer digits
        // use of the 18 significant ones.
        {50, 3, 0, 2.0L / 3, true, false, 18, "0.667"},
        {10, 4, 0, 1.5L, false, false, 18, "1.5000"},
        {50, 18, 0, 12345.678L, false, false, 18, "12345.6780000000000"},
        {50, 18, 0, 1.5e18L, false, false, 18, "1500000000000000000"},
        // MinDecimals survive trimming.
        {50, 18, 2, 1.0L, true, true, 18, "1.00"},
        {50, 18, 3, 1e-19L, true, true, 18, "0.000"},
        // NumberToStr-style settings: small values get no more than its decimals.
        {100, 2, 0, 1234.5678L, true, true, 2, "1234.57"},
        {100, 2, 0, 0.001234L, true, true, 2, "0"},
        {100, 5, 0, 0.001234L, true, true, 5, "0.00123"},
    };
    for (const tFormatCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatNumberText(c.width, c.maxDecimals, c.minDecimals, c.value, c.trimZeros, c.adaptive,
                                   c.smallMaxDecimals),
                  c.text);
    }
}

// Ties go towards positive infinity: 2.5 gives 3, but -2.5 gives -2 and -0.5 gives 0.
TEST(NoxNumberFormat, RoundHalfAway) {
    const struct {
        // The rows at the ends of the range need a long double with 64 bits of precision. In a
        // 53-bit double, 2^63 - 1 would become 2^63 and no longer fit an int64_t.
        long double value;
        int64_t rounded;
    } cases[] = {
        {2.5L, 3},
        {-2.5L, -2},
        {2.4999L, 2},
        {-2.6L, -3},
        {-2.5000001L, -3},
        {0.5L, 1},
        {-0.5L, 0},
        {0.0L, 0},
        {0x1p63L - 1, kInt64Max},
        {-0x1p63L, kInt64Min},
        {-0x1p63L + 0.5L, kInt64Min + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<double>(c.value));
        int64_t rounded = 0;
        EXPECT_TRUE(TryRoundHalfAway(c.value, rounded));
        EXPECT_EQ(rounded, c.rounded);
        EXPECT_EQ(RoundHalfAway(c.value), c.rounded);
    }
}

TEST(NoxNumberFormat, RoundHalfAwayOutsideTheInt64RangeGivesTheIntegerIndefinite) {
    const long double cases[] = {
        0x1p63L - 0.5L, // rounds up past the largest int64
        0x1p63L,        -0x1p63L - 1, 1e300L, kInf, -kInf, std::numeric_limits<long double>::quiet_NaN(),
    };
    for (long double value : cases) {
        SCOPED_TRACE(static_cast<double>(value));
        // A marker value: a failed call must leave the caller's variable as it was.
        int64_t rounded = 12345;
        EXPECT_FALSE(TryRoundHalfAway(value, rounded));
        EXPECT_EQ(rounded, 12345);
        // The same result is valid for -2^63, so only TryRoundHalfAway tells that value from a
        // failure.
        EXPECT_EQ(RoundHalfAway(value), kInt64Min);
    }
}

// Only zeros behind a point or comma go, so "100" and "100E+5" stay whole. The separator goes too
// when no decimal is left, and an exponent is kept. minDecimals limits the trimming but adds
// nothing: "1.2" with 5 stays "1.2".
TEST(NoxNumberFormat, TrimFractionZeros) {
    const struct {
        const char* text;
        int minDecimals;
        const char* trimmed;
    } cases[] = {
        {"", 0, ""},
        {"1.2300", 0, "1.23"},
        {"1.000", 0, "1"},
        {"1.000", 2, "1.00"},
        {"1.2300", 3, "1.230"},
        {"1.2", 5, "1.2"},
        {"100", 0, "100"},
        {"10.0", 0, "10"},
        {"0.000", 0, "0"},
        {"1,500", 0, "1,5"},
        {"1.0E+5", 0, "1E+5"},
        {"1.50e-3", 0, "1.5e-3"},
        {"1.00 E+5", 0, "1E+5"},
        {"100E+5", 0, "100E+5"},
        {"1.25", 0, "1.25"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TrimFractionZeros(c.text, c.minDecimals), c.trimmed);
    }
}

TEST(NoxNumberFormat, CommaToPoint) {
    // Commas are replaced one for one, whether or not they stand between digits.
    EXPECT_EQ(CommaToPoint(""), "");
    EXPECT_EQ(CommaToPoint("1,5"), "1.5");
    EXPECT_EQ(CommaToPoint("a,b,,c"), "a.b..c");
}

} // namespace
} // namespace velmoran
