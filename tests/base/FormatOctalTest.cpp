/*
 * Checks the octal text of 16-bit values in both digit styles, one table row at a time. A failure
 * prints the value in decimal, with " fixed" added for the padded style.
 */
#include "base/FormatOctal.h"

#include <gtest/gtest.h>

namespace velmoran {
namespace {

struct OctalCase {
    uint16_t value;
    tOctalDigits digits;
    const char* text;
};

// Powers of eight show where a digit is gained: 0x0200 is 512, or 8 * 8 * 8, hence "1000".
TEST(FormatOctal, FixedSixDigitsOrTheFewestThatHoldTheValue) {
    const OctalCase cases[] = {
        {8, tOctalDigits::Fewest, "10"},
        {8, tOctalDigits::Fixed, "000010"},
        {0, tOctalDigits::Fewest, "0"},
        {0, tOctalDigits::Fixed, "000000"},
        {7, tOctalDigits::Fewest, "7"},
        {0x0200, tOctalDigits::Fewest, "1000"},
        {0x1000, tOctalDigits::Fewest, "10000"},
        {0x7FFF, tOctalDigits::Fewest, "77777"},
        // Bit 15 always gives six digits, its own the first.
        {0x8000, tOctalDigits::Fewest, "100000"},
        {0xFFFF, tOctalDigits::Fixed, "177777"},
        {0xFFFF, tOctalDigits::Fewest, "177777"},
    };
    for (const OctalCase& c : cases)
        EXPECT_EQ(FormatOctal(c.value, c.digits), c.text)
            << c.value << (c.digits == tOctalDigits::Fixed ? " fixed" : "");
}

} // namespace
} // namespace velmoran
