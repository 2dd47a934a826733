/*
 * Splits a line into tokens with a scanner that carries the open range in and out. Each pass of
 * the scanner's loop takes one token: it finishes a comment still open, or else chooses by the
 * next character. Words are looked up in a table, built at compile time, that is indexed by the
 * sum of their letter values.
 */
#include "ui/editor/NoxBasicTokens.h"

#include <array>
#include <string_view>

namespace velmoran {

namespace {

// A word is made of letters and '_' only: "abc12" is the word "abc" and two
// more tokens. So "int64" can never be one word, and it is not listed.
constexpr std::array<std::string_view, 52> kReservedWords = {
    "if",      "and",      "do",       "as",       "end",       "dim",       "case",    "or",     "to",
    "let",     "for",      "else",     "alias",    "use",       "then",      "long",    "not",    "byte",
    "enum",    "class",    "object",   "byref",    "xor",       "goto",      "exit",    "loop",   "double",
    "direct",  "step",     "word",     "byval",    "public",    "next",      "select",  "dword",  "boolean",
    "single",  "module",   "const",    "print",    "integer",   "extended",  "variant", "string", "program",
    "private", "internal", "external", "function", "procedure", "protected", "property"};

// 'A'..'Z' and 'a'..'z' count 1..26, '_' 31, anything else 0 (not a word
// character).
constexpr int LetterValue(char16_t ch) {
    // Both cases give the same value, which makes the hash and the comparison blind to letter
    // case.
    if (ch >= u'a' && ch <= u'z') return ch - u'a' + 1;
    if (ch >= u'A' && ch <= u'Z') return ch - u'A' + 1;
    return ch == u'_' ? 31 : 0;
}

// Words whose letter values add up beyond the last slot are never reserved.
constexpr int kLastSlot = 133;

// "and" gives 1 + 14 + 4 = 19 and so does "do" with 4 + 15, so a hash alone does not settle a
// word.
constexpr int WordHash(std::string_view word) {
    int hash = 0;
    for (const char ch : word) hash += LetterValue(static_cast<char16_t>(ch));
    return hash;
}

// The reserved words by hash: at most three share a slot.
struct tSlots {
    std::array<std::array<int8_t, 3>, kLastSlot + 1> Words{};

    // Fills the table at compile time. A fourth word in one slot, or a word with a hash above
    // kLastSlot, would index past an array, which a constant expression does not allow, so the
    // build stops.
    constexpr tSlots() {
        for (auto& slot : Words) slot.fill(-1);
        for (size_t i = 0; i < kReservedWords.size(); ++i) {
            auto& slot = Words[static_cast<size_t>(WordHash(kReservedWords[i]))];
            size_t free = 0;
            while (slot[free] >= 0) ++free;
            slot[free] = static_cast<int8_t>(i);
        }
    }
};

constexpr tSlots kSlots;
// "property" adds up to 133. A new word with a higher sum needs a higher kLastSlot.
static_assert(WordHash("property") == kLastSlot);

// Compares by letter value, so "End" equals "end". Characters that are not letters would all count
// 0 and match each other, so the caller must have ruled them out.
bool SameLetters(std::u16string_view word, std::string_view reserved) {
    if (word.size() != reserved.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (LetterValue(word[i]) != LetterValue(static_cast<char16_t>(reserved[i]))) return false;
    return true;
}

bool IsHighSurrogate(char16_t ch) { return ch >= 0xD800 && ch <= 0xDBFF; }
bool IsLowSurrogate(char16_t ch) { return ch >= 0xDC00 && ch <= 0xDFFF; }

class tScanner {
public:
    tScanner(std::u16string_view text, tNoxBasicRange range) : text_(text), range_(range) {}

    tNoxBasicLine Run() {
        tNoxBasicLine line;
        // Each token takes at least one code unit, so the loop ends. An empty line yields no token
        // and hands its range on unchanged, which keeps a block comment open across blank lines.
        while (position_ < text_.size()) {
            const size_t start = position_;
            const tNoxBasicTokenKind kind = next();
            line.Tokens.push_back(
                {static_cast<int32_t>(start), static_cast<int32_t>(position_ - start), kind});
        }
        line.Range = range_;
        return line;
    }

private:
    // Answers 0 past the end, so that looking one character ahead needs no check of the length.
    char16_t at(size_t index) const { return index < text_.size() ? text_[index] : u'\0'; }

    // Moves past Close (included) and ends the range, or to the line's end
    // with the range still open.
    void scanTo(std::u16string_view close) {
        const size_t found = text_.find(close, position_);
        if (found == std::u16string_view::npos) {
            position_ = text_.size();
        } else {
            position_ = found + close.size();
            range_ = tNoxBasicRange::None;
        }
    }

    // Takes one token from position_, which must be before the end. An open brace or block comment
    // goes first, as nothing inside it may be read as code.
    tNoxBasicTokenKind next() {
        if (range_ == tNoxBasicRange::BraceComment) {
            scanTo(u"}");
            return tNoxBasicTokenKind::Comment;
        }
        if (range_ == tNoxBasicRange::BlockComment) {
            scanTo(u"*/");
            return tNoxBasicTokenKind::Comment;
        }
        // Drops a quote, slash or string range left by the line before.
        range_ = tNoxBasicRange::None;
        const char16_t ch = text_[position_];
        switch (ch) {
        case u'\n': ++position_; return tNoxBasicTokenKind::Other;
        case u'\r': position_ += at(position_ + 1) == u'\n' ? 2 : 1; return tNoxBasicTokenKind::Other;
        case u'"':
            range_ = tNoxBasicRange::String;
            // Steps over the opening quote first, or scanTo would take it for the closing one.
            ++position_;
            scanTo(u"\"");
            return tNoxBasicTokenKind::String;
        case u'\'':
            range_ = tNoxBasicRange::QuoteComment;
            // This comment has no closing sign, so it takes the rest of the line.
            position_ = text_.size();
            return tNoxBasicTokenKind::Comment;
        case u'/':
            if (at(position_ + 1) == u'*') {
                range_ = tNoxBasicRange::BlockComment;
                position_ += 2;
                scanTo(u"*/");
                return tNoxBasicTokenKind::Comment;
            }
            if (at(position_ + 1) == u'/') {
                range_ = tNoxBasicRange::SlashComment;
                position_ = text_.size();
                return tNoxBasicTokenKind::Comment;
            }
            ++position_;
            return tNoxBasicTokenKind::Identifier;
        case u'{':
            range_ = tNoxBasicRange::BraceComment;
            ++position_;
            scanTo(u"}");
            return tNoxBasicTokenKind::Comment;
        default: break;
        }
        if (LetterValue(ch) != 0) return word();
        // A character outside the basic plane is one token, not two halves.
        position_ += IsHighSurrogate(ch) && IsLowSurrogate(at(position_ + 1)) ? 2 : 1;
        return tNoxBasicTokenKind::Other;
    }

    tNoxBasicTokenKind word() {
        const size_t start = position_;
        while (position_ < text_.size() && LetterValue(text_[position_]) != 0) ++position_;
        // An underscore belongs to the word, so "end_if" is one identifier and not two reserved
        // words.
        return IsNoxBasicReservedWord(text_.substr(start, position_ - start))
                   ? tNoxBasicTokenKind::ReservedWord
                   : tNoxBasicTokenKind::Identifier;
    }

    std::u16string_view text_;
    tNoxBasicRange range_;
    size_t position_ = 0;
};

} // namespace

// Adds up the letter values, then compares the word with the few that share its slot. A character
// that is no letter ends the search at once, and an empty word lands in slot 0, which holds none.
bool IsNoxBasicReservedWord(std::u16string_view word) {
    int hash = 0;
    for (const char16_t ch : word) {
        const int value = LetterValue(ch);
        if (value == 0) return false;
        hash += value;
    }
    // Long words can add up past the table, so this must come before the lookup.
    if (hash > kLastSlot) return false;
    for (const int8_t index : kSlots.Words[static_cast<size_t>(hash)])
        if (index >= 0 && SameLetters(word, kReservedWords[static_cast<size_t>(index)])) return true;
    return false;
}

tNoxBasicLine tokenizeLine(std::u16string_view text, tNoxBasicRange range) {
    return tScanner(text, range).Run();
}

} // namespace velmoran
