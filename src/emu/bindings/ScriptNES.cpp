/*
 * Ties a picture chip to the machine's global physical memory and gives scripts its members. The
 * constructor sets the chip's memory handlers, so they are in place before RegisterMembers adds
 * any name, and the names here come on top of those the shared video base registers.
 */
#include "emu/bindings/ScriptNES.h"

#include "machine/EmuMemory.h"

#include <vector>

namespace velmoran {

tScriptObject_NES::tScriptObject_NES(std::string prefix)
    : tScriptObject_VideoChipOf(tBinding::OutputOnly, std::move(prefix)) {
    Video()->SetMemory(tVID_NES::tReader::bind<&tPhisMemory::ReadByte>(&PhisMemory),
                       tVID_NES::tWriter::bind<&tPhisMemory::WriteByte>(&PhisMemory));
}

void tScriptObject_NES::RegisterMembers(tNoxScriptState& state, int32_t reserved) {
    tScriptObject_VideoChip::RegisterMembers(state, reserved);
    // Built once and shared by all objects of this class: the entries name member functions, and
    // the instance is supplied by the call below.
    static const std::vector<tScriptMember> members = {
        ScriptSetter<&tScriptObject_NES::SetChanged>("Changed"),
        ScriptGetter<&tScriptObject_NES::GetChanged>("Changed"),
        ScriptSetter<&tVID_NES::set_VBLANK>("VBLANK"),
        ScriptGetter<&tVID_NES::get_VBLANK>("VBLANK"),
        ScriptGetter<&tVID_NES::get_NMIAllowed>("NMIAllowed"),
        ScriptFunction<&tScriptObject_NES::ReadMemory>("ReadMemory"),
        ScriptFunction<&tScriptObject_NES::WriteMemory>("WriteMemory"),
        ScriptSetter<&tVID_NES::set_MemoryStart>("MemoryStart"),
        ScriptGetter<&tVID_NES::get_MemoryStart>("MemoryStart"),
    };
    RegisterScriptMembers(state, *this, members);
}

std::unique_ptr<tScriptObject> NewNESVideoModule() { return std::make_unique<tScriptObject_NES>(); }

} // namespace velmoran
