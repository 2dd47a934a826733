/*
 * Works out the editor's indent, word-delete and bracket operations on plain text, handing back
 * lengths, fill text or positions for the caller to apply. The indent functions measure in display
 * columns, where a tab runs to the next multiple of kScriptTabWidth. Smart tab and smart backspace
 * take a target column from the lines above and build the blanks to reach it with IndentFill.
 * Bracket matching tokenizes the whole text to learn what each character is painted as, then pairs
 * brackets of one colour only.
 */
#include "ui/editor/ScriptTextEdits.h"

#include "ui/editor/NoxBasicTokens.h"

#include <string>
#include <vector>

namespace velmoran {

namespace {

bool IsBlank(char16_t ch) { return ch == u' ' || ch == u'\t'; }

// Only ASCII letters, digits and the underscore count, so DeleteWordEnd takes an accented letter
// as a single character rather than as part of a word.
bool IsWordChar(char16_t ch) {
    return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9') ||
           ch == u'_';
}

// What a character is painted as, for bracket matching: code, string or
// comment.
enum class tColour : uint8_t { Code, String, Comment };

// Gives one colour for each character of Text. The range a line ends in is passed to the next
// line's tokenizing, so lines must be taken in order from the top. Characters outside any token,
// the '\n' included, stay Code.
std::vector<tColour> Colours(std::u16string_view text) {
    std::vector<tColour> colours(text.size(), tColour::Code);
    tNoxBasicRange range = tNoxBasicRange::None;
    size_t lineStart = 0;
    // With <= an empty text or an empty last line still gets its pass; after the last line
    // lineStart is size + 1, which ends the loop.
    while (lineStart <= text.size()) {
        size_t lineEnd = text.find(u'\n', lineStart);
        if (lineEnd == std::u16string_view::npos) lineEnd = text.size();
        const tNoxBasicLine line = tokenizeLine(text.substr(lineStart, lineEnd - lineStart), range);
        for (const tNoxBasicToken& token : line.Tokens) {
            const tColour colour = token.Kind == tNoxBasicTokenKind::Comment  ? tColour::Comment
                                   : token.Kind == tNoxBasicTokenKind::String ? tColour::String
                                                                              : tColour::Code;
            // Token positions count from the start of their line, hence the added lineStart.
            for (int32_t i = 0; i < token.Length; ++i)
                colours[lineStart + static_cast<size_t>(token.Start + i)] = colour;
        }
        range = line.Range;
        lineStart = lineEnd + 1;
    }
    return colours;
}

// Partners share an index in these two strings, which MatchFrom relies on; a new pair must go at
// the same place in both.
constexpr std::u16string_view kOpening = u"([{";
constexpr std::u16string_view kClosing = u")]}";

bool IsBracket(char16_t ch) {
    return kOpening.find(ch) != std::u16string_view::npos || kClosing.find(ch) != std::u16string_view::npos;
}

// Text[at] must be a bracket, as the lookup of its partner has no other case. Depth counts further
// brackets of the same kind: from index 0 of "((a)b)", index 1 raises it to 1, index 3 lowers it
// to 0 and index 5 is the match. Other kinds of bracket are passed over without being checked for
// nesting.
int32_t MatchFrom(std::u16string_view text, size_t at) {
    const char16_t bracket = text[at];
    const size_t opening = kOpening.find(bracket);
    const bool forward = opening != std::u16string_view::npos;
    const char16_t partner = forward ? kClosing[opening] : kOpening[kClosing.find(bracket)];
    const std::vector<tColour> colours = Colours(text);
    const tColour colour = colours[at];
    int depth = 0;
    size_t i = at;
    // Both directions step off the starting bracket before the first look. Backwards, i is tested
    // before it is lowered, so index 0 is still visited.
    while (forward ? ++i < text.size() : i-- > 0) {
        // A bracket inside a string or comment thus can't close one in code, though two brackets
        // in strings can pair with each other.
        if (colours[i] != colour) continue;
        if (text[i] == bracket) {
            ++depth;
        } else if (text[i] == partner) {
            if (depth == 0) return static_cast<int32_t>(i);
            --depth;
        }
    }
    return -1;
}

} // namespace

std::u16string_view LeadingBlanks(std::u16string_view line) {
    size_t end = 0;
    while (end < line.size() && IsBlank(line[end])) ++end;
    return line.substr(0, end);
}

// Counts characters, not columns: a leading tab is 1, otherwise up to one tab width of spaces. At
// width 2, three leading spaces give 2, and a space followed by a tab gives 1.
int32_t UnindentLength(std::u16string_view line) {
    if (!line.empty() && line[0] == u'\t') return 1;
    int32_t spaces = 0;
    while (spaces < kScriptTabWidth && static_cast<size_t>(spaces) < line.size() &&
           line[static_cast<size_t>(spaces)] == u' ')
        ++spaces;
    return spaces;
}

// At width 2, index 2 in "a\tb" is column 2, since the tab starts at column 1 and adds only 1. An
// index past the line's end counts one column for each missing character.
int32_t DisplayColumn(std::u16string_view line, int32_t index) {
    int32_t column = 0;
    for (int32_t i = 0; i < index; ++i) {
        if (static_cast<size_t>(i) < line.size() && line[static_cast<size_t>(i)] == u'\t')
            column += kScriptTabWidth - column % kScriptTabWidth;
        else
            ++column;
    }
    return column;
}

// Uses tabs while a whole stop fits and spaces for the rest: at width 2, from 1 to 5 gives two
// tabs (to 2 and 4) and a space. The result is empty when From is not left of To.
std::u16string IndentFill(int32_t from, int32_t to) {
    std::u16string fill;
    int32_t column = from;
    while (column < to) {
        const int32_t nextStop = column + kScriptTabWidth - column % kScriptTabWidth;
        if (nextStop <= to) {
            fill += u'\t';
            column = nextStop;
        } else {
            fill += u' ';
            ++column;
        }
    }
    return fill;
}

namespace {

bool IsBlankLine(std::u16string_view line) { return LeadingBlanks(line).size() == line.size(); }

int32_t IndentWidth(std::u16string_view line) {
    const std::u16string_view blanks = LeadingBlanks(line);
    return DisplayColumn(blanks, static_cast<int32_t>(blanks.size()));
}

} // namespace

// At width 2, with "if  foo" above and the caret at column 1, the next word starts at column 4 and
// the result is two tabs.
std::u16string SmartTabText(std::span<const std::u16string_view> above, std::u16string_view line,
                            int32_t caret) {
    const int32_t from = DisplayColumn(line, caret);
    for (const std::u16string_view upper : above) {
        if (IsBlankLine(upper)) continue;
        // Screen columns of the line above: a word starts at a non-blank
        // character drawn right of the caret with a blank (or nothing) before
        // it.
        int32_t column = 0;
        bool afterBlank = true;
        for (const char16_t ch : upper) {
            const int32_t width = ch == u'\t' ? kScriptTabWidth - column % kScriptTabWidth : 1;
            if (!IsBlank(ch) && afterBlank && column > from) return IndentFill(from, column);
            afterBlank = IsBlank(ch);
            column += width;
        }
        // Only the first non-blank line given is searched; if no word starts right of the caret
        // there, a plain tab is the answer.
        break;
    }
    return u"\t";
}

// Returns how many characters to remove before the caret and the blanks to put in their place, or
// nothing when the caret is at the line's start, past its end or behind a non-blank character.
std::optional<tScriptIndentEdit> SmartBackspace(std::span<const std::u16string_view> above,
                                                std::u16string_view line, int32_t caret) {
    if (caret <= 0 || static_cast<size_t>(caret) > line.size()) return std::nullopt;
    const std::u16string_view before = line.substr(0, static_cast<size_t>(caret));
    if (!IsBlankLine(before)) return std::nullopt;
    const int32_t from = DisplayColumn(line, caret);
    int32_t level = 0;
    for (const std::u16string_view upper : above) {
        if (IsBlankLine(upper)) continue;
        const int32_t indent = IndentWidth(upper);
        // Lines indented as far as the caret or further are passed over: with indents 6, 4 and 2
        // above and the caret at column 4, the level is 2. Without a shallower line it stays 0.
        if (indent < from) {
            level = indent;
            break;
        }
    }
    // Blanks before the caret go until the caret is at or left of the level;
    // a tab that jumps past it is made up for with spaces.
    int32_t keep = caret;
    while (keep > 0 && DisplayColumn(line, keep) > level) --keep;
    // At width 2, two tabs before the caret and a level of 3 keep one tab (column 2), remove one
    // character and add one space.
    return tScriptIndentEdit{caret - keep, IndentFill(DisplayColumn(line, keep), level)};
}

// Takes a run of word characters or one other character, then the blanks after it: from 0, "foo
// bar" gives 5 and "+=x" gives 1. Starting on a blank takes just the blanks. At or past the line's
// end the result is the line's length, so there is nothing to delete.
int32_t DeleteWordEnd(std::u16string_view line, int32_t column) {
    auto end = static_cast<size_t>(column < 0 ? 0 : column);
    if (end >= line.size()) return static_cast<int32_t>(line.size());
    if (IsWordChar(line[end])) {
        while (end < line.size() && IsWordChar(line[end])) ++end;
    } else if (!IsBlank(line[end])) {
        ++end;
    }
    while (end < line.size() && IsBlank(line[end])) ++end;
    return static_cast<int32_t>(end);
}

// The bracket after the caret wins over the one before it: at position 1 of ")(" the search starts
// from '('. The result is the partner's index, or -1 without a bracket beside the caret or a
// partner for it.
int32_t MatchingBracket(std::u16string_view text, int32_t position) {
    if (position < 0 || static_cast<size_t>(position) > text.size()) return -1;
    const auto at = static_cast<size_t>(position);
    if (at < text.size() && IsBracket(text[at])) return MatchFrom(text, at);
    if (at > 0 && IsBracket(text[at - 1])) return MatchFrom(text, at - 1);
    return -1;
}

} // namespace velmoran
