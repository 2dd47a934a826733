#include "ui/editor/ScriptTextEdits.h"

#include <gtest/gtest.h>

#include <string>

namespace velmoran {
namespace {

TEST(ScriptTextEditsTest, IndentsAreTheLeadingBlanksAndAnUnindentTakesATabOrTwoSpaces) {
    EXPECT_TRUE(LeadingBlanks(u"\t  if x then") == u"\t  ");
    EXPECT_TRUE(LeadingBlanks(u"if") == u"");
    EXPECT_TRUE(LeadingBlanks(u"   ") == u"   ");
    struct Case {
        std::u16string_view line;
        int32_t length;
    };
    const Case cases[] = {{u"\t\tx", 1}, {u"   x", 2}, {u" x", 1}, {u" \tx", 1}, {u"x", 0}, {u"", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(UnindentLength(c.line), c.length) << std::string(c.line.begin(), c.line.end());
}

TEST(ScriptTextEditsTest, DeletingAWordTakesItsRestAndTheBlanksBehindIt) {
    struct Case {
        std::u16string_view line;
        int32_t column;
        int32_t end;
    };
    const Case cases[] = {
        {u"print abc12  + x", 0, 6},   // "print "
        {u"print abc12  + x", 8, 13},  // "c12  "
        {u"print abc12  + x", 11, 13}, // the blanks
        {u"print abc12  + x", 13, 15}, // "+ "
        {u"print", 5, 5},              // at the end
        {u"print", 9, 5},
    };
    for (const Case& c : cases) EXPECT_EQ(DeleteWordEnd(c.line, c.column), c.end) << c.column;
}

TEST(ScriptTextEditsTest, BracketsMatchTheirPartnerOfTheSameColour) {
    const std::u16string_view text = u"f(a[1], (b))\nprint \"(\" + g(x) ' )\ny = (1 +\n 2)";
    struct Case {
        int32_t position;
        int32_t match;
    };
    const Case cases[] = {
        {1, 11},  // f( ... ) across the nested pairs
        {11, 1},  // and back
        {12, 1},  // just behind the closing bracket
        {3, 5},   // [ ]
        {8, 10},  // inner ( )
        {20, -1}, // the bracket in the string has no partner in strings
        {26, 28}, // g(x), passing the string's bracket
        {32, -1}, // the comment's bracket
        {38, 45}, // across the line break
        {0, -1},  // no bracket at or before the caret
        {-1, -1}, {99, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchingBracket(text, c.position), c.match) << c.position;
}

} // namespace
} // namespace velmoran
