// The script language split into coloured tokens, one editor line at a time:
// comments in four notations, double-quoted strings, the reserved words, and
// everything else. A brace or block comment left open carries to the next
// lines through the range the line ends in. Plain code: the editor's
// highlighter only paints what this answers.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace velmoran {

enum class tNoxBasicTokenKind : uint8_t {
    Comment = 0,
    Identifier = 1,
    ReservedWord = 2,
    EndOfLine = 3,
    String = 4,
    Other = 5, // blanks, digits, operators, line-break characters
};

// What is open where a line ends. Only the brace and block comments carry
// over: a line after any other range starts with nothing open.
enum class tNoxBasicRange : uint8_t {
    None = 0,
    QuoteComment = 1, // '
    SlashComment = 2, // //
    BraceComment = 3, // { ... }
    BlockComment = 4, // /* ... */
    String = 5,
};

struct tNoxBasicToken {
    int32_t Start = 0; // in UTF-16 code units from the line's start
    int32_t Length = 0;
    tNoxBasicTokenKind Kind = tNoxBasicTokenKind::Other;

    bool operator==(const tNoxBasicToken&) const = default;
};

struct tNoxBasicLine {
    std::vector<tNoxBasicToken> Tokens;          // no end-of-line token
    tNoxBasicRange Range = tNoxBasicRange::None; // the range left for the next line
};

// Tokens of Text, a line without its line break, scanned from Range, the
// range the line before ended in.
tNoxBasicLine tokenizeLine(std::u16string_view text, tNoxBasicRange range);

// True when Word (letters and '_' only) is one of the 52 reserved words, in
// any letter case.
bool IsNoxBasicReservedWord(std::u16string_view word);

} // namespace velmoran
