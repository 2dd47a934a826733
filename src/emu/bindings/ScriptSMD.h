// The script object of the Mega Drive video placeholder ("SMDVIDEO"): its
// part-taking ports and lines as members, and the shared
// "InitInternal"(memory buffer, bitmap). "RenderScreen" draws nothing: it
// only clears the changed flags, leaving the bitmap as it is.
#pragma once

#include "chips/video/VID_SMD.h"
#include "emu/bindings/ScriptVideoChip.h"

#include <memory>
#include <string>

namespace velmoran {

class tScriptObject_SMD : public tScriptObject_VideoChipOf<tVID_SMD> {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptObject_SMD)

    explicit tScriptObject_SMD(std::string prefix = {})
        : tScriptObject_VideoChipOf(tBinding::MemoryAndOutput, std::move(prefix)) {}

    void RegisterMembers(tNoxScriptState& state, int32_t reserved) override;

protected:
    void Render() override {
        Video()->set_Changed(false);
        ClearChangedFlags();
    }
};

std::unique_ptr<tScriptObject> NewSMDVideoModule();

} // namespace velmoran
