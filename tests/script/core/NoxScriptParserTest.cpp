// The table-driven scanner, driven by the test dialect of
// NoxScriptTestDialect.h.
#include "script/core/NoxScriptParser.h"

#include "script/core/NoxScriptError.h"
#include "support/NoxScriptTestDialect.h"
#include "support/NoxScriptTokenPicture.h"

#include <gtest/gtest.h>

#include <limits>

using namespace velmoran;
using velmoran::testing::Describe;
using velmoran::testing::tTestScanner;

namespace {

std::string Scan(const std::string& text) {
    tTestScanner scanner;
    EXPECT_TRUE(scanner.Tokenize(text, true));
    return Describe(scanner);
}

// Tokenizes Text expecting a script error; answers it.
ENoxScriptSyntaxError ScanError(const std::string& text) {
    tTestScanner scanner;
    try {
        scanner.Tokenize(text, true);
    } catch (const ENoxScriptSyntaxError& error) {
        // Checked in the handler so that each test using this helper also proves that a failed
        // scan leaves neither tokens nor text behind.
        EXPECT_TRUE(scanner.HasNoTokens()) << "a failed scan keeps no tokens";
        EXPECT_TRUE(scanner.Text().empty());
        return error;
    }
    // ADD_FAILURE records the failure and goes on. FAIL would not compile here, because it returns
    // without a value.
    ADD_FAILURE() << "no syntax error for: " << text;
    return ENoxScriptSyntaxError();
}

} // namespace

// ---- Lines and columns -------------------------------------------------------

TEST(NoxScriptScanner, EmptyTextGivesNoTokens) {
    tTestScanner scanner;
    EXPECT_TRUE(scanner.Tokenize("", true));
    EXPECT_TRUE(scanner.HasNoTokens());
    // Blanks, a comment and bare line feeds give no line token either: a line token appears once a
    // line has something to hold.
    EXPECT_TRUE(scanner.Tokenize("  ' only a comment\n\n", true));
    EXPECT_TRUE(scanner.HasNoTokens());
}

TEST(NoxScriptScanner, OneNameAfterALineToken) {
    tTestScanner scanner;
    ASSERT_TRUE(scanner.Tokenize("a", true));
    // Even one name makes two tokens, because the line token comes first in the list.
    ASSERT_EQ(scanner.TokenCount(), 2);
    const auto* line = dynamic_cast<tNoxScriptLineToken*>(scanner.GetToken(0));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->Line, 0);
    EXPECT_EQ(line->LineStart, 1);
    EXPECT_FALSE(line->Continued);
    const auto* name = dynamic_cast<tNoxScriptNameToken*>(scanner.GetToken(1));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->Text, "a");
    EXPECT_EQ(name->Position, 1);
    // Compared by address: the name points at the very line token in the list, not at a copy.
    EXPECT_EQ(name->GetLineToken(), line);
}

// The decision of issue 2: a token that a line feed ends is emitted with the
// line it lies on, and the next line's first token is at column 1.
TEST(NoxScriptScanner, LineFeedEndsTheTokenOnItsOwnLine) {
    EXPECT_EQ(Scan("a\nb"), "L0 N:a@0:1 L1 N:b@1:1");
    EXPECT_EQ(Scan("ab cd\nef"), "L0 N:ab@0:1 N:cd@0:4 L1 N:ef@1:1");
    EXPECT_EQ(Scan("ab\r\ncd"), "L0 N:ab@0:1 L1 N:cd@1:1");
    EXPECT_EQ(Scan("\n\n  x"), "L2 N:x@2:3");
    EXPECT_EQ(Scan("a\n\nb\n"), "L0 N:a@0:1 L2 N:b@2:1");
}

TEST(NoxScriptScanner, LineTokensLinkToThePreviousLine) {
    tTestScanner scanner;
    ASSERT_TRUE(scanner.Tokenize("a\nb", true));
    auto* first = dynamic_cast<tNoxScriptLineToken*>(scanner.GetToken(0));
    auto* second = dynamic_cast<tNoxScriptLineToken*>(scanner.GetToken(2));
    ASSERT_NE(second, nullptr);
    // "a" is at position 1 and the line feed at 2, so the second line starts at 3.
    EXPECT_EQ(second->LineStart, 3);
    EXPECT_EQ(second->GetLineToken(), first);
    EXPECT_EQ(first->GetLineToken(), nullptr);
    tNoxScriptLocation location;
    ASSERT_TRUE(second->GetLocation(location));
    EXPECT_EQ(location.Line, 1);
    EXPECT_EQ(location.Column, 1);
    EXPECT_EQ(location.Position, 3);
}

TEST(NoxScriptScanner, BlockCommentOverLineEndsStillCountsLines) {
    EXPECT_EQ(Scan("a {x\ny} b\nc"), "L0 N:a@0:1 L1 N:b@1:4 L2 N:c@2:1");
}

TEST(NoxScriptScanner, UnterminatedStringReportsItsOwnLine) {
    // The quote is character 7 of the whole text and its line starts at 3, so the column is 7 - 3
    // + 1 = 5. The length of 4 covers the quote and abc but not the line feed that ends the scan
    // of the string.
    ENoxScriptSyntaxError error = ScanError("x\ny = \"abc\nz");
    EXPECT_EQ(error.Code, secUnterminatedString);
    EXPECT_EQ(error.Line, 1);
    EXPECT_EQ(error.Position, 7);
    EXPECT_EQ(error.Column, 5);
    EXPECT_EQ(error.Length, 4);
    EXPECT_EQ(error.TokenText, "\"abc");
    EXPECT_EQ(NoxScriptErrorMessage(error), "Unterminated string");

    // At the end of the text the handler is asked once more with a line feed.
    error = ScanError("x\n\"abc");
    EXPECT_EQ(error.Code, secUnterminatedString);
    EXPECT_EQ(error.Line, 1);
    EXPECT_EQ(error.Column, 1);
    EXPECT_EQ(error.Position, 3);
}

// ---- Illegal symbols ---------------------------------------------------------

TEST(NoxScriptScanner, UnknownCharacterRaisesIllegalSymbolWhereItIs) {
    ENoxScriptSyntaxError error = ScanError("a\n  b $ c");
    EXPECT_EQ(error.Code, secIllegalSymbol);
    EXPECT_EQ(error.Line, 1);
    EXPECT_EQ(error.Position, 7);
    EXPECT_EQ(error.Column, 5);
    EXPECT_EQ(error.Length, 1);
    EXPECT_EQ(error.TokenText, "$");
    EXPECT_TRUE(error.ModuleName.empty());
    EXPECT_EQ(NoxScriptErrorMessage(error), "Illegal symbol");
}

TEST(NoxScriptScanner, LoneCarriageReturnIsIllegal) {
    ENoxScriptSyntaxError error = ScanError("a\rb");
    EXPECT_EQ(error.Code, secIllegalSymbol);
    EXPECT_EQ(error.Position, 2);
    EXPECT_EQ(error.Line, 0);
    EXPECT_EQ(error.Column, 2);
    EXPECT_EQ(error.Length, 1);

    // With no character after it, the carriage return is refused in the same way.
    error = ScanError("a\r");
    EXPECT_EQ(error.Position, 2);
}

TEST(NoxScriptScanner, HandlerRefusingItsFirstCharacterIsIllegal) {
    tTestScanner scanner;
    // A handler gets one character and answers a token kind. Answering tkNone for the first
    // character means that no token can start there, so the result is the same error as for a
    // character without a handler.
    scanner.SetHandler('$', tNoxScriptCharHandler{[](void*, uint8_t) -> uint8_t { return tkNone; }, nullptr});
    try {
        scanner.Tokenize("ab $", true);
        FAIL() << "no error";
    } catch (const ENoxScriptError& error) {
        EXPECT_EQ(error.Code, secIllegalSymbol);
        EXPECT_EQ(error.Position, 4);
        EXPECT_EQ(error.TokenText, "$");
    }
}

TEST(NoxScriptScanner, WithoutRaiseErrorsAFailureAnswersFalseAndDropsTheTokens) {
    tTestScanner scanner;
    // The successful scan comes first so that there are old tokens to drop. The failed one must
    // leave neither those nor the "a" and "b" it read before the dollar sign.
    ASSERT_TRUE(scanner.Tokenize("a b", true));
    EXPECT_FALSE(scanner.HasNoTokens());
    EXPECT_FALSE(scanner.Tokenize("a b $", false));
    EXPECT_TRUE(scanner.HasNoTokens());
    // On an empty list the iterator has nothing to stand on, so Next leaves it invalid.
    tNoxScriptParserTokenIterator it(scanner);
    EXPECT_FALSE(it.IsValid());
    it.Next();
    EXPECT_FALSE(it.IsValid());
}

TEST(NoxScriptScanner, OtherExceptionsResetTheScanner) {
    tTestScanner scanner;
    scanner.SetHandler('$', tNoxScriptCharHandler{
                                [](void*, uint8_t) -> uint8_t { throw std::runtime_error("x"); }, nullptr});
    // An exception that is not a script error passes through with its own type, but the scanner is
    // still emptied first. With raising switched off, the same exception becomes a false answer.
    EXPECT_THROW(scanner.Tokenize("a $", true), std::runtime_error);
    EXPECT_TRUE(scanner.HasNoTokens());
    EXPECT_FALSE(scanner.Tokenize("a $", false));
}

// ---- Continuation and separators -------------------------------------------

TEST(NoxScriptScanner, TokenAfterContinuationMarkOnItsLineRaisesSyntaxError) {
    // The mark is at position 3 and allows nothing but blanks or a comment up to the line end. The
    // error points at the offending token, position 5, not at the mark.
    ENoxScriptSyntaxError error = ScanError("x _ y");
    EXPECT_EQ(error.Code, secSyntaxError);
    EXPECT_EQ(error.TokenText, "y");
    EXPECT_EQ(error.Position, 5);
    EXPECT_EQ(error.Line, 0);
    EXPECT_EQ(error.Column, 5);

    // The token right after the mark, without a blank, is refused as well.
    error = ScanError("x _y\nz");
    EXPECT_EQ(error.Code, secSyntaxError);
    // The token text is "y", not "_y": the underscore is taken as the mark even when a letter
    // follows at once.
    EXPECT_EQ(error.TokenText, "y");
    EXPECT_EQ(error.Line, 0);

    // A second mark on the same line counts as a token after the first, so it is refused at its
    // own position, 5.
    error = ScanError("x _ _\ny");
    EXPECT_EQ(error.Code, secSyntaxError);
    EXPECT_EQ(error.Position, 5);
}

TEST(NoxScriptScanner, ContinuationMarkContinuesTheStatementOnTheNextLine) {
    // The line after a mark gets a continued line token, even when it is blank: the last case
    // below gives C1 with nothing on it, then an ordinary L2. Blank lines elsewhere leave no
    // token.
    EXPECT_EQ(Scan("x _\ny"), "L0 N:x@0:1 C1 N:y@1:1");
    EXPECT_EQ(Scan("x _ ' a comment\n  y"), "L0 N:x@0:1 C1 N:y@1:3");
    EXPECT_EQ(Scan("x _\r\ny\nz"), "L0 N:x@0:1 C1 N:y@1:1 L2 N:z@2:1");
    // The mark reaches one line end only.
    EXPECT_EQ(Scan("x _\n\ny"), "L0 N:x@0:1 C1 L2 N:y@2:1");
}

// No line follows, so the mark is dropped without an error and without a continued line token.
TEST(NoxScriptScanner, ContinuationMarkAtTheEndOfTheText) { EXPECT_EQ(Scan("x _"), "L0 N:x@0:1"); }

TEST(NoxScriptScanner, SeparatorsAndSymbols) {
    EXPECT_EQ(Scan("a;b"), "L0 N:a@0:1 S:;@0:2 N:b@0:3");
    EXPECT_EQ(Scan("a<=b"), "L0 N:a@0:1 Y:<=@0:2 N:b@0:4");
    // This dialect joins "<=" into one token but not "=<", which falls apart into two symbols with
    // their own columns.
    EXPECT_EQ(Scan("a=<b"), "L0 N:a@0:1 Y:=@0:2 Y:<@0:3 N:b@0:4");
    EXPECT_EQ(Scan("1+22"), "L0 D:1@0:1 Y:+@0:2 D:22@0:3");

    tTestScanner scanner;
    ASSERT_TRUE(scanner.Tokenize("a<>b+c", true));
    // The list is line, a, <>, b, +, c, so index 2 is the two-character symbol and index 4 the
    // plus. They have different classes, and casting the plus to the class for longer symbols must
    // fail.
    EXPECT_NE(dynamic_cast<tNoxScriptSymbolsToken*>(scanner.GetToken(2)), nullptr);
    const auto* plus = dynamic_cast<tNoxScriptSymbolToken*>(scanner.GetToken(4));
    ASSERT_NE(plus, nullptr);
    EXPECT_EQ(dynamic_cast<const tNoxScriptSymbolsToken*>(plus), nullptr);
    EXPECT_EQ(plus->Symbol, '+');
    EXPECT_EQ(plus->Position, 5);
}

TEST(NoxScriptScanner, FlaggedNamesStayFlagged) {
    // The leading # is part of the token text and of its width, so "cd" starts at column 6.
    EXPECT_EQ(Scan("#ab1 cd"), "L0 F:#ab1@0:1 N:cd@0:6");
    tTestScanner scanner;
    ASSERT_TRUE(scanner.Tokenize("#x", true));
    const auto* name = dynamic_cast<tNoxScriptNameToken*>(scanner.GetToken(1));
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->Flagged);
}

TEST(NoxScriptScanner, PrepareTextConvertsNumbersAndStrings) {
    // The number loses its leading zeros, but positions still follow the source: 007 takes columns
    // 1 to 3, so the string starts at 5. The string keeps its quotes.
    EXPECT_EQ(Scan("007 \"a\""), "L0 D:7@0:1 Q:\"a\"@0:5");
}

TEST(NoxScriptScanner, HandlersKeepPerTokenStateInOptions) {
    // A doubled quote stays inside one string of 8 characters, so x is at column 10. With a blank
    // between the quotes, the string ends and a second one starts at column 6.
    EXPECT_EQ(Scan("\"ab\"\"cd\" x"), "L0 Q:\"ab\"\"cd\"@0:1 N:x@0:10");
    EXPECT_EQ(Scan("\"ab\" \"cd\""), "L0 Q:\"ab\"@0:1 Q:\"cd\"@0:6");
    // The second comment starts with every option false again: had the
    // first one's "closed" bit survived, "b" would scan as a name.
    EXPECT_EQ(Scan("{a} {b} x"), "L0 N:x@0:9");
}

TEST(NoxScriptScanner, HandlerAnsweringLineMakesALineToken) {
    tTestScanner scanner;
    // A handler can answer a line token in the middle of a line. The line number stays 0, and "b"
    // keeps column 5, counted from the start of the text line and not from the exclamation mark.
    ASSERT_TRUE(scanner.Tokenize("a ! b", true));
    EXPECT_EQ(Describe(scanner), "L0 N:a@0:1 L0 N:b@0:5");
    // The handler's line token takes a pending continuation mark.
    ASSERT_TRUE(scanner.Tokenize("a _ ! b", true));
    // Once the line token has taken the mark, the rest of the line is allowed again. That is why
    // "b" is accepted here, while a plain token after the mark raises a syntax error.
    EXPECT_EQ(Describe(scanner), "L0 N:a@0:1 C0 N:b@0:7");
}

// ---- Options and handlers ----------------------------------------------------

TEST(NoxScriptScannerOptions, BitsReadFalseUntilWrittenAndKeepTheirByte) {
    tNoxScriptParser scanner;
    // The loop counts in int because a uint8_t would wrap from 255 to 0 and the loop would not
    // end.
    for (int bit = 0; bit < 256; ++bit) EXPECT_FALSE(scanner.GetOption(static_cast<uint8_t>(bit)));
    scanner.SetOption(9, true);
    EXPECT_TRUE(scanner.GetOption(9));
    EXPECT_FALSE(scanner.GetOption(8));
    EXPECT_FALSE(scanner.GetOption(10));
    // Options 9 and 15 fall into the same group of eight, 8 to 15, so clearing 9 must leave 15
    // set. Option 255 tests the upper end.
    scanner.SetOption(15, true);
    scanner.SetOption(9, false);
    EXPECT_FALSE(scanner.GetOption(9));
    EXPECT_TRUE(scanner.GetOption(15));
    scanner.SetOption(255, true);
    EXPECT_TRUE(scanner.GetOption(255));
    scanner.Reset();
    EXPECT_FALSE(scanner.GetOption(15));
    EXPECT_FALSE(scanner.GetOption(255));
}

TEST(NoxScriptScannerOptions, HandlerRangesAndClearing) {
    tNoxScriptParser scanner;
    const tNoxScriptCharHandler skip{[](void*, uint8_t) -> uint8_t { return tkSkip; }, nullptr};
    // The bounds are given in reverse, and the range still covers both ends and what lies between.
    // The capital A lies outside it.
    scanner.SetCharRangeHandler('z', 'a', skip);
    EXPECT_TRUE(bool(scanner.GetHandler('a')));
    EXPECT_TRUE(bool(scanner.GetHandler('m')));
    EXPECT_TRUE(bool(scanner.GetHandler('z')));
    EXPECT_FALSE(bool(scanner.GetHandler('A')));
    // The range ends at the largest byte value, where a byte-sized counter would wrap instead of
    // stopping.
    scanner.SetCharRangeHandler(0, 255, skip);
    EXPECT_TRUE(bool(scanner.GetHandler(255)));
    // The explicit length of 2 is needed because a string built from the literal alone would end
    // at the zero byte. The 0xff byte checks that a handler is found for values above 127.
    EXPECT_TRUE(scanner.Tokenize(std::string("\0\xff", 2), true));
    EXPECT_TRUE(scanner.HasNoTokens());
    scanner.ClearHandlers();
    EXPECT_FALSE(bool(scanner.GetHandler('m')));
    // Without handlers no character can be scanned, so even a plain letter fails.
    EXPECT_FALSE(scanner.Tokenize("m", false));
}

// ---- Tokens ------------------------------------------------------------------

TEST(NoxScriptTokens, SpansTextsAndKinds) {
    tNoxScriptToken base;
    int32_t position = 0;
    int32_t length = 0;
    EXPECT_EQ(base.Kind(), tkSkip);
    EXPECT_FALSE(base.GetSpan(position, length));
    // When there is no span, the outputs are still written, to position 1 and length 0. Callers
    // must go by the answer, not by the numbers.
    EXPECT_EQ(position, 1);
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(base.IsEmpty());
    EXPECT_FALSE(base.IsText());

    tNoxScriptLineToken line;
    // Line -1 means that the token is not set. It then has no span and an empty text; once set,
    // its text is the pair "\r\n".
    EXPECT_EQ(line.Line, -1);
    EXPECT_FALSE(line.GetSpan(position, length));
    EXPECT_EQ(line.GetText(), "");
    line.Line = 2;
    line.LineStart = 7;
    EXPECT_TRUE(line.GetSpan(position, length));
    EXPECT_EQ(position, 7);
    EXPECT_EQ(line.GetText(), "\r\n");
    line.Clear();
    EXPECT_TRUE(line.IsEmpty());

    tNoxScriptSymbolToken symbol;
    EXPECT_EQ(symbol.Position, -1);
    EXPECT_FALSE(symbol.GetSpan(position, length));
    // A single-symbol token keeps the first character of what it is given, so "+-" becomes "+",
    // and an empty string makes it empty.
    symbol.SetSymbol("+-");
    symbol.Position = 3;
    EXPECT_EQ(symbol.GetSymbol(), "+");
    EXPECT_TRUE(symbol.GetSpan(position, length));
    EXPECT_EQ(length, 1);
    symbol.SetSymbol("");
    EXPECT_TRUE(symbol.IsEmpty());

    tNoxScriptSymbolsToken symbols("<=", 4);
    EXPECT_EQ(symbols.GetSymbol(), "<=");
    EXPECT_TRUE(symbols.GetSpan(position, length));
    EXPECT_EQ(length, 2);
    symbols.SetSymbol("<>");
    EXPECT_EQ(symbols.GetText(), "<>");

    tNoxScriptNumberToken number("12", 1);
    EXPECT_EQ(number.Kind(), tkNumber);
    EXPECT_TRUE(number.IsText());
    number.Clear();
    EXPECT_TRUE(number.IsEmpty());
    // Clear drops the span together with the text.
    EXPECT_FALSE(number.GetSpan(position, length));

    EXPECT_EQ(tNoxScriptSeparatorToken(":", 1).Kind(), tkSeparator);
    EXPECT_EQ(tNoxScriptStringToken("\"\"", 1).Kind(), tkString);
    EXPECT_EQ(tNoxScriptCharToken("c", 1).Kind(), tkChar);
    EXPECT_EQ(tNoxScriptSpecialToken("s", 1).Kind(), tkSpecial);
}

TEST(NoxScriptTokens, LocationNeedsASpanAndALineToken) {
    tNoxScriptLineToken line(3, 11, false);
    tNoxScriptNameToken name("abc", 15);
    tNoxScriptLocation location;
    // Without a line token the call still succeeds, because the position is known, but line -1 and
    // column 0 mark what is not.
    EXPECT_TRUE(name.GetLocation(location));
    EXPECT_EQ(location.Line, -1);
    EXPECT_EQ(location.Column, 0);
    name.LineToken = &line;
    EXPECT_TRUE(name.GetLocation(location));
    EXPECT_EQ(location.Position, 15);
    EXPECT_EQ(location.Length, 3);
    EXPECT_EQ(location.Line, 3);
    // Position 15 on a line that starts at 11 gives column 15 - 11 + 1 = 5.
    EXPECT_EQ(location.Column, 5);
    // Without a position the call fails and overwrites the line and column left from the call
    // before.
    name.Position = -1;
    EXPECT_FALSE(name.GetLocation(location));
    EXPECT_EQ(location.Line, -1);
    EXPECT_EQ(location.Column, 0);
}

TEST(NoxScriptTokens, CloneKeepsClassAndFields) {
    tNoxScriptLineToken line(1, 5, true);
    tNoxScriptNameToken name("abc", 6, true);
    name.LineToken = &line;
    // The copy comes back as the base class, so the cast proves that the real class survived. The
    // line token is shared, not cloned: both names point at the same one.
    std::unique_ptr<tNoxScriptToken> copy = name.Clone();
    const auto* copied = dynamic_cast<tNoxScriptNameToken*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->Text, "abc");
    EXPECT_EQ(copied->Position, 6);
    EXPECT_TRUE(copied->Flagged);
    EXPECT_EQ(copied->LineToken, &line);

    // The token cloned here is a temporary that is gone after this statement, so the clone must
    // stand on its own.
    std::unique_ptr<tNoxScriptToken> number = tNoxScriptNumberToken("7", 2).Clone();
    EXPECT_EQ(number->Kind(), tkNumber);
    EXPECT_NE(dynamic_cast<tNoxScriptNumberToken*>(number.get()), nullptr);
    std::unique_ptr<tNoxScriptToken> lineCopy = line.Clone();
    EXPECT_TRUE(static_cast<tNoxScriptLineToken*>(lineCopy.get())->Continued);
    std::unique_ptr<tNoxScriptToken> symbols = tNoxScriptSymbolsToken("<=", 2).Clone();
    EXPECT_EQ(symbols->GetText(), "<=");
}

// ---- Token iterator ----------------------------------------------------------

TEST(NoxScriptTokenIterator, WalksTheList) {
    tTestScanner scanner;
    ASSERT_TRUE(scanner.Tokenize("a b\nc", true)); // L0 a b L1 c
    ASSERT_EQ(scanner.TokenCount(), 5);
    tNoxScriptParserTokenIterator it(scanner);
    // A new iterator stands before the first token, so Next has to come before the first read.
    // Peeking looks at a neighbour without moving.
    EXPECT_EQ(it.Index(), -1);
    EXPECT_FALSE(it.IsValid());
    EXPECT_TRUE(it.HasNext());
    EXPECT_FALSE(it.HasPrev());
    EXPECT_EQ(it.PeekNext(), scanner.GetToken(0));

    EXPECT_EQ(it.Next(), scanner.GetToken(0));
    EXPECT_FALSE(it.HasPrev());
    // SkipKind passes over a run of tokens of the given kind, starting at the current one. From 0
    // it passes the line token and stops at 1; from 1 it passes both names and stops at 3.
    EXPECT_EQ(it.SkipKind(tkLine), scanner.GetToken(1));
    EXPECT_EQ(it.SkipKind(tkLine), scanner.GetToken(1)); // not a line token: no move
    EXPECT_EQ(it.SkipKind(tkName), scanner.GetToken(3));
    EXPECT_TRUE(it.HasPrev());
    EXPECT_EQ(it.PeekPrev(), scanner.GetToken(2));
    // Get takes an offset from the current index, here 3: -3 reaches token 0, while -4 and 2 fall
    // outside the five tokens and answer null.
    EXPECT_EQ(it.Get(-3), scanner.GetToken(0));
    EXPECT_EQ(it.Get(-4), nullptr);
    EXPECT_EQ(it.Get(2), nullptr);

    it.Next();
    EXPECT_FALSE(it.HasNext());
    // The index stops at 5, one past the last token, however often Next is called. One Prev then
    // brings back the last token.
    EXPECT_EQ(it.Next(), nullptr);
    EXPECT_EQ(it.Index(), 5);
    EXPECT_EQ(it.Next(), nullptr);
    EXPECT_EQ(it.Index(), 5);
    EXPECT_FALSE(it.IsValid());
    EXPECT_EQ(it.Prev(), scanner.GetToken(4));
    // The last token is itself a name, so skipping names runs off the end.
    EXPECT_EQ(it.SkipKind(tkName), nullptr);
    EXPECT_EQ(it.Index(), 5);

    it.Reset();
    EXPECT_EQ(it.Index(), -1);
    // Before the first token, Prev does not move further back.
    it.Prev();
    EXPECT_EQ(it.Index(), -1);
}
