// The script object of the VIC-II placeholder ("VICIIVIDEO"): a machine
// script can bind it to a bitmap and install its register window, but
// "RenderScreen" draws nothing and changes no flag.
#pragma once

#include "chips/video/VID_VIC.h"
#include "emu/bindings/ScriptVideoChip.h"

#include <memory>
#include <string>

namespace velmoran {

class tScriptObject_VIC_II : public tScriptObject_VideoChipOf<tVID_VIC_II> {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptObject_VIC_II)

    explicit tScriptObject_VIC_II(std::string prefix = {})
        : tScriptObject_VideoChipOf(tBinding::OutputOnly, std::move(prefix)) {}

    void RegisterMembers(tNoxScriptState& state, int32_t reserved) override;
};

std::unique_ptr<tScriptObject> NewVICVideoModule();

} // namespace velmoran
