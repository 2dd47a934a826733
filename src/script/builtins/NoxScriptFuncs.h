// The dialect's built-in functions in one include, and the standard library
// module that makes them visible: the number, text and general function
// sets, the general set's host members, the shift functions and the
// constants Pi, NL, Empty and Nothing.
#pragma once

#include "script/builtins/NoxScriptFuncsGeneral.h"
#include "script/builtins/NoxScriptFuncsNumber.h"
#include "script/builtins/NoxScriptFuncsString.h"

namespace velmoran {

class tNoxScriptState;

// Installs the standard library module into State, which owns everything
// installed.
void LoadNoxScriptStdLib(tNoxScriptState& state);

} // namespace velmoran
