// The BASIC routine declarations: FUNCTION, PROCEDURE and PROPERTY, each
// with a script body, as a new name for an existing member (ALIAS) or as a
// function exported by a shared library (LIB). The statement parser hands
// the declaration keyword here.
#pragma once

#include "script/core/NoxScriptCommand.h"

#include <cstdint>
#include <memory>

namespace velmoran {

class tNoxBasicSubScript;
class tNoxScriptState;

// Parses the declaration at the keyword under the cursor and answers its
// command; the routine is registered in State when it returns. A failed
// declaration registers nothing.
std::unique_ptr<tNoxScriptCommand> ParseRoutineDeclaration(tNoxBasicSubScript& script, tNoxScriptState& state,
                                                           tNoxScriptParserTokenIterator& it, int32_t depth,
                                                           uint8_t visibility);

} // namespace velmoran
