// The BASIC dialect's scanner: fills the generic scanner's character
// handlers with the dialect's blanks, continuation mark, separator, symbols,
// names, numbers, strings and four comment notations, and turns hex numbers
// into decimal text and doubled quotation marks into single ones.
#pragma once

#include "script/core/NoxScriptParser.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velmoran {

class tNoxBasicScriptParser : public tNoxScriptParser {
public:
    tNoxBasicScriptParser();

    // Strings (kind 9): each doubled quotation mark between the enclosing
    // ones becomes one; the enclosing marks stay for the literal to strip.
    // Numbers (kind 6) of two or more characters that start with "0x" or "0X"
    // become their decimal text. Every other text is returned unchanged.
    std::string PrepareText(const std::string& text, uint8_t kind) override;

private:
    // Per-token state in the scanner's option bits; every token starts with
    // all of them false.
    static constexpr uint8_t kInString = 0;     // between quotation marks
    static constexpr uint8_t kHex = 1;          // the number had "x" as its second character
    static constexpr uint8_t kDecimalPoint = 2; // the number has its one "."
    static constexpr uint8_t kLineComment = 3;  // "//" opened the token
    static constexpr uint8_t kBlockComment = 4; // "/*" opened the token
    static constexpr uint8_t kStarSeen = 5;     // the block comment's last character was "*"
    static constexpr uint8_t kClosed = 6;       // the comment's closing character is in the token

    uint8_t Blank(uint8_t c);
    template <uint8_t Kind>
    uint8_t Single(uint8_t c);
    uint8_t Comparison(uint8_t c);
    uint8_t Name(uint8_t c);
    uint8_t Number(uint8_t c);
    uint8_t String(uint8_t c);
    uint8_t Apostrophe(uint8_t c);
    uint8_t Slash(uint8_t c);
    uint8_t Brace(uint8_t c);
};

// The decimal text of the signed 64-bit value of a hex literal: Text is "0x"
// or "0X" and the digits, the prefix is not checked. Leading zeros are
// skipped and no digits at all give "0". Of more than 32 digits only the last
// 32 count. The last eight digits make the low 32 bits; every further digit
// is ORed into the high 32 bits at 4 bits per place modulo 32, so digits
// beyond the sixteenth fold onto the high half again. A character that is
// no hex digit counts as 0. With the top bit set the value is negative.
std::string HexToDecimalText(std::string_view text);

} // namespace velmoran
