// The table-driven scanner. It knows no language: a dialect
// fills 256 character handlers, one per character code, and each handler
// decides character by character whether the current token goes on and of
// which kind it is. The scanner adds line tokens where source lines begin,
// handles the continuation mark, and records lines for error messages.
//
// Line feeds are taken in the sound order (the Part's literal order counted
// the line before the token it ends was emitted): the open token's handler is
// asked first; a token it ends is emitted with the old line; then the line is
// counted; then the next token is opened with the line feed.
#pragma once

#include "script/core/NoxScriptToken.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmoran {

class tNoxScriptParser;

// A character handler: a plain routine plus the object it belongs to
// (normally the dialect's scanner). Called with one character code, it
// answers a token kind (tkNone: the character does not belong to the token).
// A handler may raise a script error (RaiseError); the scanner locates it.
struct tNoxScriptCharHandler {
    using Routine = uint8_t (*)(void* object, uint8_t c);

    Routine routine = nullptr;
    void* object = nullptr;

    explicit operator bool() const { return routine != nullptr; }
    uint8_t operator()(uint8_t c) const { return routine(object, c); }
    bool operator==(const tNoxScriptCharHandler&) const = default;

    // Binds a member function uint8_t T::Handler(uint8_t c) of instance:
    // tNoxScriptCharHandler::Bind<&MyScanner::NameHandler>(this).
    template <auto Member, typename T>
    static tNoxScriptCharHandler Bind(T* instance) {
        return {[](void* self, uint8_t c) -> uint8_t { return (static_cast<T*>(self)->*Member)(c); },
                instance};
    }
};

using tNoxScriptTokenList = std::vector<std::unique_ptr<tNoxScriptToken>>;

class tNoxScriptParser {
public:
    tNoxScriptParser();
    virtual ~tNoxScriptParser() = default;
    tNoxScriptParser(const tNoxScriptParser&) = delete;
    tNoxScriptParser& operator=(const tNoxScriptParser&) = delete;

    // Converts the text of a number (kind 6) or string (kind 9) token before
    // it is stored. Base: unchanged. Dialects override it.
    virtual std::string PrepareText(const std::string& text, uint8_t kind);
    // Drops the token list and the text; Line 0, LineStart 1, TokenStart 1,
    // TokenLength 0, NewLinePending set, every option invalid.
    virtual void Reset();

    // Cuts Text into tokens. True on success. On a script error the scanner
    // is reset and, with RaiseErrors, the error is raised again located at the
    // current token (Line, Position, Column, Length at least 1, TokenText);
    // without RaiseErrors the answer is false. Other exceptions also reset
    // the scanner and go on with RaiseErrors (false without).
    bool Tokenize(const std::string& text, bool raiseErrors);
    bool HasNoTokens() const { return tokens_.empty(); }
    const tNoxScriptTokenList& Tokens() const { return tokens_; }
    int32_t TokenCount() const { return static_cast<int32_t>(tokens_.size()); }
    // The token at Index, or null outside the list.
    tNoxScriptToken* GetToken(int32_t index) const;

    // Handler table.
    const tNoxScriptCharHandler& GetHandler(uint8_t c) const { return handlers_[c]; }
    void SetHandler(uint8_t c, tNoxScriptCharHandler handler) { handlers_[c] = handler; }
    // Every code from the smaller to the larger of First and Last.
    void SetCharRangeHandler(uint8_t first, uint8_t last, tNoxScriptCharHandler handler);
    // Each character of Chars.
    void SetCharsHandler(std::string_view chars, tNoxScriptCharHandler handler);
    void ClearHandlers();

    // Option bits 0..255: per-token state of the handlers. Every token starts
    // with all options false (an option byte not written since the token was
    // opened reads as zero).
    bool GetOption(uint8_t bit) const;
    void SetOption(uint8_t bit, bool value);

    // What handlers may read while they are asked.
    int32_t TokenStart() const { return tokenStart_; }   // 1-based first character of the token
    int32_t TokenLength() const { return tokenLength_; } // 0 while the first character is asked
    int32_t Line() const { return line_; }               // current line, from 0
    int32_t LineStart() const { return lineStart_; }     // 1-based start of the current line
    bool NewLinePending() const { return newLinePending_; }
    const std::string& Text() const { return text_; }
    // The first character of the open token.
    uint8_t TokenFirstChar() const;

    // For handlers: raises a syntax error with Code; Tokenize locates it at
    // the current token.
    [[noreturn]] static void RaiseError(uint8_t code);

private:
    void OpenToken(uint8_t c, int32_t position);
    void CountLine(int32_t lineFeedPosition);
    void EmitToken(uint8_t kind);
    void AppendLineToken(bool continued);
    void Append(std::unique_ptr<tNoxScriptToken> token);

    tNoxScriptTokenList tokens_;
    std::array<tNoxScriptCharHandler, 256> handlers_{};
    std::array<uint8_t, 32> options_{};
    uint32_t optionsValid_ = 0;
    int32_t tokenStart_ = 1;
    int32_t tokenLength_ = 0;
    int32_t line_ = 0;
    int32_t lineStart_ = 1;
    int32_t tokenLine_ = 0; // line and line start where the current token began
    int32_t tokenLineStart_ = 1;
    bool newLinePending_ = true;
    std::string text_;

    // Scan state of Tokenize.
    tNoxScriptCharHandler openHandler_{};
    uint8_t openKind_ = tkNone;
    bool continuationPending_ = false;
    tNoxScriptLineToken* currentLine_ = nullptr;
};

// A cursor over a scanner's token list, -1 before the first token. The list
// belongs to the scanner; the cursor must not outlive it.
class tNoxScriptParserTokenIterator {
public:
    explicit tNoxScriptParserTokenIterator(const tNoxScriptParser& parser) : parser_(&parser) {}

    bool HasNext() const { return index_ < Count() - 1; }
    bool HasPrev() const { return index_ > 0; }
    // Index + 1, or the count when already at the last token; answers the
    // new current token (null past the end).
    tNoxScriptToken* Next();
    // Index - 1, or -1; answers the new current token.
    tNoxScriptToken* Prev();
    tNoxScriptToken* PeekNext() const { return Get(1); }
    tNoxScriptToken* PeekPrev() const { return Get(-1); }
    // The token at index + Offset, or null outside the list.
    tNoxScriptToken* Get(int32_t offset = 0) const { return parser_->GetToken(index_ + offset); }
    tNoxScriptToken* Current() const { return Get(0); }
    bool IsValid() const { return Get(0) != nullptr; }
    // When the current token has Kind: advances over all following tokens of
    // that kind and answers the first token of another kind (null, index at
    // the count, at the end). Otherwise answers the current token.
    tNoxScriptToken* SkipKind(uint8_t kind);
    void Reset() { index_ = -1; }

    int32_t Index() const { return index_; }
    void SetIndex(int32_t index) { index_ = index; }

private:
    int32_t Count() const { return parser_->TokenCount(); }

    const tNoxScriptParser* parser_;
    int32_t index_ = -1;
};

} // namespace velmoran
