/*
 * Lets scripts read and write the 68000 core's registers, status register and interrupt mask as
 * named members over the core's one static record. Data and address registers are stored directly,
 * with the index checked first. Writes to the whole SR or to a single flag go through M68k_SetSR,
 * because a change of S must also exchange the stack pointers. The interrupt mask is the
 * exception: it is stored directly and asks for the interrupt check itself.
 */
#include "emu/bindings/CPU_M68K_Script.h"

#include "cpu/m68k/CPU_M68K.h"
#include "script/core/NoxScriptError.h"

#include <memory>
#include <utility>
#include <vector>

namespace velmoran {

namespace {

using m68k::cpu;

} // namespace

tScriptObject_CPU_M68k::tScriptObject_CPU_M68k(std::string prefix) : tScriptObject_CPU(std::move(prefix)) {
    // Only borrowed: the holder belongs to the core and outlasts this object.
    SetBorrowedNative(&M68k_Holder());
}

void tScriptObject_CPU_M68k::RegisterMembers(tNoxScriptState& state, int32_t reserved) {
    tScriptObject_CPU::RegisterMembers(state, reserved);
    using T = tScriptObject_CPU_M68k;
    // Shared by all objects of this class after the first call. F is a 16-bit pair, while Flags is
    // a 32-bit pair that cuts an assigned value to its low 16 bits.
    static const std::vector<tScriptMember> members = {
        ScriptSetter<&T::set_PC>("PC"),
        ScriptGetter<&T::get_PC>("PC"),
        ScriptSetter<&T::set_SP>("SP"),
        ScriptGetter<&T::get_SP>("SP"),
        ScriptSetter<&T::set_F>("F"),
        ScriptGetter<&T::get_F>("F"),
        ScriptSetter<&T::set_Flags>("Flags"),
        ScriptGetter<&T::get_Flags>("Flags"),
        ScriptSetter<&T::set_D>("D"),
        ScriptGetter<&T::get_D>("D"),
        ScriptSetter<&T::set_A>("A"),
        ScriptGetter<&T::get_A>("A"),
        ScriptSetter<&T::set_FLAGS_CF>("FLAGS.CF"),
        ScriptGetter<&T::get_FLAGS_CF>("FLAGS.CF"),
        ScriptSetter<&T::set_FLAGS_OF>("FLAGS.OF"),
        ScriptGetter<&T::get_FLAGS_OF>("FLAGS.OF"),
        ScriptSetter<&T::set_FLAGS_ZF>("FLAGS.ZF"),
        ScriptGetter<&T::get_FLAGS_ZF>("FLAGS.ZF"),
        ScriptSetter<&T::set_FLAGS_SF>("FLAGS.SF"),
        ScriptGetter<&T::get_FLAGS_SF>("FLAGS.SF"),
        ScriptSetter<&T::set_FLAGS_XF>("FLAGS.XF"),
        ScriptGetter<&T::get_FLAGS_XF>("FLAGS.XF"),
        ScriptSetter<&T::set_FLAGS_SVF>("FLAGS.SVF"),
        ScriptGetter<&T::get_FLAGS_SVF>("FLAGS.SVF"),
        ScriptSetter<&T::set_FLAGS_TF>("FLAGS.TF"),
        ScriptGetter<&T::get_FLAGS_TF>("FLAGS.TF"),
        ScriptSetter<&T::set_FLAGS_INTF>("FLAGS.INTF"),
        ScriptGetter<&T::get_FLAGS_INTF>("FLAGS.INTF"),
    };
    RegisterScriptMembers(state, *this, members);
}

uint32_t tScriptObject_CPU_M68k::get_PC() { return cpu.PC; }
void tScriptObject_CPU_M68k::set_PC(uint32_t value) { M68k_SetPC(value); }
uint32_t tScriptObject_CPU_M68k::get_SP() { return cpu.A[7]; }
// SP and A(7) are the same cell, the stack pointer of the current mode. A script that changes both
// FLAGS.SVF and SP must change the flag first, or the value lands in the other mode's pointer.
void tScriptObject_CPU_M68k::set_SP(uint32_t value) { cpu.A[7] = value; }
uint16_t tScriptObject_CPU_M68k::get_F() { return cpu.SR; }
void tScriptObject_CPU_M68k::set_F(uint16_t value) { M68k_SetSR(value); }

uint32_t tScriptObject_CPU_M68k::get_D(int64_t index) {
    // The index comes signed and 64 bits wide from the script, so both ends are tested before the
    // array is touched.
    if (index < 0 || index > 7) RaiseCallError(*this, secIncorrectIndex);
    return cpu.D[index];
}

void tScriptObject_CPU_M68k::set_D(int64_t index, uint32_t value) {
    if (index < 0 || index > 7) RaiseCallError(*this, secIncorrectIndex);
    cpu.D[index] = value;
}

uint32_t tScriptObject_CPU_M68k::get_A(int64_t index) {
    if (index < 0 || index > 7) RaiseCallError(*this, secIncorrectIndex);
    return cpu.A[index];
}

void tScriptObject_CPU_M68k::set_A(int64_t index, uint32_t value) {
    if (index < 0 || index > 7) RaiseCallError(*this, secIncorrectIndex);
    cpu.A[index] = value;
}

bool tScriptObject_CPU_M68k::GetFlag(uint16_t bit) { return (cpu.SR & bit) != 0; }

// Passes a complete new SR, so FLAGS.SVF gets the same stack pointer exchange as a write to F.
// With SR at 0x2700, clearing 0x2000 passes 0x0700.
void tScriptObject_CPU_M68k::SetFlag(uint16_t bit, bool value) {
    M68k_SetSR(value ? static_cast<uint16_t>(cpu.SR | bit) : static_cast<uint16_t>(cpu.SR & ~bit));
}

uint8_t tScriptObject_CPU_M68k::get_FLAGS_INTF() {
    return static_cast<uint8_t>((cpu.SR & M68K_IntMask) >> kM68kIntShift);
}

void tScriptObject_CPU_M68k::set_FLAGS_INTF(int64_t value) {
    // Tested before the shift, since the shifted value is not masked afterwards: 8 would set a bit
    // above the three-bit field.
    if (value < 0 || value > 7) RaiseCallError(*this, secIncorrectIndex);
    // S is kept, so no stack exchange is due and M68k_SetSR is not needed. With the 68000's mask
    // in bits 8-10, SR 0x2700 and value 3 give 0x2300.
    cpu.SR = static_cast<uint16_t>((cpu.SR & ~M68K_IntMask) | (value << kM68kIntShift));
    cpu.IRQCheck = kCpuTrue; // a held interrupt may now get through
}

tScriptObject_CPU_M68k* AddM68kScriptSide(tNoxScriptState& state) {
    return static_cast<tScriptObject_CPU_M68k*>(
        InstallScriptObject(state, std::make_unique<tScriptObject_CPU_M68k>(std::string())));
}

} // namespace velmoran
