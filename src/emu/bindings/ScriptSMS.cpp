/*
 * Names the SMS chip's ports and lines for scripts and tells the system bus how to call the port
 * accessors. Registration runs in three steps: the shared video chip members, this chip's member
 * table, then the bus descriptions of the same port methods. A module function creates the object.
 */
#include "emu/bindings/ScriptSMS.h"

#include "emu/EmuBusMembers.h"

#include <vector>

namespace velmoran {

void tScriptObject_SMS::RegisterMembers(tNoxScriptState& state, int32_t reserved) {
    tScriptObject_VideoChip::RegisterMembers(state, reserved);
    static const std::vector<tScriptMember> members = {
        ScriptGetter<&tVID_SMS::GetVIndexPort>("VIndexPort"),
        ScriptGetter<&tVID_SMS::GetHIndexPort>("HIndexPort"),
        ScriptSetter<&tVID_SMS::SetDataPort>("DataPort"),
        ScriptGetter<&tVID_SMS::GetDataPort>("DataPort"),
        ScriptSetter<&tVID_SMS::SetControlPort>("ControlPort"),
        ScriptGetter<&tVID_SMS::GetStatePort>("StatePort"),
        ScriptSetter<&tScriptObject_SMS::SetChanged>("Changed"),
        ScriptGetter<&tScriptObject_SMS::GetChanged>("Changed"),
        ScriptSetter<&tVID_SMS::set_VSYNC>("VSYNC"),
        ScriptGetter<&tVID_SMS::get_VSYNC>("VSYNC"),
        ScriptGetter<&tVID_SMS::get_IRQAllowed>("IRQAllowed"),
    };
    RegisterScriptMembers(state, *this, members);
    // Installed as port handlers, the ports run as the chip's methods.
    static const tBusMemberTraits ports[] = {
        BusPortGetter<&tVID_SMS::GetVIndexPort>(),  BusPortGetter<&tVID_SMS::GetHIndexPort>(),
        BusPortSetter<&tVID_SMS::SetDataPort>(),    BusPortGetter<&tVID_SMS::GetDataPort>(),
        BusPortSetter<&tVID_SMS::SetControlPort>(), BusPortGetter<&tVID_SMS::GetStatePort>(),
    };
    // The six entries are the port methods of the table above; Changed, VSYNC and IRQAllowed are
    // left out because they are flags and lines, not ports.
    tSystemBus::DescribeMembers(ports);
}

std::unique_ptr<tScriptObject> NewSMSVideoModule() { return std::make_unique<tScriptObject_SMS>(); }

} // namespace velmoran
