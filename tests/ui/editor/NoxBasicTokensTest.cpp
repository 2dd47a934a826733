/*
 * Checks how a line of script text is split into tokens and which range, such as an open comment,
 * it leaves for the next line. Picture turns the result into one string of pieces, kinds and the
 * final range, so a whole line is compared at once. It also checks that the tokens cover the line
 * without gaps or overlaps. Tests of several lines hand the range of one line to the next, as a
 * caller must do.
 */
#include "ui/editor/NoxBasicTokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmoran {
namespace {

// A line's tokens as "text:kind" pieces, then "|" and the range it ends in.
std::string Picture(std::u16string_view text, tNoxBasicRange range = tNoxBasicRange::None) {
    const tNoxBasicLine line = tokenizeLine(text, range);
    std::string picture;
    int32_t expectedStart = 0;
    for (const tNoxBasicToken& token : line.Tokens) {
        EXPECT_EQ(token.Start, expectedStart) << "tokens must cover the line without gaps";
        expectedStart = token.Start + token.Length;
        // Characters outside ASCII become one question mark per UTF-16 unit, so a surrogate pair
        // shows as two. This keeps the expected pictures plain.
        for (const char16_t ch :
             text.substr(static_cast<size_t>(token.Start), static_cast<size_t>(token.Length)))
            picture += ch < 0x80 ? static_cast<char>(ch) : '?';
        picture += ':' + std::to_string(static_cast<int>(token.Kind)) + ' ';
    }
    // The loop only finds gaps before a token. This finds text left over after the last one, and
    // for an empty line it checks that the length is 0.
    EXPECT_EQ(expectedStart, static_cast<int32_t>(text.size()));
    return picture + '|' + std::to_string(static_cast<int>(line.Range));
}

TEST(NoxBasicTokensTest, LinesSplitIntoTokensOfTheirKinds) {
    struct Case {
        std::u16string_view text;
        const char* picture;
    };
    const Case cases[] = {
        {u"IF If if", "IF:2  :5 If:2  :5 if:2 |0"},
        {u"ifx if_ end_ int64", "ifx:1  :5 if_:1  :5 end_:1  :5 int:1 6:5 4:5 |0"},
        {u"x = 1 ' note", "x:1  :5 =:5  :5 1:5  :5 ' note:0 |1"},
        {u"a / b", "a:1  :5 /:1  :5 b:1 |0"},
        {u"a // b \"s\"", "a:1  :5 // b \"s\":0 |2"},
        {u"abc12", "abc:1 1:5 2:5 |0"},
        {u"print \"a 'b\" + c", "print:2  :5 \"a 'b\":4  :5 +:5  :5 c:1 |0"},
        {u"s = \"open", "s:1  :5 =:5  :5 \"open:4 |5"},
        {u"{ x } y", "{ x }:0  :5 y:1 |0"},
        {u"a /* b */ c", "a:1  :5 /* b */:0  :5 c:1 |0"},
        {u"/*/ still open", "/*/ still open:0 |4"},
        {u"{ open", "{ open:0 |3"},
        {u"\u00e9\U0001F600x", "?:5 ??:5 x:1 |0"},
        {u"", "|0"},
        // Every reserved word, in the letter cases users write.
        {u"AND Do as END dim case or to let FOR else alias use then long not byte enum class object",
         "AND:2  :5 Do:2  :5 as:2  :5 END:2  :5 dim:2  :5 case:2  :5 or:2  :5 to:2  :5 let:2  :5 FOR:2  :5 "
         "else:2  :5 alias:2  :5 use:2  :5 then:2  :5 long:2  :5 not:2  :5 byte:2  :5 enum:2  :5 class:2 "
         " :5 object:2 |0"},
        {u"byref xor goto exit loop double direct step word byval public next select dword boolean",
         "byref:2  :5 xor:2  :5 goto:2  :5 exit:2  :5 loop:2  :5 double:2  :5 direct:2  :5 step:2  :5 "
         "word:2  :5 byval:2  :5 public:2  :5 next:2  :5 select:2  :5 dword:2  :5 boolean:2 |0"},
        {u"single module const print integer extended variant string program private internal",
         "single:2  :5 module:2  :5 const:2  :5 print:2  :5 integer:2  :5 extended:2  :5 variant:2  :5 "
         "string:2  :5 program:2  :5 private:2  :5 internal:2 |0"},
        {u"external function procedure protected property",
         "external:2  :5 function:2  :5 procedure:2  :5 protected:2  :5 property:2 |0"},
        // Words of a reserved word's hash, or near one, that are not reserved.
        {u"int sub while wend return doo ands propertyx", "int:1  :5 sub:1  :5 while:1  :5 wend:1  :5 "
                                                          "return:1  :5 doo:1  :5 ands:1  :5 propertyx:1 |0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.picture));
        EXPECT_EQ(Picture(c.text), c.picture);
    }
}

TEST(NoxBasicTokensTest, BraceAndBlockCommentsCarryToTheFollowingLinesEmptyOnesIncluded) {
    struct Case {
        const char* what;
        std::vector<std::u16string_view> lines;
        std::vector<const char*> pictures;
    };
    // Only the brace and block ranges affect the next line. Lines after a string, quote comment or
    // slash comment start afresh although their range is not 0, so "if" is a reserved word again
    // there.
    const Case cases[] = {
        {"brace",
         {u"x { open", u"", u"  if", u"end } if"},
         {"x:1  :5 { open:0 |3", "|3", "  if:0 |3", "end }:0  :5 if:2 |0"}},
        {"block", {u"/* open", u"", u"} if */if"}, {"/* open:0 |4", "|4", "} if */:0 if:2 |0"}},
        {"a brace does not close a block", {u"/*", u"}"}, {"/*:0 |4", "}:0 |4"}},
        {"string", {u"\"open", u"if"}, {"\"open:4 |5", "if:2 |0"}},
        {"quote comment", {u"' c", u"if"}, {"' c:0 |1", "if:2 |0"}},
        {"slash comment", {u"// c", u"if"}, {"// c:0 |2", "if:2 |0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tNoxBasicRange range = tNoxBasicRange::None;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(Picture(c.lines[i], range), c.pictures[i]) << "line " << i;
            // Picture returns only text, so the line is split a second time from the same starting
            // range to get the range for the next one.
            range = tokenizeLine(c.lines[i], range).Range;
        }
    }
}

TEST(NoxBasicTokensTest, LineBreakCharactersAreOtherTokens) {
    // A carriage return followed by a line feed is one token of length 2, while either alone is a
    // token of length 1. None of them leaves a range open.
    EXPECT_EQ(Picture(u"a\r\nb\rc\n"), "a:1 \r\n:5 b:1 \r:5 c:1 \n:5 |0");
}

} // namespace
} // namespace velmoran
