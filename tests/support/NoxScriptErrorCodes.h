// The code of the script error a piece of test code raises, for the tests
// that check which error a node or statement raises and when.
#pragma once

#include "script/core/NoxScriptError.h"

#include <cstdint>

namespace velmoran::testing {

// Runs Code; answers the code of the error of class Error it raises, 0 for
// none.
template <typename Error, typename Code>
uint8_t ErrorCode(Code code) {
    try {
        code();
    } catch (const Error& error) {
        return error.Code;
    }
    return 0;
}

template <typename Code>
uint8_t SyntaxErrorCode(Code code) {
    return ErrorCode<ENoxScriptSyntaxError>(code);
}
template <typename Code>
uint8_t RuntimeErrorCode(Code code) {
    return ErrorCode<ENoxScriptRuntimeError>(code);
}

} // namespace velmoran::testing
