/*
 * Fills, copies, raises and describes script errors. The raisers build a syntax or run-time error,
 * set its extra text first, and pass it to RaiseLocated, which adds code and location and throws
 * it as its own class. Copying goes through CopyFields and the virtual Clone, so an inner chain
 * keeps its classes; WrapIncludedError relies on that to put an error from an included script
 * inside an outer one. The message functions turn a finished error into text and plain values for
 * display.
 */
#include "script/core/NoxScriptError.h"

#include "script/core/NoxScriptItem.h"
#include "script/core/NoxScriptToken.h"

#include <array>
#include <string_view>

namespace velmoran {

namespace {

constexpr int32_t kMaxInt32 = std::numeric_limits<int32_t>::max();

// Location and text as CreateAt takes them: the query's outputs whatever it
// answers; an item overrides Line with its own field.
void TakeCreateAtLocation(ENoxScriptError& error, tNoxScriptLocator at) {
    tNoxScriptLocation location;
    at.GetLocation(location);
    error.Position = location.Position;
    error.Length = location.Length;
    error.Column = location.Column;
    error.Line = location.Line;
    error.TokenText = at.GetText();
    // ModuleName is left alone here: SetAt adds the item's module itself, while CloneAt keeps the
    // one it copied.
    if (const tNoxScriptItem* item = at.Item()) error.Line = item->Line;
}

// The token rule and the item rule of the raisers.
void TakeRaiseLocation(ENoxScriptError& error, tNoxScriptLocator at) {
    error.Position = -1;
    error.Length = 0;
    error.Line = -1;
    error.Column = kMaxInt32;
    error.TokenText.clear();
    // Column tells the two cases without a location apart: a null locator leaves the largest
    // 32-bit value, a query that answers false gives -1.
    if (!at) return;
    tNoxScriptLocation location;
    if (at.GetLocation(location)) {
        error.Position = location.Position;
        error.Length = location.Length;
        error.Column = location.Column;
        error.Line = location.Line;
    } else {
        error.Position = -1;
        error.Length = 0;
        error.Column = -1;
        error.Line = -1;
    }
    error.TokenText = at.GetText();
    if (const tNoxScriptItem* item = at.Item()) {
        // Set after the query, so an item's Line replaces even the -1 of a failed one.
        error.Line = item->Line;
        error.ModuleName = item->ModuleName;
    }
}

// Strips bytes 0 to 32 from both ends, line ends and tabs included; the unsigned cast keeps bytes
// from 128 up from comparing as negative and being stripped. For two spaces, "ab", a space and a
// line end, first stops at 2 and last at 4, leaving "ab". The result is a view, so the argument's
// storage must outlive it.
std::string_view TrimBlanks(std::string_view text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
    return text.substr(first, last - first);
}

// Codes 2..54; entries that are computed (32, 46) or empty (48) are blank here.
constexpr std::array<const char*, kNoxScriptLastErrorCode + 1> kMessages = {
    "",                                    // 0
    "",                                    // 1
    "Syntax error",                        // 2
    "Illegal symbol",                      // 3
    "Unterminated string",                 // 4
    "Missing operator or separator",       // 5
    "Error in expression",                 // 6
    "Unclosed brackets",                   // 7
    "Empty brackets",                      // 8
    "Not enough parameters",               // 9
    "Too many parameters",                 // 10
    "No need parameters",                  // 11
    "Incorrect parameter",                 // 12
    "Incorrect parameter type",            // 13
    "Incorrect call",                      // 14
    "Operator not applicable",             // 15
    "Incompatible types",                  // 16
    "Undeclared identifier",               // 17
    "Division by zero",                    // 18
    "Invalid argument",                    // 19
    "Incorrect value",                     // 20
    "Unsupported derivative",              // 21
    "Incorrect name",                      // 22
    "Unknown name",                        // 23
    "Name already used",                   // 24
    "Unknown type",                        // 25
    "Incorrect type",                      // 26
    "Unknown command",                     // 27
    "Illegal constant usage",              // 28
    "Not allowed here",                    // 29
    "Incorrect index",                     // 30
    "Illegal command",                     // 31
    "",                                    // 32: File "<name>" not found
    "File read error",                     // 33
    "Incorrect instruction format",        // 34
    "Variable must be local",              // 35
    "Parameter must be variable",          // 36
    "Parameter must be constant",          // 37
    "Can't use outself",                   // 38 (sic, the table's wording)
    "Empty object",                        // 39
    "Forbidden operation",                 // 40
    "Unknown programming language",        // 41
    "Field or method not found in object", // 42
    "Illegal parameter",                   // 43
    "Name not found",                      // 44
    "Need default value",                  // 45
    "",                                    // 46: the user's text
    "External error",                      // 47
    "",                                    // 48: silent stop
    "Reserved word",                       // 49
    "Name is required",                    // 50
    "Need separator",                      // 51
    "Need bracket",                        // 52
    "Expected keyword or symbol",          // 53
    "Array is not allowed",                // 54
};

// E is the concrete class, since callers pass temporaries or moved locals, so the throw keeps the
// type that handlers may select on. UserText and FileName are not touched, which lets callers set
// them beforehand.
template <class E>
[[noreturn]] void RaiseLocated(E&& error, uint8_t code, tNoxScriptLocator at) {
    error.Code = code;
    TakeRaiseLocation(error, at);
    throw std::forward<E>(error);
}

} // namespace

// ---- ENoxScriptError ---------------------------------------------------------

ENoxScriptError::ENoxScriptError(const ENoxScriptError& other) : ENoxScriptException(other) {
    CopyFields(other);
}

ENoxScriptError& ENoxScriptError::operator=(const ENoxScriptError& other) {
    if (this != &other) CopyFields(other);
    return *this;
}

// Clone calls the copy constructor, which comes back here, so cloning a chain of three errors
// passes through this method three times, one nested in the other.
void ENoxScriptError::CopyFields(const ENoxScriptError& other) {
    Code = other.Code;
    Line = other.Line;
    Position = other.Position;
    Column = other.Column;
    Length = other.Length;
    TokenText = other.TokenText;
    ModuleName = other.ModuleName;
    UserText = other.UserText;
    FileName = other.FileName;
    // Clone before replacing: other may be our own inner error.
    std::unique_ptr<ENoxScriptError> inner = other.inner_ ? other.inner_->Clone() : nullptr;
    // Must come last: the assignment frees the old chain, and with it other when other was part of
    // that chain.
    inner_ = std::move(inner);
}

void ENoxScriptError::SetWithLocation(uint8_t code, int32_t line, int32_t position, int32_t length,
                                      int32_t column, std::string tokenText) {
    Code = code;
    Line = line;
    Position = position;
    Length = length;
    Column = column;
    TokenText = std::move(tokenText);
}

void ENoxScriptError::SetAt(uint8_t code, tNoxScriptLocator at) {
    Code = code;
    TakeCreateAtLocation(*this, at);
    if (const tNoxScriptItem* item = at.Item()) ModuleName = item->ModuleName;
}

std::unique_ptr<ENoxScriptError> ENoxScriptError::Clone() const {
    return std::make_unique<ENoxScriptError>(*this);
}

std::unique_ptr<ENoxScriptError> ENoxScriptError::CloneAt(tNoxScriptLocator at) const {
    // Clone is virtual, so a run-time error stays a run-time error although this method exists
    // only in the base.
    std::unique_ptr<ENoxScriptError> copy = Clone();
    TakeCreateAtLocation(*copy, at);
    return copy;
}

// A throw expression copies by the static type, here the base, so the derived classes override
// this to keep their own type.
void ENoxScriptError::Throw() const { throw ENoxScriptError(*this); }

// Unlike SetAt, this leaves Code and ModuleName alone, and null changes nothing. Line comes from
// the item's field, not from the queried location.
void ENoxScriptError::SetLocation(const tNoxScriptItem* item) {
    if (item == nullptr) return;
    tNoxScriptLocation location;
    item->GetLocation(location);
    Position = location.Position;
    Length = location.Length;
    Column = location.Column;
    TokenText = item->GetText();
    Line = item->Line;
}

void ENoxScriptError::SetInnerError(std::unique_ptr<ENoxScriptError> error) {
    if (error.get() == inner_.get()) {
        (void)error.release(); // the same object: keep it, do not free it twice
        return;
    }
    inner_ = std::move(error);
}

std::unique_ptr<ENoxScriptError> ENoxScriptSyntaxError::Clone() const {
    return std::make_unique<ENoxScriptSyntaxError>(*this);
}

void ENoxScriptSyntaxError::Throw() const { throw ENoxScriptSyntaxError(*this); }

std::unique_ptr<ENoxScriptError> ENoxScriptRuntimeError::Clone() const {
    return std::make_unique<ENoxScriptRuntimeError>(*this);
}

void ENoxScriptRuntimeError::Throw() const { throw ENoxScriptRuntimeError(*this); }

// ---- Raisers -----------------------------------------------------------------

void RaiseSyntaxError(uint8_t code, tNoxScriptLocator at, tNoxScriptLocator fallback) {
    RaiseLocated(ENoxScriptSyntaxError(), code, at ? at : fallback);
}

void RaiseSyntaxErrorText(uint8_t code, tNoxScriptLocator at, const std::string& userText) {
    ENoxScriptSyntaxError error;
    error.UserText = userText;
    RaiseLocated(std::move(error), code, at);
}

void RaiseRuntimeError(uint8_t code, const tNoxScriptItem* at, const std::string& userText,
                       const tNoxScriptItem* fallback) {
    ENoxScriptRuntimeError error;
    error.UserText = userText;
    // Both candidates are items, so a non-null one also supplies Line and ModuleName.
    RaiseLocated(std::move(error), code, at ? at : fallback);
}

void RaiseFileNotFound(tNoxScriptLocator at, const std::string& fileName) {
    ENoxScriptSyntaxError error;
    error.FileName = fileName;
    // Code 32 builds its message from FileName, so the name must be set before the error is
    // thrown.
    RaiseLocated(std::move(error), secFileNotFound, at);
}

void RaiseRuntimeFileNotFound(tNoxScriptLocator at, const std::string& fileName) {
    ENoxScriptRuntimeError error;
    error.FileName = fileName;
    RaiseLocated(std::move(error), secFileNotFound, at);
}

std::unique_ptr<ENoxScriptError> OutOfMemoryError(const std::string& moduleName) {
    auto error = std::make_unique<ENoxScriptRuntimeError>();
    error->Code = secIncorrectValue;
    error->ModuleName = moduleName;
    error->Line = -1;
    return error;
}

std::unique_ptr<ENoxScriptError> WrapIncludedError(const ENoxScriptError& caught, tNoxScriptLocator at,
                                                   const std::string& includedPath) {
    // The relocated copy also brings a clone of caught's inner chain, which SetInnerError below
    // replaces with a chain headed by caught itself.
    std::unique_ptr<ENoxScriptError> wrapper = caught.CloneAt(at);
    // A silent stop keeps 48, so its message stays empty however many includes it passes through.
    if (caught.Code != secSilentStop) wrapper->Code = secExternalError;
    // Names the included script, while the location is that of the including statement. If c fails
    // with 17 while b includes it and a includes b, the result is 47 for b, holding 47 for c,
    // holding 17 for c.
    wrapper->ModuleName = includedPath;
    std::unique_ptr<ENoxScriptError> inner = caught.Clone();
    if (inner->ModuleName.empty()) inner->ModuleName = includedPath;
    wrapper->SetInnerError(std::move(inner));
    return wrapper;
}

// ---- Messages ----------------------------------------------------------------

std::string NoxScriptErrorMessage(uint8_t code, const std::string& userText, const std::string& fileName) {
    switch (code) {
    case secFileNotFound: return "File \"" + fileName + "\" not found";
    case secUserError: {
        std::string_view text = TrimBlanks(userText);
        return text.empty() ? std::string("User error") : std::string(text);
    }
    // The code is the index, so the table's entries must stay in code order, with one for every
    // code up to 54. The size test sends 55 to 255 to an empty string.
    default: return code < kMessages.size() ? std::string(kMessages[code]) : std::string();
    }
}

std::string NoxScriptErrorMessage(const ENoxScriptError& error) {
    return NoxScriptErrorMessage(error.Code, error.UserText, error.FileName);
}

bool GetScriptErrorInfoEx(const ENoxScriptError* error, std::string& message, std::string& fileName,
                          int32_t& line, int32_t& column, int32_t& position, int32_t& tokenLength,
                          bool deepest) {
    auto clear = [&] {
        message.clear();
        fileName.clear();
        line = 0;
        column = 0;
        position = 0;
        tokenLength = 0;
    };
    // Outputs are cleared before the null test, so a false answer never leaves values from an
    // earlier call.
    clear();
    if (error == nullptr) return false;
    try {
        std::string file = error->ModuleName;
        const ENoxScriptError* reported = error;
        if (deepest) {
            // For 47 in b, holding 47 in c, holding 17 without a module, this reports code 17 with
            // file c: an empty name does not erase the one found above it.
            while (const ENoxScriptError* inner = reported->InnerError()) {
                reported = inner;
                if (!reported->ModuleName.empty()) file = reported->ModuleName;
            }
        }
        message = NoxScriptErrorMessage(*reported);
        fileName = std::move(file);
        line = reported->Line;
        column = reported->Column;
        position = reported->Position;
        // Counts the bytes of TokenText, which need not equal the Length field.
        tokenLength = static_cast<int32_t>(reported->TokenText.size());
        // True with an empty message is possible, as for code 48.
        return true;
    } catch (...) {
        // A string copy may fail after some outputs were written, so they are cleared again.
        clear();
        return false;
    }
}

bool GetScriptErrorInfo(const ENoxScriptError* error, std::string& message, std::string& fileName,
                        int32_t& line, int32_t& column, int32_t& tokenLength, bool deepest) {
    int32_t position = 0;
    return GetScriptErrorInfoEx(error, message, fileName, line, column, position, tokenLength, deepest);
}

} // namespace velmoran
