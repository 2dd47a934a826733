/*
 * Lets scripts read and write the PDP-11 core's eight registers, its PSW and the flags and
 * priority inside it as named members over the core's one static record. The registers are reached
 * by name, by number and by index, and these ways share the same cells. PC has a setter of its own
 * that goes through PDP_SetPC, and changes to the PSW go through PDP_SetPSW, whether they concern
 * the whole word, one flag or the priority.
 */
#include "emu/bindings/CPU_PDP_Script.h"

#include "cpu/pdp11/CPU_PDP.h"
#include "script/core/NoxScriptError.h"

#include <memory>
#include <utility>
#include <vector>

namespace velmoran {

namespace {

using pdp11::cpu;

// The priority fills bits 5 to 7 of the PSW, above the trace and condition bits.
constexpr unsigned kPriorityShift = 5;

} // namespace

tScriptObject_CPU_PDP::tScriptObject_CPU_PDP(std::string prefix) : tScriptObject_CPU(std::move(prefix)) {
    // The core keeps its holder, and the object has only the loan of it.
    SetBorrowedNative(&PDP_Holder());
}

void tScriptObject_CPU_PDP::RegisterMembers(tNoxScriptState& state, int32_t reserved) {
    tScriptObject_CPU::RegisterMembers(state, reserved);
    using T = tScriptObject_CPU_PDP;
    // Made once, on the first call. Flags, F and PSW are three names for one accessor pair, and
    // FLAGS.OF and FLAGS.VF are two names for another.
    static const std::vector<tScriptMember> members = {
        ScriptSetter<&T::set_PC>("PC"),
        ScriptGetter<&T::get_PC>("PC"),
        ScriptSetter<&T::set_SP>("SP"),
        ScriptGetter<&T::get_SP>("SP"),
        ScriptSetter<&T::set_F>("Flags"),
        ScriptGetter<&T::get_F>("Flags"),
        ScriptSetter<&T::set_F>("F"),
        ScriptGetter<&T::get_F>("F"),
        ScriptSetter<&T::set_F>("PSW"),
        ScriptGetter<&T::get_F>("PSW"),
        ScriptSetter<&T::set_R>("R"),
        ScriptGetter<&T::get_R>("R"),
        ScriptSetter<&T::set_R0>("R0"),
        ScriptGetter<&T::get_R0>("R0"),
        ScriptSetter<&T::set_R1>("R1"),
        ScriptGetter<&T::get_R1>("R1"),
        ScriptSetter<&T::set_R2>("R2"),
        ScriptGetter<&T::get_R2>("R2"),
        ScriptSetter<&T::set_R3>("R3"),
        ScriptGetter<&T::get_R3>("R3"),
        ScriptSetter<&T::set_R4>("R4"),
        ScriptGetter<&T::get_R4>("R4"),
        ScriptSetter<&T::set_R5>("R5"),
        ScriptGetter<&T::get_R5>("R5"),
        ScriptSetter<&T::set_R6>("R6"),
        ScriptGetter<&T::get_R6>("R6"),
        ScriptSetter<&T::set_R7>("R7"),
        ScriptGetter<&T::get_R7>("R7"),
        ScriptSetter<&T::set_FLAGS_CF>("FLAGS.CF"),
        ScriptGetter<&T::get_FLAGS_CF>("FLAGS.CF"),
        ScriptSetter<&T::set_FLAGS_OF>("FLAGS.OF"),
        ScriptGetter<&T::get_FLAGS_OF>("FLAGS.OF"),
        ScriptSetter<&T::set_FLAGS_OF>("FLAGS.VF"),
        ScriptGetter<&T::get_FLAGS_OF>("FLAGS.VF"),
        ScriptSetter<&T::set_FLAGS_ZF>("FLAGS.ZF"),
        ScriptGetter<&T::get_FLAGS_ZF>("FLAGS.ZF"),
        ScriptSetter<&T::set_FLAGS_SF>("FLAGS.SF"),
        ScriptGetter<&T::get_FLAGS_SF>("FLAGS.SF"),
        ScriptSetter<&T::set_FLAGS_TF>("FLAGS.TF"),
        ScriptGetter<&T::get_FLAGS_TF>("FLAGS.TF"),
        ScriptSetter<&T::set_FLAGS_IPL>("FLAGS.IPL"),
        ScriptGetter<&T::get_FLAGS_IPL>("FLAGS.IPL"),
    };
    RegisterScriptMembers(state, *this, members);
}

// Hands out a reference, so the same call serves the getters and setters of R0 to R7. The index is
// not tested here: those accessors pass constants from 0 to 7, and an index from a script must go
// through get_R or set_R.
uint16_t& tScriptObject_CPU_PDP::Register(unsigned index) { return cpu.R[index]; }

uint16_t tScriptObject_CPU_PDP::get_PC() { return cpu.R[kPDPPC]; }
void tScriptObject_CPU_PDP::set_PC(uint16_t value) { PDP_SetPC(value); }
uint16_t tScriptObject_CPU_PDP::get_SP() { return cpu.R[kPDPSP]; }
// The same cell as R6 and R(6), and a plain store, unlike PC just above.
void tScriptObject_CPU_PDP::set_SP(uint16_t value) { cpu.R[kPDPSP] = value; }
uint16_t tScriptObject_CPU_PDP::get_F() { return cpu.PSW; }
void tScriptObject_CPU_PDP::set_F(uint16_t value) { PDP_SetPSW(value); }

uint16_t tScriptObject_CPU_PDP::get_R(int64_t index) {
    if (index < 0 || index > 7) RaiseCallError(*this, secIncorrectIndex);
    return cpu.R[index];
}

void tScriptObject_CPU_PDP::set_R(int64_t index, uint16_t value) {
    // Tested as a signed 64-bit number, so -1 is refused and not wrapped into a large index.
    if (index < 0 || index > 7) RaiseCallError(*this, secIncorrectIndex);
    cpu.R[index] = value;
}

bool tScriptObject_CPU_PDP::GetFlag(uint16_t bit) { return (cpu.PSW & bit) != 0; }

// Sends the whole word through PDP_SetPSW, so one flag follows the same rules as a write to PSW.
// With PSW at 0x0A, setting 0x01 passes 0x0B and clearing 0x08 passes 0x02.
void tScriptObject_CPU_PDP::SetFlag(uint16_t bit, bool value) {
    PDP_SetPSW(value ? static_cast<uint16_t>(cpu.PSW | bit) : static_cast<uint16_t>(cpu.PSW & ~bit));
}

uint8_t tScriptObject_CPU_PDP::get_FLAGS_IPL() {
    return static_cast<uint8_t>((cpu.PSW & PDP_Priority) >> kPriorityShift);
}

void tScriptObject_CPU_PDP::set_FLAGS_IPL(int64_t value) {
    // Must come before the shift below: 8 shifted by 5 is 0x100, which lies outside the priority
    // field.
    if (value < 0 || value > 7) RaiseCallError(*this, secIncorrectValue);
    // The old priority is cleared before the new one is put in, or their bits would mix. With PSW
    // at 0xE4 and value 3, 0x04 remains, 3 becomes 0x60 and 0x64 is passed.
    PDP_SetPSW(static_cast<uint16_t>((cpu.PSW & ~PDP_Priority) | (value << kPriorityShift)));
}

tScriptObject_CPU_PDP* AddPDPScriptSide(tNoxScriptState& state) {
    return static_cast<tScriptObject_CPU_PDP*>(
        InstallScriptObject(state, std::make_unique<tScriptObject_CPU_PDP>(std::string())));
}

} // namespace velmoran
