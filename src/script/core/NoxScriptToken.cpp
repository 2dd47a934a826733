/*
 * Works out where a token stands in the source and makes copies of tokens. GetLocation builds on
 * the virtual GetSpan and adds the line and column from the linked line token, or from the token
 * itself when it is a line token. Clone copies the link to the line token but not the line token,
 * which must therefore outlive every copy that is located through it.
 */
#include "script/core/NoxScriptToken.h"

namespace velmoran {

namespace {

// Sets both outputs even on failure, so that a caller who ignores the answer still reads an empty
// range.
bool NoSpan(int32_t& position, int32_t& length) {
    position = 1;
    length = 0;
    return false;
}

} // namespace

// ---- tNoxScriptToken -------------------------------------------------------

bool tNoxScriptToken::GetSpan(int32_t& position, int32_t& length) const { return NoSpan(position, length); }

bool tNoxScriptToken::GetLocation(tNoxScriptLocation& location) const {
    const bool found = GetSpan(location.Position, location.Length);
    // A span without a line token still answers true with Line -1, so a caller that needs the line
    // must test Line too.
    if (found && LineToken != nullptr) {
        location.Line = LineToken->Line;
        // Both positions are 1-based: with LineStart 11 and Position 15 the column is 5.
        location.Column = location.Position - LineToken->LineStart + 1;
    } else {
        location.Line = -1;
        location.Column = 0;
    }
    return found;
}

std::unique_ptr<tNoxScriptToken> tNoxScriptToken::Clone() const {
    // The copy constructor is protected, so std::make_unique could not call it. A derived class
    // needs its own override, or the copy would be cut down to this class.
    return std::unique_ptr<tNoxScriptToken>(new tNoxScriptToken(*this));
}

// ---- tNoxScriptLineToken ---------------------------------------------------

bool tNoxScriptLineToken::GetSpan(int32_t& position, int32_t& length) const {
    // Clear resets Line alone and LineStart keeps its old value, so Line decides.
    if (Line < 0) return NoSpan(position, length);
    position = LineStart;
    length = 0;
    return true;
}

bool tNoxScriptLineToken::GetLocation(tNoxScriptLocation& location) const {
    const bool found = GetSpan(location.Position, location.Length);
    if (found) {
        location.Line = Line;
        location.Column = 1;
    } else {
        location.Line = -1;
        location.Column = 0;
    }
    return found;
}

std::unique_ptr<tNoxScriptToken> tNoxScriptLineToken::Clone() const {
    return std::unique_ptr<tNoxScriptToken>(new tNoxScriptLineToken(*this));
}

// ---- tNoxScriptSymbolToken -------------------------------------------------

bool tNoxScriptSymbolToken::GetSpan(int32_t& position, int32_t& length) const {
    // Clear leaves Position as it was, so the symbol must be tested too.
    if (Position <= 0 || Symbol == 0) return NoSpan(position, length);
    position = Position;
    length = 1;
    return true;
}

std::string tNoxScriptSymbolToken::GetText() const {
    return Symbol == 0 ? std::string() : std::string(1, Symbol);
}

std::unique_ptr<tNoxScriptToken> tNoxScriptSymbolToken::Clone() const {
    return std::unique_ptr<tNoxScriptToken>(new tNoxScriptSymbolToken(*this));
}

// ---- tNoxScriptSymbolsToken ------------------------------------------------

tNoxScriptSymbolsToken::tNoxScriptSymbolsToken(std::string text, int32_t position)
    : tNoxScriptSymbolToken(text.empty() ? 0 : text[0], position), Text(std::move(text)) {}

void tNoxScriptSymbolsToken::Clear() {
    tNoxScriptSymbolToken::Clear();
    Text.clear();
}

bool tNoxScriptSymbolsToken::GetSpan(int32_t& position, int32_t& length) const {
    if (Position <= 0 || Text.empty()) return NoSpan(position, length);
    position = Position;
    length = static_cast<int32_t>(Text.size());
    return true;
}

std::unique_ptr<tNoxScriptToken> tNoxScriptSymbolsToken::Clone() const {
    return std::unique_ptr<tNoxScriptToken>(new tNoxScriptSymbolsToken(*this));
}

void tNoxScriptSymbolsToken::SetSymbol(const std::string& text) {
    // Symbol has to stay the first character of Text: "<=" gives '<' and a span of length 2.
    Text = text;
    Symbol = text.empty() ? 0 : text[0];
}

// ---- tNoxScriptTextToken ---------------------------------------------------

bool tNoxScriptTextToken::GetSpan(int32_t& position, int32_t& length) const {
    if (Position <= 0 || Text.empty()) return NoSpan(position, length);
    position = Position;
    length = static_cast<int32_t>(Text.size());
    return true;
}

std::unique_ptr<tNoxScriptToken> tNoxScriptTextToken::Clone() const {
    return std::unique_ptr<tNoxScriptToken>(new tNoxScriptTextToken(*this));
}

std::unique_ptr<tNoxScriptToken> tNoxScriptNameToken::Clone() const {
    return std::unique_ptr<tNoxScriptToken>(new tNoxScriptNameToken(*this));
}

} // namespace velmoran
