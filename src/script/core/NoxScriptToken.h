// Tokens: what the scanner cuts a script text into. Compiled
// items do not derive from these classes; they keep their own
// copy of text and location.
#pragma once

#include "script/core/NoxScriptLocation.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velmoran {

// Token kinds: what a scanner handler answers and what a token's Kind says.
enum tNoxScriptTokenKind : uint8_t {
    tkNone = 0,         // the character does not belong to the current token
    tkSkip = 1,         // blanks, line ends, comments: no token
    tkSeparator = 2,    // statement separator
    tkContinuation = 3, // line-continuation mark: no token, sets the mark
    tkLine = 4,         // line token
    tkSymbol = 5,       // operator or punctuation (one character or more)
    tkNumber = 6,
    tkName = 7,
    tkFlaggedName = 8,
    tkString = 9,
    tkChar = 10,
    tkSpecial = 11,
    tkItem = 12, // compiled items; never produced by the scanner
};

class tNoxScriptLineToken;

class tNoxScriptToken {
public:
    tNoxScriptToken() = default;
    virtual ~tNoxScriptToken() = default;

    // The line token of the token's line (for a line token: the line token
    // before it). Not owned.
    tNoxScriptLineToken* LineToken = nullptr;

    virtual uint8_t Kind() const { return tkSkip; }
    tNoxScriptLineToken* GetLineToken() const { return LineToken; }
    // Empties the token (text cleared, symbol 0, line -1).
    virtual void Clear() {}
    // The token's source span: Position is 1-based. False when it has none.
    virtual bool GetSpan(int32_t& position, int32_t& length) const;
    // GetSpan plus line and column from the linked line token: Line is its
    // Line and Column Position - LineStart + 1; without a span or a line token
    // Line -1 and Column 0. Answers the GetSpan answer.
    virtual bool GetLocation(tNoxScriptLocation& location) const;
    virtual std::string GetText() const { return {}; }
    virtual bool IsText() const { return false; }
    virtual bool IsEmpty() const { return true; }
    // A new token of the same class with the same fields.
    virtual std::unique_ptr<tNoxScriptToken> Clone() const;

protected:
    tNoxScriptToken(const tNoxScriptToken&) = default;
    tNoxScriptToken& operator=(const tNoxScriptToken&) = default;
};

// Marks where a source line begins. Line counts from 0 (-1: none), LineStart
// is the 1-based position of the line's first character, Continued is set when
// the previous line ended with a continuation mark.
class tNoxScriptLineToken : public tNoxScriptToken {
public:
    int32_t Line = -1;
    int32_t LineStart = 0;
    bool Continued = false;

    tNoxScriptLineToken() = default;
    tNoxScriptLineToken(int32_t line, int32_t lineStart, bool continued)
        : Line(line), LineStart(lineStart), Continued(continued) {}

    uint8_t Kind() const override { return tkLine; }
    void Clear() override { Line = -1; }
    bool GetSpan(int32_t& position, int32_t& length) const override;
    // A line token locates at its own line (column 1), not at the line token
    // it links to.
    bool GetLocation(tNoxScriptLocation& location) const override;
    std::string GetText() const override { return Line >= 0 ? "\r\n" : ""; }
    bool IsEmpty() const override { return Line < 0; }
    std::unique_ptr<tNoxScriptToken> Clone() const override;

protected:
    tNoxScriptLineToken(const tNoxScriptLineToken&) = default;
};

// One operator or punctuation character at Position (1-based, -1: none).
class tNoxScriptSymbolToken : public tNoxScriptToken {
public:
    char Symbol = 0;
    int32_t Position = -1;

    tNoxScriptSymbolToken() = default;
    tNoxScriptSymbolToken(char symbol, int32_t position) : Symbol(symbol), Position(position) {}

    uint8_t Kind() const override { return tkSymbol; }
    void Clear() override { Symbol = 0; }
    bool GetSpan(int32_t& position, int32_t& length) const override;
    std::string GetText() const override;
    bool IsText() const override { return true; }
    bool IsEmpty() const override { return Symbol == 0; }
    std::unique_ptr<tNoxScriptToken> Clone() const override;

    virtual std::string GetSymbol() const { return GetText(); }
    // Takes the first character of Text (0 for an empty text).
    virtual void SetSymbol(const std::string& text) { Symbol = text.empty() ? 0 : text[0]; }

protected:
    tNoxScriptSymbolToken(const tNoxScriptSymbolToken&) = default;
};

// A symbol of two or more characters ("<=", "<>").
class tNoxScriptSymbolsToken : public tNoxScriptSymbolToken {
public:
    std::string Text;

    tNoxScriptSymbolsToken() = default;
    tNoxScriptSymbolsToken(std::string text, int32_t position);

    void Clear() override;
    bool GetSpan(int32_t& position, int32_t& length) const override;
    std::string GetText() const override { return Text; }
    bool IsEmpty() const override { return Text.empty(); }
    std::unique_ptr<tNoxScriptToken> Clone() const override;
    void SetSymbol(const std::string& text) override;

protected:
    tNoxScriptSymbolsToken(const tNoxScriptSymbolsToken&) = default;
};

// A token with a text at Position (1-based, -1: none).
class tNoxScriptTextToken : public tNoxScriptToken {
public:
    std::string Text;
    int32_t Position = -1;

    tNoxScriptTextToken() = default;
    tNoxScriptTextToken(std::string text, int32_t position) : Text(std::move(text)), Position(position) {}

    void Clear() override { Text.clear(); }
    bool GetSpan(int32_t& position, int32_t& length) const override;
    std::string GetText() const override { return Text; }
    bool IsText() const override { return true; }
    bool IsEmpty() const override { return Text.empty(); }
    std::unique_ptr<tNoxScriptToken> Clone() const override;

protected:
    tNoxScriptTextToken(const tNoxScriptTextToken&) = default;
};

// The text tokens that add nothing but their kind.
template <uint8_t KindValue>
class tNoxScriptKindTextToken : public tNoxScriptTextToken {
public:
    using tNoxScriptTextToken::tNoxScriptTextToken;
    tNoxScriptKindTextToken() = default;

    uint8_t Kind() const override { return KindValue; }
    std::unique_ptr<tNoxScriptToken> Clone() const override {
        return std::unique_ptr<tNoxScriptKindTextToken>(new tNoxScriptKindTextToken(*this));
    }

protected:
    tNoxScriptKindTextToken(const tNoxScriptKindTextToken&) = default;
};

using tNoxScriptSeparatorToken = tNoxScriptKindTextToken<tkSeparator>;
using tNoxScriptNumberToken = tNoxScriptKindTextToken<tkNumber>;
using tNoxScriptStringToken = tNoxScriptKindTextToken<tkString>;
using tNoxScriptCharToken = tNoxScriptKindTextToken<tkChar>;
using tNoxScriptSpecialToken = tNoxScriptKindTextToken<tkSpecial>;

// A name; a flagged name (kind 8) when Flagged.
class tNoxScriptNameToken : public tNoxScriptTextToken {
public:
    bool Flagged = false;

    tNoxScriptNameToken() = default;
    tNoxScriptNameToken(std::string text, int32_t position, bool flagged = false)
        : tNoxScriptTextToken(std::move(text), position), Flagged(flagged) {}

    uint8_t Kind() const override { return Flagged ? tkFlaggedName : tkName; }
    std::unique_ptr<tNoxScriptToken> Clone() const override;

protected:
    tNoxScriptNameToken(const tNoxScriptNameToken&) = default;
};

} // namespace velmoran
