// Script errors and messages. Every failure of the script layer is
// an ENoxScriptError carrying a numbered code and the place in the script text
// where it happened; the code alone selects the English message. Compile-time
// failures raise ENoxScriptSyntaxError, run-time ones ENoxScriptRuntimeError;
// handlers catch ENoxScriptError by reference.
//
// An error owns its inner error (the error raised inside an included file that
// a code-47 error wraps), so a chain is freed with its outermost error. Copies
// (the copy constructor, Clone, CloneAt) always copy the whole chain and keep
// the dynamic class; Throw raises an error as its own class.
#pragma once

#include "script/core/NoxScriptLocation.h"

#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <string>

namespace velmoran {

// The codes of the message table. Codes 0, 1 and above 54 have no message.
enum tNoxScriptErrorCode : uint8_t {
    secNone = 0,
    secSyntaxError = 2,
    secIllegalSymbol = 3,
    secUnterminatedString = 4,
    secMissingOperator = 5,
    secErrorInExpression = 6,
    secUnclosedBrackets = 7,
    secEmptyBrackets = 8,
    secNotEnoughParameters = 9,
    secTooManyParameters = 10,
    secNoNeedParameters = 11,
    secIncorrectParameter = 12,
    secIncorrectParameterType = 13,
    secIncorrectCall = 14,
    secOperatorNotApplicable = 15,
    secIncompatibleTypes = 16,
    secUndeclaredIdentifier = 17,
    secDivisionByZero = 18,
    secInvalidArgument = 19,
    secIncorrectValue = 20,
    secUnsupportedDerivative = 21,
    secIncorrectName = 22,
    secUnknownName = 23,
    secNameAlreadyUsed = 24,
    secUnknownType = 25,
    secIncorrectType = 26,
    secUnknownCommand = 27,
    secIllegalConstantUsage = 28,
    secNotAllowedHere = 29,
    secIncorrectIndex = 30,
    secIllegalCommand = 31,
    secFileNotFound = 32,
    secFileReadError = 33,
    secIncorrectInstructionFormat = 34,
    secVariableMustBeLocal = 35,
    secParameterMustBeVariable = 36,
    secParameterMustBeConstant = 37,
    secCantUseOurself = 38,
    secEmptyObject = 39,
    secForbiddenOperation = 40,
    secUnknownLanguage = 41,
    secMemberNotFound = 42,
    secIllegalParameter = 43,
    secNameNotFound = 44,
    secNeedDefaultValue = 45,
    secUserError = 46,
    secExternalError = 47,
    secSilentStop = 48,
    secReservedWord = 49,
    secNameRequired = 50,
    secNeedSeparator = 51,
    secNeedBracket = 52,
    secExpectedKeyword = 53,
    secArrayNotAllowed = 54,
};

constexpr uint8_t kNoxScriptLastErrorCode = 54;

// The run-time library's base exception of the Part is std::exception; this
// level adds nothing. The inherited message stays empty: displays take the
// message from the code table (NoxScriptErrorMessage).
class ENoxScriptException : public std::exception {
public:
    const char* what() const noexcept override { return ""; }
};

// The silent abort: raised to abandon a command without an error message;
// the script thread reports it as "Break by user".
class ENoxScriptAbort : public ENoxScriptException {};

class ENoxScriptError : public ENoxScriptException {
public:
    uint8_t Code = 0;
    int32_t Line = 0;     // counted from 0; -1 when the location is missing
    int32_t Position = 0; // 1-based index in the whole text; -1 when missing
    int32_t Column = 0;   // 1-based column in the line
    int32_t Length = 0;   // length of the located span
    std::string TokenText;
    std::string ModuleName; // file of the script the error lies in
    std::string UserText;   // message of code 46, text of a run-time raise
    std::string FileName;   // the missing file of code 32

    // Create: everything zero or empty, no inner error.
    ENoxScriptError() = default;
    explicit ENoxScriptError(uint8_t code) : Code(code) {}
    // Copies are full copies: the inner chain is cloned level by level.
    ENoxScriptError(const ENoxScriptError& other);
    ENoxScriptError& operator=(const ENoxScriptError& other);
    ENoxScriptError(ENoxScriptError&&) noexcept = default;
    ENoxScriptError& operator=(ENoxScriptError&&) noexcept = default;
    ~ENoxScriptError() override = default;

    // CreateWithLocation: all these fields from the arguments.
    void SetWithLocation(uint8_t code, int32_t line, int32_t position, int32_t length, int32_t column,
                         std::string tokenText);
    // CreateAt: the code, and the location and text of At (a token or an
    // item; an item also gives its own Line and its ModuleName). A null At
    // gives Line, Position, Column and Length 0 and no text.
    void SetAt(uint8_t code, tNoxScriptLocator at);

    // A full copy of the same class; the inner chain is cloned recursively.
    virtual std::unique_ptr<ENoxScriptError> Clone() const;
    // A copy relocated to At as in CreateAt; Code, ModuleName, UserText,
    // FileName and a clone of the inner chain come from this error. Host code
    // re-raises CloneAt(itself) so that the error points at its call node.
    std::unique_ptr<ENoxScriptError> CloneAt(tNoxScriptLocator at) const;
    // Raises this error (a copy of it) as its own class.
    [[noreturn]] virtual void Throw() const;

    // SetLocation(Item): when Item is not null, Position, Length, Column, Line
    // and TokenText from its location and text, then Line from its Line field.
    void SetLocation(const tNoxScriptItem* item);

    // The owned inner error (code 47 chains). Setting frees a different
    // previous one.
    const ENoxScriptError* InnerError() const { return inner_.get(); }
    ENoxScriptError* InnerError() { return inner_.get(); }
    void SetInnerError(std::unique_ptr<ENoxScriptError> error);
    std::unique_ptr<ENoxScriptError> TakeInnerError() { return std::move(inner_); }

protected:
    // Copies every field and clones the inner chain.
    void CopyFields(const ENoxScriptError& other);

private:
    std::unique_ptr<ENoxScriptError> inner_;
};

// Raised while compiling.
class ENoxScriptSyntaxError : public ENoxScriptError {
public:
    using ENoxScriptError::ENoxScriptError;
    std::unique_ptr<ENoxScriptError> Clone() const override;
    [[noreturn]] void Throw() const override;
};

// Raised while running.
class ENoxScriptRuntimeError : public ENoxScriptError {
public:
    using ENoxScriptError::ENoxScriptError;
    std::unique_ptr<ENoxScriptError> Clone() const override;
    [[noreturn]] void Throw() const override;
};

// ---- Raisers (each raises and does not return) ------------------------------
//
// Location rules: At a token (token rule): Position, Length, Column and Line
// from its location query, or -1, 0, -1, -1 when the query answers false;
// TokenText its text; no module. At an item (item rule): the same, but Line is
// always the item's own Line and ModuleName the item's. Nothing at all:
// Position -1, Length 0, Line -1, Column the largest 32-bit value.

// A compile-time error at At (or at Fallback when At is null).
[[noreturn]] void RaiseSyntaxError(uint8_t code, tNoxScriptLocator at, tNoxScriptLocator fallback = nullptr);
// A run-time error with UserText at the item At (or Fallback when At is null).
[[noreturn]] void RaiseRuntimeError(uint8_t code, const tNoxScriptItem* at, const std::string& userText = {},
                                    const tNoxScriptItem* fallback = nullptr);
// A compile-time error that carries UserText.
[[noreturn]] void RaiseSyntaxErrorText(uint8_t code, tNoxScriptLocator at, const std::string& userText);
// Code 32 with FileName, as a syntax error or as a run-time error.
[[noreturn]] void RaiseFileNotFound(tNoxScriptLocator at, const std::string& fileName);
[[noreturn]] void RaiseRuntimeFileNotFound(tNoxScriptLocator at, const std::string& fileName);

// Memory that ran out where no statement names the line (a compile, a
// runner's own work): "Incorrect value" in ModuleName, without a location.
std::unique_ptr<ENoxScriptError> OutOfMemoryError(const std::string& moduleName);

// Code 47 wrapping, used by includes and USE:
// Caught relocated with CloneAt to At (the statement that did the include);
// its Code becomes 47 unless it is 48; its ModuleName becomes IncludedPath;
// its inner error becomes a full clone of Caught, which gets IncludedPath as
// its ModuleName when it has none.
std::unique_ptr<ENoxScriptError> WrapIncludedError(const ENoxScriptError& caught, tNoxScriptLocator at,
                                                   const std::string& includedPath);

// ---- Messages ---------------------------------------------------------------

// The message of a code: the fixed table; code 46 shows UserText
// without surrounding blanks ("User error" when nothing is left), code 32
// names FileName. Codes 0, 1, 48 and above 54 give an empty message.
std::string NoxScriptErrorMessage(uint8_t code, const std::string& userText = {},
                                  const std::string& fileName = {});
std::string NoxScriptErrorMessage(const ENoxScriptError& error);

// Clears all outputs, then reports the error (or with Deepest its innermost
// inner error; every level with a module name replaces FileName on the way).
// Line is counted from 0; TokenLength is the length of the error's TokenText.
// False for a null error or when anything fails (outputs then cleared).
bool GetScriptErrorInfoEx(const ENoxScriptError* error, std::string& message, std::string& fileName,
                          int32_t& line, int32_t& column, int32_t& position, int32_t& tokenLength,
                          bool deepest);
bool GetScriptErrorInfo(const ENoxScriptError* error, std::string& message, std::string& fileName,
                        int32_t& line, int32_t& column, int32_t& tokenLength, bool deepest);

} // namespace velmoran
