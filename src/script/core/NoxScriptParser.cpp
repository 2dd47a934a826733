/*
 * Scans text one character at a time, asking the handler of the open token whether the character
 * belongs to it, and builds a token object once the handler declines. Tokenize drives the loop:
 * OpenToken picks the handler by the first character, EmitToken chooses the token class from the
 * recorded kind, and Append stores it, preceded by a line token where a new line is pending. The
 * position fields serve both the handlers and the error report, so they are set before a token can
 * raise. The iterator at the end walks the finished list by index.
 */
#include "script/core/NoxScriptParser.h"

#include "script/core/NoxScriptError.h"

#include <algorithm>
#include <utility>

namespace velmoran {

// ---- tNoxScriptParser ------------------------------------------------------

tNoxScriptParser::tNoxScriptParser() {
    ClearHandlers();
    tNoxScriptParser::Reset();
}

std::string tNoxScriptParser::PrepareText(const std::string& text, uint8_t /*kind*/) { return text; }

void tNoxScriptParser::Reset() {
    tokens_.clear();
    // Clearing the mask drops every option at once; the stale bytes in options_ stay unread until
    // SetOption zeroes them.
    optionsValid_ = 0;
    tokenStart_ = 1;
    tokenLength_ = 0;
    text_.clear();
    line_ = 0;
    lineStart_ = 1;
    tokenLine_ = 0;
    tokenLineStart_ = 1;
    newLinePending_ = true;
    openHandler_ = {};
    openKind_ = tkNone;
    continuationPending_ = false;
    // Points at a token owned by tokens_, so it must not survive the clearing of the list.
    currentLine_ = nullptr;
}

tNoxScriptToken* tNoxScriptParser::GetToken(int32_t index) const {
    // The iterator relies on this check: its resting positions -1 and TokenCount() both answer
    // null.
    if (index < 0 || index >= TokenCount()) return nullptr;
    return tokens_[static_cast<size_t>(index)].get();
}

void tNoxScriptParser::SetCharRangeHandler(uint8_t first, uint8_t last, tNoxScriptCharHandler handler) {
    if (first > last) std::swap(first, last);
    // The counter is wider than uint8_t because with last = 255 a byte would wrap to 0 and the
    // loop would never end.
    for (unsigned c = first; c <= last; ++c) handlers_[c] = handler;
}

void tNoxScriptParser::SetCharsHandler(std::string_view chars, tNoxScriptCharHandler handler) {
    for (char c : chars) handlers_[static_cast<uint8_t>(c)] = handler;
}

void tNoxScriptParser::ClearHandlers() { handlers_.fill({}); }

bool tNoxScriptParser::GetOption(uint8_t bit) const {
    // The upper five bits choose the byte and the lower three the bit in it: option 37 is bit 5 of
    // byte 4.
    const unsigned byte = bit >> 3;
    if ((optionsValid_ & (1u << byte)) == 0) return false;
    return (options_[byte] >> (bit & 7)) & 1;
}

void tNoxScriptParser::SetOption(uint8_t bit, bool value) {
    const unsigned byte = bit >> 3;
    // The first write to a byte since the token opened zeroes it, so neighbouring bits left by an
    // earlier token do not come back to life.
    if ((optionsValid_ & (1u << byte)) == 0) {
        options_[byte] = 0;
        optionsValid_ |= 1u << byte;
    }
    const uint8_t mask = static_cast<uint8_t>(1u << (bit & 7));
    if (value)
        options_[byte] |= mask;
    else
        options_[byte] &= static_cast<uint8_t>(~mask);
}

uint8_t tNoxScriptParser::TokenFirstChar() const {
    const size_t index = static_cast<size_t>(tokenStart_ - 1);
    return index < text_.size() ? static_cast<uint8_t>(text_[index]) : 0;
}

void tNoxScriptParser::RaiseError(uint8_t code) { RaiseSyntaxError(code, nullptr); }

bool tNoxScriptParser::Tokenize(const std::string& text, bool raiseErrors) {
    Reset();
    text_ = text;
    try {
        const int32_t length = static_cast<int32_t>(text_.size());
        for (int32_t i = 1; i <= length; ++i) {
            const uint8_t c = static_cast<uint8_t>(text_[static_cast<size_t>(i - 1)]);
            // A carriage return is allowed only as the first half of CR LF.
            if (c == '\r' && (i == length || text_[static_cast<size_t>(i)] != '\n')) {
                // No token was opened for this character, so its position is set by hand for the
                // catch block to report.
                tokenStart_ = i;
                tokenLength_ = 1;
                tokenLine_ = line_;
                tokenLineStart_ = lineStart_;
                RaiseError(secIllegalSymbol);
            }
            if (openKind_ != tkNone) {
                uint8_t answer = openHandler_(c);
                if (answer != tkNone) {
                    // Once a name is flagged it stays flagged, even when the handler answers plain
                    // tkName for the characters after it.
                    if (answer == tkName && openKind_ == tkFlaggedName) answer = tkFlaggedName;
                    openKind_ = answer;
                    // Raised only after the handler was asked, so the handler sees the number of
                    // characters before c.
                    ++tokenLength_;
                    // A token that goes on over a line end (a block comment)
                    // still counts the line.
                    if (c == '\n') CountLine(i);
                    continue;
                }
                // The token ends before c: it lies on the line it began on.
                const uint8_t kind = std::exchange(openKind_, tkNone);
                EmitToken(kind);
            }
            if (c == '\n') CountLine(i);
            OpenToken(c, i);
        }
        if (openKind_ != tkNone) {
            (void)openHandler_('\n'); // lets an unfinished token (a string) report itself
            const uint8_t kind = std::exchange(openKind_, tkNone);
            EmitToken(kind);
        }
        openHandler_ = {};
        return true;
    } catch (ENoxScriptError& error) {
        if (!raiseErrors) {
            Reset();
            return false;
        }
        // Located at the token's start, on the line it began on: a block
        // comment may have run over line ends since.
        error.Line = tokenLine_;
        error.Position = tokenStart_;
        // Both positions are 1-based: a token at 15 on a line starting at 11 gives column 5.
        error.Column = tokenStart_ - tokenLineStart_ + 1;
        error.Length = std::max(tokenLength_, 1);
        const size_t start = static_cast<size_t>(std::max(tokenStart_ - 1, 0));
        error.TokenText = start < text_.size() ? text_.substr(start, static_cast<size_t>(error.Length)) : "";
        // Must come after the error is filled in, since it clears the token position and the text
        // read above.
        Reset();
        throw;
    } catch (...) {
        Reset();
        if (raiseErrors) throw;
        return false;
    }
}

void tNoxScriptParser::CountLine(int32_t lineFeedPosition) {
    ++line_;
    // In "ab", line feed, "cd" the feed is at 3, so the next line starts at 4.
    lineStart_ = lineFeedPosition + 1;
    // Only a note: the line token is made by the next Append, so a line that yields no tokens gets
    // none.
    newLinePending_ = true;
    // The line after a continuation mark begins with a continued line token.
    if (continuationPending_) EmitToken(tkLine);
}

void tNoxScriptParser::OpenToken(uint8_t c, int32_t position) {
    tokenStart_ = position;
    tokenLength_ = 0;
    tokenLine_ = line_;
    tokenLineStart_ = lineStart_;
    openHandler_ = handlers_[c];
    if (!openHandler_) RaiseError(secIllegalSymbol);
    // Done before the handler sees the first character, so options it sets there last for the
    // whole token.
    optionsValid_ = 0;
    const uint8_t answer = openHandler_(c);
    if (answer == tkNone) RaiseError(secIllegalSymbol);
    // Set after the answer, which is how a handler recognises the first character by a length of
    // 0.
    tokenLength_ = 1;
    openKind_ = answer;
}

void tNoxScriptParser::AppendLineToken(bool continued) {
    auto token = std::make_unique<tNoxScriptLineToken>(line_, lineStart_, continued);
    // Each line token links to the previous one, the first to null; the raw pointer stays good
    // when the list grows because only the owning pointers move.
    token->LineToken = currentLine_;
    currentLine_ = token.get();
    newLinePending_ = false;
    tokens_.push_back(std::move(token));
}

void tNoxScriptParser::Append(std::unique_ptr<tNoxScriptToken> token) {
    // Nothing but blanks and comments may follow a continuation mark.
    if (continuationPending_) RaiseError(secSyntaxError);
    if (newLinePending_) AppendLineToken(false);
    token->LineToken = currentLine_;
    tokens_.push_back(std::move(token));
}

void tNoxScriptParser::EmitToken(uint8_t kind) {
    // Copies the token's characters only for the kinds that call it, so skipped text costs no
    // string.
    auto source = [this] {
        return text_.substr(static_cast<size_t>(tokenStart_ - 1), static_cast<size_t>(tokenLength_));
    };
    switch (kind) {
    case tkSeparator: Append(std::make_unique<tNoxScriptSeparatorToken>(source(), tokenStart_)); break;
    case tkContinuation:
        // A second mark before the line end is an error; CountLine clears the first through
        // tkLine.
        if (continuationPending_) RaiseError(secSyntaxError);
        continuationPending_ = true;
        break;
    case tkLine: {
        const bool continued = std::exchange(continuationPending_, false);
        AppendLineToken(continued);
        break;
    }
    case tkSymbol:
        if (tokenLength_ >= 2)
            Append(std::make_unique<tNoxScriptSymbolsToken>(source(), tokenStart_));
        else
            Append(std::make_unique<tNoxScriptSymbolToken>(text_[static_cast<size_t>(tokenStart_ - 1)],
                                                           tokenStart_));
        break;
    case tkNumber:
        // Numbers and strings alone pass through PrepareText, so a dialect's conversion may make
        // the stored text differ from the source.
        Append(std::make_unique<tNoxScriptNumberToken>(PrepareText(source(), tkNumber), tokenStart_));
        break;
    case tkName:
    case tkFlaggedName:
        Append(std::make_unique<tNoxScriptNameToken>(source(), tokenStart_, kind == tkFlaggedName));
        break;
    case tkString:
        Append(std::make_unique<tNoxScriptStringToken>(PrepareText(source(), tkString), tokenStart_));
        break;
    case tkChar: Append(std::make_unique<tNoxScriptCharToken>(source(), tokenStart_)); break;
    case tkSpecial: Append(std::make_unique<tNoxScriptSpecialToken>(source(), tokenStart_)); break;
    default: break; // 1 (skip) and unknown kinds make nothing
    }
}

// ---- tNoxScriptParserTokenIterator -----------------------------------------

tNoxScriptToken* tNoxScriptParserTokenIterator::Next() {
    // Stops one past the last token: with 3 tokens the index goes from 2 to 3 and stays there, and
    // one Prev returns to the last token.
    index_ = std::min(index_ + 1, Count());
    return Get(0);
}

tNoxScriptToken* tNoxScriptParserTokenIterator::Prev() {
    index_ = std::max(index_ - 1, -1);
    return Get(0);
}

tNoxScriptToken* tNoxScriptParserTokenIterator::SkipKind(uint8_t kind) {
    tNoxScriptToken* token = Get(0);
    if (token == nullptr || token->Kind() != kind) return token;
    while (token != nullptr && token->Kind() == kind) token = Next();
    return token;
}

} // namespace velmoran
