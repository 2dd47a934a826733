// The script object of the Master System's video processor ("SMSVIDEO"):
// the chip's ports and lines as members, which the bus can take as port
// handlers, plus the shared "InitInternal"(memory buffer, bitmap) and
// "RenderScreen" (256 x 192 through the bitmap's palette: entries 0-63 for
// CRAM's colours, 240-255 for the Graphics II background).
#pragma once

#include "chips/video/VID_SMS.h"
#include "emu/bindings/ScriptVideoChip.h"

#include <memory>
#include <string>

namespace velmoran {

class tScriptObject_SMS : public tScriptObject_MemoryVideoChip<tVID_SMS> {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptObject_SMS)

    // Starts with a chip of its own in the power-on state.
    explicit tScriptObject_SMS(std::string prefix = {}) : tScriptObject_MemoryVideoChip(std::move(prefix)) {}

    void RegisterMembers(tNoxScriptState& state, int32_t reserved) override;
};

std::unique_ptr<tScriptObject> NewSMSVideoModule();

} // namespace velmoran
