/*
 * Checks the text rules behind the script editor's keys: indenting, unindenting, smart tab and
 * backspace, deleting a word and matching brackets. The functions take plain text and a caret and
 * answer with a length, a position or the text to insert, so no editor widget is needed here. Tab
 * and backspace work in screen columns rather than characters, which is why the column and fill
 * rules are tested before them. Their cases draw the caret as '|' inside the line.
 */
#include "ui/editor/ScriptTextEdits.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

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
    // One tab or at most two spaces are taken, never a mixture: in " \tx" the space goes and the
    // tab behind it stays.
    const Case cases[] = {{u"\t\tx", 1}, {u"   x", 2}, {u" x", 1}, {u" \tx", 1}, {u"x", 0}, {u"", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(UnindentLength(c.line), c.length) << std::string(c.line.begin(), c.line.end());
}

TEST(ScriptTextEditsTest, ScreenColumnsExpandTabsToTheNextStopAndFillsUseTabsThenSpaces) {
    // Tab stops lie two columns apart, so a tab fills one or two columns: behind "a" it covers
    // column 1 alone, at the start of a line columns 0 and 1.
    EXPECT_EQ(DisplayColumn(u"a\tb", 1), 1);
    EXPECT_EQ(DisplayColumn(u"a\tb", 2), 2); // the tab fills one column
    EXPECT_EQ(DisplayColumn(u"\t\tb", 2), 4);
    EXPECT_EQ(DisplayColumn(u" \t", 2), 2);
    EXPECT_EQ(DisplayColumn(u"ab", 5), 5); // past the end
    // From column 0 to 5, tabs reach 2 and 4 and one space makes up the rest. A target at or
    // before the start gives an empty fill, not an error.
    EXPECT_TRUE(IndentFill(0, 5) == u"\t\t ");
    EXPECT_TRUE(IndentFill(1, 4) == u"\t\t");
    EXPECT_TRUE(IndentFill(3, 4) == u"\t");
    EXPECT_TRUE(IndentFill(3, 3) == u"");
    EXPECT_TRUE(IndentFill(4, 2) == u"");
}

// Lines above the caret's, nearest first, and where the caret is shown by
// '|' in its line.
struct tIndentCase {
    const char* what;
    std::vector<std::u16string_view> above;
    std::u16string_view line;
};

std::string Narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

TEST(ScriptTextEditsTest, ASmartTabGoesToUnderTheNextWordOfTheNearestLineAbove) {
    struct Case {
        tIndentCase at;
        std::u16string_view typed;
    };
    // The target is the first word start to the right of the caret's screen column. In the case
    // with tabs above, "1" starts at column 6 and "y" at 8; the caret behind "\tx = " is at column
    // 6 too, so "1" does not count and one tab leads to 8. Without a target the answer is a plain
    // tab.
    const Case cases[] = {
        {{"under the first word of an indented line", {u"    if x then"}, u"|"}, u"\t\t"},
        {{"odd columns end in a space", {u"   print x"}, u"|"}, u"\t "},
        {{"from a word's end to the next", {u"dim count as integer"}, u"dim| "}, u"\t"},
        {{"from inside a word to the next", {u"dim count as integer"}, u"d|"}, u"\t\t"},
        {{"from a word's start to the next", {u"dim count as integer"}, u"|"}, u"\t\t"},
        {{"tabs above count to their stop", {u"\tx = 1\ty = 2"}, u"\tx = |"}, u"\t"},
        {{"blank lines are passed over", {u"", u"  \t", u"  next"}, u"|"}, u"\t"},
        {{"only the nearest line that is not blank", {u"a", u"      far"}, u"|"}, u"\t"},
        {{"past the last word, a tab", {u"  x"}, u"  x|"}, u"\t"},
        {{"the first line, a tab", {}, u"ab|"}, u"\t"},
        {{"nothing but blank lines above, a tab", {u"  ", u""}, u"|"}, u"\t"},
    };
    for (const Case& c : cases) {
        std::u16string line(c.at.line);
        // The index of '|' becomes the caret once the mark is erased, so each case must contain
        // one; without it the erase would throw.
        const auto caret = static_cast<int32_t>(line.find(u'|'));
        line.erase(static_cast<size_t>(caret), 1);
        EXPECT_TRUE(SmartTabText(c.at.above, line, caret) == c.typed)
            << c.at.what << ": " << Narrow(SmartTabText(c.at.above, line, caret));
    }
}

TEST(ScriptTextEditsTest, ABackspaceInTheIndentGoesBackToThePreviousIndentLevel) {
    struct Case {
        tIndentCase at;
        std::optional<tScriptIndentEdit> edit;
    };
    // Remove counts characters before the caret, while levels are compared in columns. With "   a"
    // above, the caret behind two tabs is at column 4 and the level is 3: removing one tab lands
    // on 2, so one space is inserted to get back to 3.
    const Case cases[] = {
        {{"to the indent of a less indented line", {u"      c", u"    b", u"  a"}, u"      |x"},
         tScriptIndentEdit{2, u""}},
        {{"the same level is passed over", {u"    b", u"    b", u"  a"}, u"    |x"},
         tScriptIndentEdit{2, u""}},
        {{"tabs go whole", {u"\ta"}, u"\t\t|x"}, tScriptIndentEdit{1, u""}},
        {{"a tab that jumps past the level is made up with a space", {u"   a"}, u"\t\t|x"},
         tScriptIndentEdit{1, u" "}},
        {{"blank lines have no level", {u"", u" \t ", u"  a"}, u"    |"}, tScriptIndentEdit{2, u""}},
        {{"no less indented line: to the line's start", {u"    a"}, u"  |b"}, tScriptIndentEdit{2, u""}},
        {{"the first line: to the line's start", {}, u" \t|b"}, tScriptIndentEdit{2, u""}},
        {{"a caret inside the indent", {u"  a"}, u"   |  b"}, tScriptIndentEdit{1, u""}},
        {{"after text, the ordinary backspace", {u"a"}, u"  b |"}, std::nullopt},
        {{"at the line's start, the ordinary backspace", {u"a"}, u"|  b"}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::u16string line(c.at.line);
        const auto caret = static_cast<int32_t>(line.find(u'|'));
        line.erase(static_cast<size_t>(caret), 1);
        const std::optional<tScriptIndentEdit> edit = SmartBackspace(c.at.above, line, caret);
        // This has to stop the test on a mismatch, because both optionals are dereferenced below.
        // When both are empty the case is done.
        ASSERT_EQ(edit.has_value(), c.edit.has_value()) << c.at.what;
        if (!edit) continue;
        EXPECT_EQ(edit->Remove, c.edit->Remove) << c.at.what;
        EXPECT_TRUE(edit->Insert == c.edit->Insert) << c.at.what << ": " << Narrow(edit->Insert);
    }
}

TEST(ScriptTextEditsTest, DeletingAWordTakesItsRestAndTheBlanksBehindIt) {
    struct Case {
        std::u16string_view line;
        int32_t column;
        int32_t end;
    };
    // A column inside a word deletes from there on, not the whole word, and column 9 behind the
    // five characters of "print" is cut back to 5.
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
    // The positions below index this text: the first line break is at 12, the string's bracket at
    // 20, the comment's at 32, and the last pair at 38 and 45.
    const std::u16string_view text = u"f(a[1], (b))\nprint \"(\" + g(x) ' )\ny = (1 +\n 2)";
    struct Case {
        int32_t position;
        int32_t match;
    };
    // The bracket at the position is tried, and the one just before it also counts: 12 is the line
    // break, so the bracket at 11 answers with 1. Brackets in strings and comments do not pair
    // with those in code. Positions outside the text give -1.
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
