/*
 * Publishes the TMS9918 chip to scripts by name and describes its four port methods to the system
 * bus. The member table serves script expressions and the port table serves handlers the bus runs;
 * both name the same chip methods, so a port added to one belongs in the other too.
 */
#include "emu/bindings/ScriptTMS9918.h"

#include "emu/EmuBusMembers.h"

#include <vector>

namespace velmoran {

void tScriptObject_TMS9918::RegisterMembers(tNoxScriptState& state, int32_t reserved) {
    tScriptObject_VideoChip::RegisterMembers(state, reserved);
    // "RegPort" is listed for writes and "StatePort" for reads, each with one direction, while
    // "MemPort" has both.
    static const std::vector<tScriptMember> members = {
        ScriptSetter<&tVID_TMS9918::SetMemPort>("MemPort"),
        ScriptGetter<&tVID_TMS9918::GetMemPort>("MemPort"),
        ScriptSetter<&tVID_TMS9918::SetRegPort>("RegPort"),
        ScriptGetter<&tVID_TMS9918::GetStatePort>("StatePort"),
        ScriptSetter<&tScriptObject_TMS9918::SetChanged>("Changed"),
        ScriptGetter<&tScriptObject_TMS9918::GetChanged>("Changed"),
        ScriptSetter<&tVID_TMS9918::set_VBLANK>("VBLANK"),
        ScriptGetter<&tVID_TMS9918::get_VBLANK>("VBLANK"),
        ScriptGetter<&tVID_TMS9918::get_IRQAllowed>("IRQAllowed"),
    };
    RegisterScriptMembers(state, *this, members);
    // Installed as port handlers, the ports run as the chip's methods.
    static const tBusMemberTraits ports[] = {
        BusPortSetter<&tVID_TMS9918::SetMemPort>(),
        BusPortGetter<&tVID_TMS9918::GetMemPort>(),
        BusPortSetter<&tVID_TMS9918::SetRegPort>(),
        BusPortGetter<&tVID_TMS9918::GetStatePort>(),
    };
    tSystemBus::DescribeMembers(ports);
}

std::unique_ptr<tScriptObject> NewTMS9918Module() { return std::make_unique<tScriptObject_TMS9918>(); }

} // namespace velmoran
