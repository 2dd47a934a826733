/*
 * Registers the VIC-II object's Changed flag and memory window for scripts on top of the shared
 * video chip members, and creates the module object.
 */
#include "emu/bindings/ScriptVIC.h"

#include <vector>

namespace velmoran {

void tScriptObject_VIC_II::RegisterMembers(tNoxScriptState& state, int32_t reserved) {
    tScriptObject_VideoChip::RegisterMembers(state, reserved);
    // The memory methods are functions taking an address, while "Changed" pairs a setter and a
    // getter.
    static const std::vector<tScriptMember> members = {
        ScriptSetter<&tScriptObject_VIC_II::SetChanged>("Changed"),
        ScriptGetter<&tScriptObject_VIC_II::GetChanged>("Changed"),
        ScriptFunction<&tScriptObject_VIC_II::ReadMemory>("ReadMemory"),
        ScriptFunction<&tScriptObject_VIC_II::WriteMemory>("WriteMemory"),
    };
    RegisterScriptMembers(state, *this, members);
}

std::unique_ptr<tScriptObject> NewVICVideoModule() { return std::make_unique<tScriptObject_VIC_II>(); }

} // namespace velmoran
