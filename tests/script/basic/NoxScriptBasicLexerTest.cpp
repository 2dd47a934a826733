// The BASIC dialect's scanner, its hex and string conversions, and its
// reserved words.
#include "script/basic/NoxScriptBasicLexer.h"
#include "script/basic/NoxScriptBasicWords.h"

#include "script/core/NoxScriptError.h"

#include "support/NoxScriptTokenPicture.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace velmoran;
using velmoran::testing::Describe;

namespace {

// A text that does not scan yields a phrase no expected picture equals, so the case fails with a
// readable mismatch. Each call uses a new scanner, so no tokens carry over between cases.
std::string Scan(const std::string& text) {
    tNoxBasicScriptParser scanner;
    if (!scanner.Tokenize(text, false)) return "scan failed";
    return Describe(scanner);
}

// In the expected pictures "L1" opens a line and "C1" a line that continues the statement, both
// numbered from 0. Each token follows as kind, text, line and column, the column from 1: "N:b@1:6"
// is the name b on the second line at column 6. Kinds here are N name, Y symbol, D number, Q
// string and S separator.
struct tScanCase {
    const char* text;
    const char* tokens;
};

void ExpectScans(const std::vector<tScanCase>& cases) {
    for (const tScanCase& c : cases) EXPECT_EQ(Scan(c.text), c.tokens) << "text: " << c.text;
}

// The text is a std::string, not a char pointer as in tScanCase, so that a case can hold a NUL
// character.
struct tErrorCase {
    std::string text;
    uint8_t code;
    // Counted from 0, unlike the position and column, which count from 1.
    int32_t line;
    // Counts through the whole text, line breaks included, while the column restarts on each line.
    // In "a\nx _ : y" the colon is at position 7 but column 5.
    int32_t position;
    int32_t column;
};

// Passing true to Tokenize makes it throw instead of returning false. ADD_FAILURE does not leave
// the function, so the remaining cases still run, and SCOPED_TRACE names the text in each failed
// check. The tokens read before the error must be gone as well.
void ExpectErrors(const std::vector<tErrorCase>& cases) {
    for (const tErrorCase& c : cases) {
        SCOPED_TRACE("text: " + c.text);
        tNoxBasicScriptParser scanner;
        try {
            scanner.Tokenize(c.text, true);
            ADD_FAILURE() << "no error";
        } catch (const ENoxScriptSyntaxError& error) {
            EXPECT_EQ(error.Code, c.code);
            EXPECT_EQ(error.Line, c.line);
            EXPECT_EQ(error.Position, c.position);
            EXPECT_EQ(error.Column, c.column);
            EXPECT_TRUE(scanner.HasNoTokens());
        }
    }
}

} // namespace

// ---- Symbols, separators, names ---------------------------------------------

TEST(NoxBasicScanner, ComparisonPairsJoinOnlyAsLessEqualGreaterEqualAndUnequal) {
    // Pairs are taken from the left: "<>=" gives "<>" and then "=". The reversed forms "=<" and
    // "=>" stay two symbols, and so does a pair split by a blank.
    ExpectScans({
        {"a<=b", "L0 N:a@0:1 Y:<=@0:2 N:b@0:4"},
        {"a>=b", "L0 N:a@0:1 Y:>=@0:2 N:b@0:4"},
        {"a<>b", "L0 N:a@0:1 Y:<>@0:2 N:b@0:4"},
        {"a=<b", "L0 N:a@0:1 Y:=@0:2 Y:<@0:3 N:b@0:4"},
        {"a=>b", "L0 N:a@0:1 Y:=@0:2 Y:>@0:3 N:b@0:4"},
        {"a><b", "L0 N:a@0:1 Y:>@0:2 Y:<@0:3 N:b@0:4"},
        {"a==b", "L0 N:a@0:1 Y:=@0:2 Y:=@0:3 N:b@0:4"},
        {"a<<b", "L0 N:a@0:1 Y:<@0:2 Y:<@0:3 N:b@0:4"},
        {"a<>=b", "L0 N:a@0:1 Y:<>@0:2 Y:=@0:4 N:b@0:5"},
        {"a< =b", "L0 N:a@0:1 Y:<@0:2 Y:=@0:4 N:b@0:5"},
    });
}

// The case "a/ /b" needs its blank, since two adjacent slashes would start a comment. "a/" ends
// the text right where the scanner must look for a second character. The underscore counts as a
// symbol here because no blank stands before it.
TEST(NoxBasicScanner, OneCharacterSymbolsNeverJoin) {
    ExpectScans({
        {"?^.,;+-*()_[]", "L0 Y:?@0:1 Y:^@0:2 Y:.@0:3 Y:,@0:4 Y:;@0:5 Y:+@0:6 Y:-@0:7 Y:*@0:8 Y:(@0:9 "
                          "Y:)@0:10 Y:_@0:11 Y:[@0:12 Y:]@0:13"},
        {"--", "L0 Y:-@0:1 Y:-@0:2"},
        {"a/b", "L0 N:a@0:1 Y:/@0:2 N:b@0:3"},
        {"a/ /b", "L0 N:a@0:1 Y:/@0:2 Y:/@0:4 N:b@0:5"},
        {"a/", "L0 N:a@0:1 Y:/@0:2"},
    });
}

// In "S::@0:2" the first colon belongs to the picture and the second is the token's text. Two
// colons in a row give two separators; the empty statement between them is not dropped.
TEST(NoxBasicScanner, ColonSeparatesStatements) {
    ExpectScans({
        {"a:b", "L0 N:a@0:1 S::@0:2 N:b@0:3"},
        {"a::b", "L0 N:a@0:1 S::@0:2 S::@0:3 N:b@0:4"},
    });
}

// A tab advances the column by one, not to a tab stop, so the z after it is at column 2.
TEST(NoxBasicScanner, NamesStartWithALetterAndGoOnWithLettersDigitsAndUnderscores) {
    ExpectScans({
        {"Abc_1x", "L0 N:Abc_1x@0:1"},
        {"x_", "L0 N:x_@0:1"},
        {"_x", "L0 Y:_@0:1 N:x@0:2"},
        {"a.b", "L0 N:a@0:1 Y:.@0:2 N:b@0:3"},
        {"\tz", "L0 N:z@0:2"},
    });
}

// ---- Numbers ------------------------------------------------------------------

TEST(NoxBasicScanner, NumberTokens) {
    // The picture shows the converted text: "0x10" appears as 16, while columns still count source
    // characters, so the g of "0x1g" is at column 4. An "x" is taken into the number as its second
    // character, as in "5x1F", but in "12x" it comes third and starts a name.
    ExpectScans({
        {"7", "L0 D:7@0:1"},
        {"0", "L0 D:0@0:1"},
        {"0x10", "L0 D:16@0:1"},
        {"0X1f", "L0 D:31@0:1"},
        {"0x", "L0 D:0@0:1"},
        {"0xffffffff", "L0 D:4294967295@0:1"},
        {"0xFFFFFFFFFFFFFFFF", "L0 D:-1@0:1"},
        {"1.5", "L0 D:1.5@0:1"},
        {"1.", "L0 D:1.@0:1"},
        {"1.2.3", "L0 D:1.2@0:1 Y:.@0:4 D:3@0:5"},
        // The "x" is checked by position only; the literal refuses the text.
        {"5x1F", "L0 D:5x1F@0:1"},
        {"12x", "L0 D:12@0:1 N:x@0:3"},
        {"1.x", "L0 D:1.@0:1 N:x@0:3"},
        // No "." in hex, no exponent, and a letter ends a decimal number.
        {"0x1.5", "L0 D:1@0:1 Y:.@0:4 D:5@0:5"},
        {"0x1g", "L0 D:1@0:1 N:g@0:4"},
        {"1e5", "L0 D:1@0:1 N:e5@0:2"},
        {"12ab", "L0 D:12@0:1 N:ab@0:3"},
        {"0xab_", "L0 D:171@0:1 Y:_@0:5"},
        {"-1", "L0 Y:-@0:1 D:1@0:2"},
    });
}

// The result is printed as a signed 64-bit number, so sixteen digits with the top bit set come out
// negative, while 0xFFFFFFFF stays positive. In the folding cases the seventeenth digit lands on
// bit 32: 0xF, fifteen zeros and 1 give 15 * 4294967296 + 1 = 64424509441.
TEST(NoxBasicHexText, ValuesAndFolding) {
    const struct {
        std::string text;
        const char* decimal;
    } cases[] = {
        {"0x10", "16"},
        {"0X10", "16"},
        {"0x", "0"},
        {"0x0000", "0"},
        {"0x000ff", "255"},
        {"0xaBcD", "43981"},
        {"0xFFFFFFFF", "4294967295"},
        {"0x100000000", "4294967296"},
        {"0x7FFFFFFFFFFFFFFF", "9223372036854775807"},
        {"0x8000000000000000", "-9223372036854775808"},
        {"0xFFFFFFFFFFFFFFFF", "-1"},
        // Digits beyond the sixteenth are ORed onto the high half again.
        {"0x1" + std::string(16, '0'), "4294967296"},
        {"0xF" + std::string(15, '0') + "1", "64424509441"},
        {"0x3" + std::string(31, '0'), "3458764513820540928"},
        // Of more than 32 digits only the last 32 count; leading zeros do not.
        {"0x1" + std::string(32, '0'), "0"},
        {"0x" + std::string(40, '0') + "10", "16"},
        // A character that is no hex digit counts as 0.
        {"0x1z", "16"},
    };
    for (const auto& c : cases) EXPECT_EQ(HexToDecimalText(c.text), c.decimal) << c.text;
}

// ---- Strings ------------------------------------------------------------------

TEST(NoxBasicScanner, StringsKeepTheirMarksAndCollapseDoubledOnes) {
    // The outer marks stay in the token and each doubled mark inside becomes one. Columns follow
    // the source, not the shortened text: in the fifth case the string takes eight characters, so
    // x is at column 10. Comment openers, a colon and bytes from 0x7f up are plain text inside a
    // string.
    ExpectScans({
        {R"("ab")", R"(L0 Q:"ab"@0:1)"},
        {R"("")", R"(L0 Q:""@0:1)"},
        {R"("a""b")", R"(L0 Q:"a"b"@0:1)"},
        {R"("""")", R"(L0 Q:"""@0:1)"},
        {R"("a""""b" x)", R"(L0 Q:"a""b"@0:1 N:x@0:10)"},
        {R"("a" "b")", R"(L0 Q:"a"@0:1 Q:"b"@0:5)"},
        {R"("x"y)", R"(L0 Q:"x"@0:1 N:y@0:4)"},
        {"\"'{/*:\t\xe9\x7f\" a", "L0 Q:\"'{/*:\t\xe9\x7f\"@0:1 N:a@0:12"},
    });
}

// The kind passed in decides the conversion, not the look of the text: "0x1F" becomes 31 as a
// number and stays as it is as a name. Empty text and a lone mark must come back unchanged, since
// neither has a pair of outer marks.
TEST(NoxBasicScanner, PrepareTextConvertsOnlyStringsAndHexNumbers) {
    tNoxBasicScriptParser scanner;
    const struct {
        const char* text;
        uint8_t kind;
        const char* prepared;
    } cases[] = {
        {R"("a""b")", tkString, R"("a"b")"},
        {R"("""""")", tkString, R"("""")"},
        {R"(")", tkString, R"(")"},
        {"", tkString, ""},
        {"0x1F", tkNumber, "31"},
        {"0X", tkNumber, "0"},
        {"0", tkNumber, "0"},
        {"5x1F", tkNumber, "5x1F"},
        {"12.5", tkNumber, "12.5"},
        {"0x1F", tkName, "0x1F"},
        {R"("a""b")", tkName, R"("a""b")"},
    };
    for (const auto& c : cases) EXPECT_EQ(scanner.PrepareText(c.text, c.kind), c.prepared) << c.text;
}

// ---- Comments -----------------------------------------------------------------

TEST(NoxBasicScanner, CommentsOfAllFourKinds) {
    // Columns after a comment count its characters, so b in "a{}b" is at column 4. A line that
    // holds nothing but a comment leaves no line entry, which is why "'only" gives an empty
    // picture.
    ExpectScans({
        {"a ' note: \"x\" {y}\nb", "L0 N:a@0:1 L1 N:b@1:1"},
        {"a // note /* x\r\nb", "L0 N:a@0:1 L1 N:b@1:1"},
        {"a /* note */ b", "L0 N:a@0:1 N:b@0:14"},
        {"a/**/b", "L0 N:a@0:1 N:b@0:6"},
        {"a /* x **/ b", "L0 N:a@0:1 N:b@0:12"},
        {"a /* * / */ b", "L0 N:a@0:1 N:b@0:13"},
        // The opening star does not close the comment.
        {"a /*/ x */ b", "L0 N:a@0:1 N:b@0:12"},
        {"a { note ' } b", "L0 N:a@0:1 N:b@0:14"},
        {"a{}b", "L0 N:a@0:1 N:b@0:4"},
        {"'only\n", ""},
        {"a 'x\tx", "L0 N:a@0:1"},
    });
}

// A token after such a comment opens a new line ("L1"), not a continued one ("C1"): a comment does
// not join lines the way the underscore does. A CR LF pair counts as one line break.
TEST(NoxBasicScanner, BlockCommentsOverLinesStillCountThem) {
    ExpectScans({
        {"a /* x\ny */ b\nc", "L0 N:a@0:1 L1 N:b@1:6 L2 N:c@2:1"},
        {"a /* x\r\n\r\ny */ b", "L0 N:a@0:1 L2 N:b@2:6"},
        {"a { x\n\n} b\nc", "L0 N:a@0:1 L2 N:b@2:3 L3 N:c@3:1"},
    });
}

TEST(NoxBasicScanner, UnclosedBlockCommentAtTheEndIsAccepted) {
    ExpectScans({
        {"a /* x\ny", "L0 N:a@0:1"},
        {"a /*", "L0 N:a@0:1"},
        {"a /* x *", "L0 N:a@0:1"},
        {"a { x\ny", "L0 N:a@0:1"},
        {"a {", "L0 N:a@0:1"},
    });
}

// ---- Continuation -------------------------------------------------------------

TEST(NoxBasicScanner, BlankAndUnderscoreContinueTheStatementOnTheNextLine) {
    // The mark leaves no token; its effect shows as "C1" in place of "L1". Comments and blanks may
    // follow it on its line, and at the end of the text it has nothing to join and is accepted.
    ExpectScans({
        {"x = 1 _\ny", "L0 N:x@0:1 Y:=@0:3 D:1@0:5 C1 N:y@1:1"},
        {"x\t_\r\n  y", "L0 N:x@0:1 C1 N:y@1:3"},
        {"x _ ' why\ny", "L0 N:x@0:1 C1 N:y@1:1"},
        {"x _ // why\ny", "L0 N:x@0:1 C1 N:y@1:1"},
        {"x _ /* why */ \ny", "L0 N:x@0:1 C1 N:y@1:1"},
        {"x _", "L0 N:x@0:1"},
        // Without the blank "_" belongs to the name or is a symbol.
        {"x_\ny", "L0 N:x_@0:1 L1 N:y@1:1"},
        {"(_\ny", "L0 Y:(@0:1 Y:_@0:2 L1 N:y@1:1"},
    });
}

// The error is placed at the extra token, not at the mark. A second mark counts from the blank
// before it, so "x _ _" reports column 4 rather than 5.
TEST(NoxBasicScanner, TokenAfterTheContinuationMarkOnItsLineIsASyntaxError) {
    ExpectErrors({
        {"x _ y", secSyntaxError, 0, 5, 5},
        {"x _y\nz", secSyntaxError, 0, 4, 4},
        {"a\nx _ : y", secSyntaxError, 1, 7, 5},
        {"x _ _\ny", secSyntaxError, 0, 4, 4},
    });
}

// ---- Errors -------------------------------------------------------------------

TEST(NoxBasicScanner, LineBreakInAStringIsUnterminatedAtTheStringsStart) {
    // The error points at the opening mark, however far the scan got. In the fourth case the
    // doubled mark does not close the string, so the line break still falls inside it.
    ExpectErrors({
        {"x = \"abc\ny", secUnterminatedString, 0, 5, 5},
        {"a\n  b = \"abc\r\ny", secUnterminatedString, 1, 9, 7},
        {"x = \"abc", secUnterminatedString, 0, 5, 5},
        {"x = \"a\"\"\nb\"", secUnterminatedString, 0, 5, 5},
        {"\"", secUnterminatedString, 0, 1, 1},
    });

    // The error's text runs from the opening mark up to the line break, without the break itself.
    tNoxBasicScriptParser scanner;
    try {
        scanner.Tokenize("s = \"ab\ncd\"", true);
        FAIL() << "no error";
    } catch (const ENoxScriptSyntaxError& error) {
        EXPECT_EQ(error.TokenText, "\"ab");
        EXPECT_EQ(NoxScriptErrorMessage(error), "Unterminated string");
    }
}

TEST(NoxBasicScanner, CharactersWithoutAHandlerAreIllegal) {
    std::vector<tErrorCase> cases;
    // The prefix puts the character on the second line, so line, position and column all differ:
    // 1, 6 and 4. A "}" is illegal when no "{" has opened a comment.
    for (const char* text : {"#", "$", "!", "%", "&", "@", "\\", "`", "|", "~", "}", "\x80", "\xff"})
        cases.push_back({std::string("a\n b ") + text, secIllegalSymbol, 1, 6, 4});
    // The explicit length keeps the NUL in the string; built from the bare literal it would end
    // after the "a".
    cases.push_back({std::string("a\0", 2), secIllegalSymbol, 0, 2, 2});
    ExpectErrors(cases);

    tNoxBasicScriptParser scanner;
    try {
        scanner.Tokenize("x = #1", true);
        FAIL() << "no error";
    } catch (const ENoxScriptSyntaxError& error) {
        EXPECT_EQ(error.TokenText, "#");
        EXPECT_EQ(error.Length, 1);
        EXPECT_EQ(NoxScriptErrorMessage(error), "Illegal symbol");
    }
}

TEST(NoxBasicScanner, ControlCharactersInStringsAndCommentsAreIllegal) {
    // Tab passes everywhere; the error lies at the token's start.
    ExpectScans({
        {"\"\t\" 'a\tb\n/*\t*/ //\t\n{\t}", "L0 Q:\"\t\"@0:1"},
    });
    ExpectErrors({
        {"x \"a\x01\"", secIllegalSymbol, 0, 3, 3},
        {"x 'a\x02", secIllegalSymbol, 0, 3, 3},
        {"x //a\x1b", secIllegalSymbol, 0, 3, 3},
        {"x /* a\x01 */", secIllegalSymbol, 0, 3, 3},
        {"x { a\x1f }", secIllegalSymbol, 0, 3, 3},
        // A comment that ran over line ends is still reported where it began.
        {"x /* a\n\x01 */", secIllegalSymbol, 0, 3, 3},
        {"y\nx { a\n\nb\x02 }", secIllegalSymbol, 1, 5, 3},
    });
}

// The failed scan drops both the tokens of the earlier good scan and the "a =" it had read before
// the "#".
TEST(NoxBasicScanner, AFailedScanKeepsNoTokens) {
    tNoxBasicScriptParser scanner;
    ASSERT_TRUE(scanner.Tokenize("a = 1", true));
    EXPECT_FALSE(scanner.HasNoTokens());
    EXPECT_FALSE(scanner.Tokenize("a = #", false));
    EXPECT_TRUE(scanner.HasNoTokens());
    // The scanner is reusable after a failure.
    ASSERT_TRUE(scanner.Tokenize("b", true));
    EXPECT_EQ(Describe(scanner), "L0 N:b@0:1");
}

TEST(NoxBasicScanner, AStatementAsAParserMeetsIt) {
    const char* text = "Dim s As String = \"He said \"\"hi\"\"\" ' greeting\r\n"
                       "If n >= 0x1F Then Print s : n = n - 1.5 _\r\n"
                       "  + 2\r\n";
    // Trailing line breaks add no line. "Then" is at column 14 because 0x1F takes four characters
    // in the source, though its token text is 31.
    EXPECT_EQ(Scan(text), "L0 N:Dim@0:1 N:s@0:5 N:As@0:7 N:String@0:10 Y:=@0:17 "
                          "Q:\"He said \"hi\"\"@0:19 "
                          "L1 N:If@1:1 N:n@1:4 Y:>=@1:6 D:31@1:9 N:Then@1:14 N:Print@1:19 N:s@1:25 "
                          "S::@1:27 N:n@1:29 Y:=@1:31 N:n@1:33 Y:-@1:35 D:1.5@1:37 C2 Y:+@2:3 D:2@2:5");
}

// ---- Reserved words -------------------------------------------------------------

TEST(NoxBasicReservedWords, TheTableInItsOrder) {
    const std::string expected =
        "As ByRef ByVal Const Declare Def Dim Do Loop End Enum EOF Event Exit For Next Each Get GoSub GoTo "
        "If Then Else Is Let Like Input Lock Me Mod On Error Print Private Property Public Rem Reset Resume "
        "Return Seek Set Static Stop Sub Switch To Type TypeOf Unlock While Wend With WithEvents Write "
        "Program Byte Boolean Integer Long Single Double Currency Decimal Date Empty Null Object Variant "
        "True False And Eqv Imp Not Or Xor Function Procedure Subroutine Call Put Choose Output Interface "
        "Open Close Class Default Include Params Word Dword Result Use Extended int64 Module Internal "
        "External Library Script override overload raise catch Select protected Friend pointer debug assert";
    std::istringstream words(expected);
    std::string word;
    size_t index = 0;
    while (words >> word) {
        // ASSERT_LT leaves the test before the index could run past the table. The comparison
        // below respects case, so the table's own spelling is checked too, such as "int64" and
        // "override".
        ASSERT_LT(index, kBasicReservedWords.size());
        EXPECT_EQ(kBasicReservedWords[index], word) << "index " << index;
        ++index;
    }
    EXPECT_EQ(index, 112u);
    // No word is listed twice in another case.
    EXPECT_EQ(BasicReservedWords().size(), 112u);
}

TEST(NoxBasicReservedWords, EveryWordInAnyCaseIsReserved) {
    for (std::string_view word : kBasicReservedWords) {
        std::string upper(word);
        std::string lower(word);
        // The cast to unsigned char is needed because toupper and tolower are undefined for
        // negative values other than EOF.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(IsBasicReservedWord(word)) << word;
        EXPECT_TRUE(IsBasicReservedWord(upper)) << upper;
        EXPECT_TRUE(IsBasicReservedWord(lower)) << lower;
    }
}

// Blanks are not trimmed, and a word's beginning or extension does not match. Words with a role in
// the grammar, such as Case, Step and ElseIf, are still not reserved. The bytes 0xC1 and 0xD3 are
// "A" and "S" with the top bit set, so a comparison that dropped that bit would wrongly find "As".
TEST(NoxBasicReservedWords, OtherNamesAreNot) {
    const struct {
        const char* name;
        bool reserved;
    } cases[] = {
        {"As", true},      {"as", true},         {"AS", true},    {"aS", true},     {" As", false},
        {"As ", false},    {"A s", false},       {"Ass", false},  {"A", false},     {"", false},
        {"String", false}, {"Case", false},      {"Step", false}, {"Alias", false}, {"INT64", true},
        {"ELSEIF", false}, {"Withevents", true}, {"_As", false},  {"\xc1s", false}, {"A\xd3", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsBasicReservedWord(c.name), c.reserved) << '"' << c.name << '"';
}

TEST(NoxBasicReservedWords, FillAddsTheWordsToAnyList) {
    // "Extra" is not a reserved word, so the list grows to 1 + 112 = 113 entries.
    tNoxBasicReservedWordList list{"Extra"};
    FillBasicReservedWords(list);
    EXPECT_EQ(list.size(), 113u);
    EXPECT_TRUE(list.contains("extra"));
    EXPECT_TRUE(list.contains("WEND"));
    // Filling twice adds nothing: the list is a set without regard to case.
    FillBasicReservedWords(list);
    EXPECT_EQ(list.size(), 113u);
}

// Names that compare equal must also hash equal, or a lookup in the set could miss them. Each pair
// of single characters differs just in bit 0x20, so a fold that set this bit without checking for
// a letter would make them equal.
TEST(NoxBasicReservedWords, FoldingIgnoresOnlyTheCaseOfAsciiLetters) {
    const tNoxNameNoCaseHash hash;
    const tNoxNameNoCaseEqual equal;
    EXPECT_TRUE(equal("WithEvents", "wITHeVENTS"));
    EXPECT_EQ(hash("WithEvents"), hash("wITHeVENTS"));
    // "@" and "`" sit just below "A" and "a", "[" and "{" just above "Z" and "z".
    EXPECT_FALSE(equal("@", "`"));
    EXPECT_FALSE(equal("[", "{"));
    EXPECT_FALSE(equal("\xc0", "\xe0"));
    EXPECT_FALSE(equal("ab", "abc"));
}
