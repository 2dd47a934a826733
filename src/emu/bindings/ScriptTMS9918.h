// The script object of the TMS9918 ("TMS9918"): the chip's ports and lines
// as members, which the bus can take as port handlers, plus the shared
// "InitInternal"(memory buffer, bitmap) and "RenderScreen" (256 x 192, in
// the bitmap's palette entries 1 to 15).
#pragma once

#include "chips/video/VID_TMS9918.h"
#include "emu/bindings/ScriptVideoChip.h"

#include <memory>
#include <string>

namespace velmoran {

class tScriptObject_TMS9918 : public tScriptObject_MemoryVideoChip<tVID_TMS9918> {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptObject_TMS9918)

    // Starts with a chip of its own in the power-on state.
    explicit tScriptObject_TMS9918(std::string prefix = {})
        : tScriptObject_MemoryVideoChip(std::move(prefix)) {}

    void RegisterMembers(tNoxScriptState& state, int32_t reserved) override;
};

std::unique_ptr<tScriptObject> NewTMS9918Module();

} // namespace velmoran
