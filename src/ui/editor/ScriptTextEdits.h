// What the script editor's editing keys work out on the text: the indent a
// new line copies, how much an unindent takes away, where a smart tab or a
// smart backspace puts the caret, how far "delete word" reaches, and which
// bracket matches another. Plain code over UTF-16 text, so that the editor
// control only applies the answers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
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

// The screen column (0-based, tabs expanded to the next tab stop) at which
// the character at Index of Line is drawn; an Index past the line's end
// counts on from its last column.
int32_t DisplayColumn(std::u16string_view line, int32_t index);

// The tabs, then spaces, that take the caret from screen column From to
// screen column To: a tab while the next tab stop is not past To, spaces for
// the rest. Empty when To is not right of From.
std::u16string IndentFill(int32_t from, int32_t to);

// What Tab types at Caret (a character index) of Line. Above holds the lines
// above, nearest first. The caret goes to under the start of the next word of
// the nearest line above that is not blank (the first non-blank character,
// right of the caret's screen column, that starts the line or follows a
// blank); the gap is filled with tabs and spaces. A single tab when there is
// no such word.
std::u16string SmartTabText(std::span<const std::u16string_view> above, std::u16string_view line,
                            int32_t caret);

// A backspace worked out as an edit before the caret: Remove characters
// before it are replaced by Insert.
struct tScriptIndentEdit {
    int32_t Remove = 0;
    std::u16string Insert;
};

// What Backspace does at Caret of Line when everything before the caret is
// blank: it unindents to the previous indent level, the indent of the
// nearest line above (Above, nearest first; blank lines have none) that is
// less indented than the caret's screen column, or to the line's start when
// no line is. Nothing (the ordinary backspace) at the line's start or when a
// non-blank character precedes the caret.
std::optional<tScriptIndentEdit> SmartBackspace(std::span<const std::u16string_view> above,
                                                std::u16string_view line, int32_t caret);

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
