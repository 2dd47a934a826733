#include "script/basic/NoxScriptBasicLexer.h"

#include "script/core/NoxScriptError.h"

namespace velmoran {

namespace {

bool IsLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsHexLetter(uint8_t c) { return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsLineEnd(uint8_t c) { return c == '\r' || c == '\n'; }

// Control characters other than tab may appear in no string or comment, so
// that a stray byte of a binary file is reported instead of swallowed.
void RefuseControl(uint8_t c, bool lineEndsAllowed) {
    if (c < ' ' && c != '\t' && !(lineEndsAllowed && IsLineEnd(c)))
        tNoxScriptParser::RaiseError(secIllegalSymbol);
}

uint8_t HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    return 0;
}

} // namespace

tNoxBasicScriptParser::tNoxBasicScriptParser() {
    using H = tNoxScriptCharHandler;
    SetCharsHandler(" \t", H::Bind<&tNoxBasicScriptParser::Blank>(this));
    SetCharsHandler("\r\n", H::Bind<&tNoxBasicScriptParser::Single<tkSkip>>(this));
    SetHandler(':', H::Bind<&tNoxBasicScriptParser::Single<tkSeparator>>(this));
    SetCharsHandler("?^.,;+-*()_[]", H::Bind<&tNoxBasicScriptParser::Single<tkSymbol>>(this));
    SetCharsHandler("=<>", H::Bind<&tNoxBasicScriptParser::Comparison>(this));
    SetCharRangeHandler('A', 'Z', H::Bind<&tNoxBasicScriptParser::Name>(this));
    SetCharRangeHandler('a', 'z', H::Bind<&tNoxBasicScriptParser::Name>(this));
    SetCharRangeHandler('0', '9', H::Bind<&tNoxBasicScriptParser::Number>(this));
    SetHandler('"', H::Bind<&tNoxBasicScriptParser::String>(this));
    SetHandler('\'', H::Bind<&tNoxBasicScriptParser::Apostrophe>(this));
    SetHandler('/', H::Bind<&tNoxBasicScriptParser::Slash>(this));
    SetHandler('{', H::Bind<&tNoxBasicScriptParser::Brace>(this));
}

std::string tNoxBasicScriptParser::PrepareText(const std::string& text, uint8_t kind) {
    if (kind == tkString && text.size() >= 2) {
        // The scanner lets quotation marks inside a string only come in
        // adjacent pairs, so pairs are taken from the left.
        std::string result(1, text.front());
        const size_t end = text.size() - 1;
        for (size_t i = 1; i < end; ++i) {
            result += text[i];
            if (text[i] == '"' && i + 1 < end && text[i + 1] == '"') ++i;
        }
        result += text.back();
        return result;
    }
    if (kind == tkNumber && text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return HexToDecimalText(text);
    return text;
}

// A blank or tab is a token of its own, unless "_" follows it directly: the
// pair is the continuation mark, so "_" alone stays a symbol and a name.
uint8_t tNoxBasicScriptParser::Blank(uint8_t c) {
    if (TokenLength() == 0) return tkSkip;
    return TokenLength() == 1 && c == '_' ? uint8_t(tkContinuation) : uint8_t(tkNone);
}

template <uint8_t Kind>
uint8_t tNoxBasicScriptParser::Single(uint8_t) {
    return TokenLength() == 0 ? Kind : uint8_t(tkNone);
}

// "<=", ">=" and "<>" join; "=<", "=>", "><" and doubled signs stay apart.
uint8_t tNoxBasicScriptParser::Comparison(uint8_t c) {
    if (TokenLength() == 0) return tkSymbol;
    if (TokenLength() > 1) return tkNone;
    const uint8_t first = TokenFirstChar();
    const bool joins = (first == '<' && (c == '=' || c == '>')) || (first == '>' && c == '=');
    return joins ? uint8_t(tkSymbol) : uint8_t(tkNone);
}

uint8_t tNoxBasicScriptParser::Name(uint8_t c) {
    if (TokenLength() == 0 || IsLetter(c) || IsDigit(c) || c == '_') return tkName;
    return tkNone;
}

// The "x" is taken by position only, so "5x1F" is one token that the number
// literal then refuses. There is no exponent: a letter ends a decimal number.
uint8_t tNoxBasicScriptParser::Number(uint8_t c) {
    if (TokenLength() == 0 || IsDigit(c)) return tkNumber;
    if (GetOption(kHex)) return IsHexLetter(c) ? uint8_t(tkNumber) : uint8_t(tkNone);
    if (TokenLength() == 1 && (c == 'x' || c == 'X')) {
        SetOption(kHex, true);
        return tkNumber;
    }
    if (c == '.' && !GetOption(kDecimalPoint)) {
        SetOption(kDecimalPoint, true);
        return tkNumber;
    }
    return tkNone;
}

// Every quotation mark toggles the in-string state and belongs to the token,
// so a doubled mark inside a string keeps the string open.
uint8_t tNoxBasicScriptParser::String(uint8_t c) {
    if (TokenLength() == 0) {
        SetOption(kInString, true);
        return tkString;
    }
    if (!GetOption(kInString)) {
        if (c != '"') return tkNone;
        SetOption(kInString, true);
        return tkString;
    }
    // The scanner asks once more with a line feed at the end of the text.
    if (IsLineEnd(c)) RaiseError(secUnterminatedString);
    RefuseControl(c, false);
    if (c == '"') SetOption(kInString, false);
    return tkString;
}

// The line end is left to be scanned as a token of its own.
uint8_t tNoxBasicScriptParser::Apostrophe(uint8_t c) {
    if (TokenLength() == 0) return tkSkip;
    if (IsLineEnd(c)) return tkNone;
    RefuseControl(c, false);
    return tkSkip;
}

// "/" alone is the division symbol; "//" opens a line comment and "/*" a
// block comment that runs over line ends to the next "*/". The star of "/*"
// does not count towards the closing "*/", so "/*/" leaves the comment open.
uint8_t tNoxBasicScriptParser::Slash(uint8_t c) {
    if (TokenLength() == 0) return tkSymbol;
    if (TokenLength() == 1) {
        if (c == '/') {
            SetOption(kLineComment, true);
            return tkSkip;
        }
        if (c == '*') {
            SetOption(kBlockComment, true);
            return tkSkip;
        }
        return tkNone;
    }
    if (GetOption(kLineComment)) {
        if (IsLineEnd(c)) return tkNone;
        RefuseControl(c, false);
        return tkSkip;
    }
    if (GetOption(kClosed)) return tkNone;
    RefuseControl(c, true);
    if (c == '/' && GetOption(kStarSeen)) SetOption(kClosed, true);
    SetOption(kStarSeen, c == '*');
    return tkSkip;
}

// Runs over line ends to the next "}" inclusive.
uint8_t tNoxBasicScriptParser::Brace(uint8_t c) {
    if (TokenLength() == 0) return tkSkip;
    if (GetOption(kClosed)) return tkNone;
    RefuseControl(c, true);
    if (c == '}') SetOption(kClosed, true);
    return tkSkip;
}

std::string HexToDecimalText(std::string_view text) {
    std::string_view digits = text.size() >= 2 ? text.substr(2) : std::string_view{};
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string_view::npos) return "0";
    digits.remove_prefix(first);
    if (digits.size() > 32) digits.remove_prefix(digits.size() - 32);

    uint32_t low = 0;
    uint32_t high = 0;
    for (size_t k = 0; k < digits.size(); ++k) {
        const uint32_t value = HexDigitValue(digits[digits.size() - 1 - k]);
        if (k < 8)
            low |= value << (4 * k);
        else
            high |= value << ((4 * (k - 8)) % 32);
    }
    const uint64_t bits = (uint64_t{high} << 32) | low;
    return std::to_string(static_cast<int64_t>(bits));
}

} // namespace velmoran
