// A small scanner dialect for the scanner tests (not the BASIC one):
//   letters          names (then letters and digits)
//   "#"              a flagged name ("#" then letters and digits)
//   digits           numbers (then digits); PrepareText drops leading zeros
//   blank, tab       skipped, one character per token
//   CR, LF           skipped, one character per token
//   "_"              the continuation mark
//   ";"              statement separator
//   "'"              comment to the end of the line
//   "{"              block comment to the next "}", over line ends
//   '"'              string; a line end inside raises 4 "Unterminated string"
//   "+", "<", "=", ">" symbols; "<=", ">=" and "<>" join into one
//   "!"              a line token of its own (a handler answering 4)
//   anything else    no handler: 3 "Illegal symbol"
#pragma once

#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptParser.h"

namespace velmoran::testing {

class tTestScanner : public tNoxScriptParser {
public:
    static constexpr uint8_t kInString = 0;   // option bit: inside the quotation marks
    static constexpr uint8_t kSawClose = 200; // option bit in another byte: the closing mark was seen

    tTestScanner() {
        SetCharRangeHandler('a', 'z', tNoxScriptCharHandler::Bind<&tTestScanner::Name>(this));
        SetCharRangeHandler('Z', 'A', tNoxScriptCharHandler::Bind<&tTestScanner::Name>(this));
        SetHandler('#', tNoxScriptCharHandler::Bind<&tTestScanner::Flagged>(this));
        SetCharRangeHandler('0', '9', tNoxScriptCharHandler::Bind<&tTestScanner::Number>(this));
        SetCharsHandler(" \t\r\n", tNoxScriptCharHandler::Bind<&tTestScanner::Single<tkSkip>>(this));
        SetHandler('_', tNoxScriptCharHandler::Bind<&tTestScanner::Single<tkContinuation>>(this));
        SetHandler(';', tNoxScriptCharHandler::Bind<&tTestScanner::Single<tkSeparator>>(this));
        SetHandler('!', tNoxScriptCharHandler::Bind<&tTestScanner::Single<tkLine>>(this));
        SetHandler('\'', tNoxScriptCharHandler::Bind<&tTestScanner::LineComment>(this));
        SetHandler('{', tNoxScriptCharHandler::Bind<&tTestScanner::BlockComment>(this));
        SetHandler('"', tNoxScriptCharHandler::Bind<&tTestScanner::String>(this));
        SetCharsHandler("+<=>", tNoxScriptCharHandler::Bind<&tTestScanner::Symbol>(this));
    }

    std::string PrepareText(const std::string& text, uint8_t kind) override {
        if (kind != tkNumber) return text;
        const size_t first = text.find_first_not_of('0');
        return first == std::string::npos ? "0" : text.substr(first);
    }

private:
    static bool IsLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

    uint8_t Name(uint8_t c) { return IsLetter(c) || (TokenLength() > 0 && IsDigit(c)) ? tkName : tkNone; }
    // The first character answers 8; the letters after it answer 7, which the
    // scanner keeps as 8.
    uint8_t Flagged(uint8_t c) {
        if (TokenLength() == 0) return tkFlaggedName;
        return IsLetter(c) || IsDigit(c) ? tkName : tkNone;
    }
    uint8_t Number(uint8_t c) { return IsDigit(c) ? tkNumber : tkNone; }
    template <uint8_t Kind>
    uint8_t Single(uint8_t) {
        return TokenLength() == 0 ? Kind : uint8_t(tkNone);
    }
    uint8_t LineComment(uint8_t c) { return c == '\r' || c == '\n' ? tkNone : tkSkip; }
    uint8_t BlockComment(uint8_t c) {
        if (TokenLength() == 0) return tkSkip;
        if (GetOption(kSawClose)) return tkNone;
        if (c == '}') SetOption(kSawClose, true);
        return tkSkip;
    }
    uint8_t String(uint8_t c) {
        if (TokenLength() == 0) {
            SetOption(kInString, true);
            return tkString;
        }
        if (!GetOption(kInString)) {
            // A mark right after the closing one reopens the string.
            if (c != '"') return tkNone;
            SetOption(kInString, true);
            return tkString;
        }
        if (c == '\r' || c == '\n') RaiseError(secUnterminatedString);
        if (c == '"') SetOption(kInString, false);
        return tkString;
    }
    uint8_t Symbol(uint8_t c) {
        if (TokenLength() == 0) return tkSymbol;
        const uint8_t first = TokenFirstChar();
        if (TokenLength() == 1 && (first == '<' || first == '>') && (c == '=' || (first == '<' && c == '>')))
            return tkSymbol;
        return tkNone;
    }
};

} // namespace velmoran::testing
