/*
 * Gives scripts the SMD video chip's ports, lines and Changed flag as named members, added to
 * those of the shared video chip object, and builds the module object.
 */
#include "emu/bindings/ScriptSMD.h"

#include <vector>

namespace velmoran {

void tScriptObject_SMD::RegisterMembers(tNoxScriptState& state, int32_t reserved) {
    tScriptObject_VideoChip::RegisterMembers(state, reserved);
    // Static, so it is built at the first registration and reused by later objects. "ControlPort"
    // is listed for assigning and "StatePort" for reading.
    static const std::vector<tScriptMember> members = {
        ScriptGetter<&tVID_SMD::GetHVPort>("HVPort"),
        ScriptSetter<&tVID_SMD::SetDataPort>("DataPort"),
        ScriptGetter<&tVID_SMD::GetDataPort>("DataPort"),
        ScriptSetter<&tVID_SMD::SetControlPort>("ControlPort"),
        ScriptGetter<&tVID_SMD::GetStatePort>("StatePort"),
        ScriptSetter<&tScriptObject_SMD::SetChanged>("Changed"),
        ScriptGetter<&tScriptObject_SMD::GetChanged>("Changed"),
        ScriptSetter<&tVID_SMD::set_VSYNC>("VSYNC"),
        ScriptGetter<&tVID_SMD::get_VSYNC>("VSYNC"),
        ScriptGetter<&tVID_SMD::get_IRQAllowed>("IRQAllowed"),
    };
    RegisterScriptMembers(state, *this, members);
}

std::unique_ptr<tScriptObject> NewSMDVideoModule() { return std::make_unique<tScriptObject_SMD>(); }

} // namespace velmoran
