// What the script editor's editing keys work out on the text: the indent a
// new line copies, how much an unindent takes away, how far "delete word"
// reaches, and which bracket matches another. Plain code over UTF-16 text,
// so that the editor control only applies the answers.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmoran {

// Columns a tab advances; tabs stay tabs in the text.
inline constexpr int32_t kScriptTabWidth = 2;

// The tabs and spaces Line starts with: auto indent gives a new line the
// same.
std::u16string_view LeadingBlanks(std::u16string_view line);

// How many characters at Line's start one unindent removes: one tab, or up
// to a tab's width of spaces; 0 when the line starts with neither.
int32_t UnindentLength(std::u16string_view line);

// Where deleting a word from Column of Line stops: past the rest of the word
// (letters, digits, '_') and the blanks behind it; from blanks, past the
// blanks; from any other character, past it and the blanks behind it.
// Column itself at the line's end.
int32_t DeleteWordEnd(std::u16string_view line, int32_t column);

// The position in Text (lines joined by '\n') of the bracket that matches
// the one at Position, or, when there is none there, the one just before
// it; -1 when neither is a bracket or no bracket matches. Brackets pair as
// ( ), [ ] and { }; only brackets of the same colour count (code, string or
// comment), as the highlighter paints them.
int32_t MatchingBracket(std::u16string_view text, int32_t position);

} // namespace velmoran
