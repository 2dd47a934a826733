// The script object of the NES picture processor ("NESPPU"): the register
// window as "ReadMemory" and "WriteMemory" (page handler shapes, for the
// CPU's register pages), the lines and "MemoryStart", plus the shared
// "InitInternal"(bitmap) and "RenderScreen" (256 x 240 through the bitmap's
// palette entries 0-63). The picture space and sprite memory are physical
// memory from MemoryStart on, reached through its byte accessors so that
// page handlers (pattern ROM) serve them too.
#pragma once

#include "chips/video/VID_NES.h"
#include "emu/bindings/ScriptVideoChip.h"

#include <memory>
#include <string>

namespace velmoran {

class tScriptObject_NES : public tScriptObject_VideoChipOf<tVID_NES> {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptObject_NES)

    // Starts with a chip of its own over physical memory from address 0.
    explicit tScriptObject_NES(std::string prefix = {});

    void RegisterMembers(tNoxScriptState& state, int32_t reserved) override;

protected:
    void Render() override { DrawFrame(tVID_NES::kScreenWidth, tVID_NES::kScreenHeight); }
};

std::unique_ptr<tScriptObject> NewNESVideoModule();

} // namespace velmoran
