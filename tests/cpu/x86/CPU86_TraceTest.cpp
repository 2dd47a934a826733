// The texts trace lines are built from.
#include "cpu/x86/CPU86_Trace.h"

#include <gtest/gtest.h>

#include <string>

namespace velmoran::x86 {
namespace {

// Converts each mode value to its text, with 3 and 255 standing for values outside the known
// modes.
TEST(X86Trace, ModeTextsNameTheThreeModesAndFlagAnyOther) {
    const struct {
        uint8_t mode;
        const char* text;
    } cases[] = {{cmReal, "REAL"}, {cmProtected, "PROT"}, {cmV86, "VM86"}, {3, "UNKMode"}, {255, "UNKMode"}};
    for (const auto& c : cases) {
        // Starting non-empty shows that the text is replaced, not appended to.
        std::string text = "stale";
        CPU86_ModeText(c.mode, text);
        EXPECT_EQ(text, c.text) << int{c.mode};
    }
}

} // namespace
} // namespace velmoran::x86
