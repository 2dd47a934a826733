// The PDP-11's script object: for now the members every CPU object has (Name,
// Frequency, CoreID, Cycles, HasFPU) over the core's static record; the
// registers and the PSW join it with the debugger's support. The
// "CPU_PDP11" import adds one to the importing state.
#pragma once

#include "emu/ScriptObjectCPU.h"

#include <string>

namespace velmoran {

class tScriptObject_CPU_PDP : public tScriptObject_CPU {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptObject_CPU_PDP)

    tScriptObject_CPU_PDP() = default;
    explicit tScriptObject_CPU_PDP(std::string prefix);
};

// The CPU import's step for the PDP-11: a new object with an empty prefix,
// added to State (owned) with its members registered. Answers it.
tScriptObject_CPU_PDP* AddPDPScriptSide(tNoxScriptState& state);

} // namespace velmoran
