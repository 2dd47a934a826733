/*
 * Lets scripts read and write the 6502 core's registers and status bits as named members. The
 * accessors work on the core's one record, reached through the file-local cpu, and not on fields
 * of the object, so two objects would show the same registers. A, X, Y and SP are plain stores; PC
 * and the status byte go through M65_SetPC and M65_SetP, which do more than store. RegisterMembers
 * ties the names to the accessors, and AddM65ScriptSide makes the object and hands it to the
 * state.
 */
#include "emu/bindings/CPU_M65_Script.h"

#include "cpu/m6502/CPU_M65.h"
#include "script/core/NoxScriptError.h"

#include <vector>

namespace velmoran {

namespace {

using m6502::cpu;

} // namespace

tScriptObject_CPU_M65::tScriptObject_CPU_M65(std::string prefix) : tScriptObject_CPU(std::move(prefix)) {
    // The core's record is static, so the object borrows its holder and does not own it.
    SetBorrowedNative(&M65_Holder());
}

void tScriptObject_CPU_M65::RegisterMembers(tNoxScriptState& state, int32_t reserved) {
    tScriptObject_CPU::RegisterMembers(state, reserved);
    using T = tScriptObject_CPU_M65;
    // Built on the first call and shared by later objects; the object itself comes in only at
    // RegisterScriptMembers. F and Flags share one accessor pair, and so do FLAGS.OF and FLAGS.VF.
    static const std::vector<tScriptMember> members = {
        ScriptSetter<&T::set_PC>("PC"),
        ScriptGetter<&T::get_PC>("PC"),
        ScriptSetter<&T::set_A>("A"),
        ScriptGetter<&T::get_A>("A"),
        ScriptSetter<&T::set_X>("X"),
        ScriptGetter<&T::get_X>("X"),
        ScriptSetter<&T::set_Y>("Y"),
        ScriptGetter<&T::get_Y>("Y"),
        ScriptSetter<&T::set_SP>("SP"),
        ScriptGetter<&T::get_SP>("SP"),
        ScriptSetter<&T::set_F>("F"),
        ScriptGetter<&T::get_F>("F"),
        ScriptSetter<&T::set_F>("Flags"),
        ScriptGetter<&T::get_F>("Flags"),
        ScriptSetter<&T::set_FLAGS_CF>("FLAGS.CF"),
        ScriptGetter<&T::get_FLAGS_CF>("FLAGS.CF"),
        ScriptSetter<&T::set_FLAGS_ZF>("FLAGS.ZF"),
        ScriptGetter<&T::get_FLAGS_ZF>("FLAGS.ZF"),
        ScriptSetter<&T::set_FLAGS_IF>("FLAGS.IF"),
        ScriptGetter<&T::get_FLAGS_IF>("FLAGS.IF"),
        ScriptSetter<&T::set_FLAGS_DF>("FLAGS.DF"),
        ScriptGetter<&T::get_FLAGS_DF>("FLAGS.DF"),
        ScriptSetter<&T::set_FLAGS_BF>("FLAGS.BF"),
        ScriptGetter<&T::get_FLAGS_BF>("FLAGS.BF"),
        ScriptSetter<&T::set_FLAGS_OF>("FLAGS.OF"),
        ScriptGetter<&T::get_FLAGS_OF>("FLAGS.OF"),
        ScriptSetter<&T::set_FLAGS_OF>("FLAGS.VF"),
        ScriptGetter<&T::get_FLAGS_OF>("FLAGS.VF"),
        ScriptSetter<&T::set_FLAGS_SF>("FLAGS.SF"),
        ScriptGetter<&T::get_FLAGS_SF>("FLAGS.SF"),
    };
    RegisterScriptMembers(state, *this, members);
}

void tScriptObject_CPU_M65::set_CoreID(uint32_t value) {
    if (CPUHasRun(cpu)) RaiseCallError(*this, secIllegalConstantUsage);
    // The value is unsigned, so one upper test covers the range. Both tests stand before the
    // store, so a refused value leaves CoreID as it was.
    if (value > 1) RaiseCallError(*this, secIncorrectParameter);
    cpu.CoreID = static_cast<int32_t>(value);
}

uint16_t tScriptObject_CPU_M65::get_PC() { return cpu.PC; }
void tScriptObject_CPU_M65::set_PC(uint16_t value) { M65_SetPC(value); }
uint8_t tScriptObject_CPU_M65::get_A() { return cpu.A; }
void tScriptObject_CPU_M65::set_A(uint8_t value) { cpu.A = value; }
uint8_t tScriptObject_CPU_M65::get_X() { return cpu.X; }
void tScriptObject_CPU_M65::set_X(uint8_t value) { cpu.X = value; }
uint8_t tScriptObject_CPU_M65::get_Y() { return cpu.Y; }
void tScriptObject_CPU_M65::set_Y(uint8_t value) { cpu.Y = value; }
uint8_t tScriptObject_CPU_M65::get_SP() { return cpu.S; }
void tScriptObject_CPU_M65::set_SP(uint8_t value) { cpu.S = value; }
uint8_t tScriptObject_CPU_M65::get_F() { return static_cast<uint8_t>(cpu.P); }
void tScriptObject_CPU_M65::set_F(uint8_t value) { M65_SetP(value); }

bool tScriptObject_CPU_M65::GetFlag(uint8_t bit) { return (cpu.P & bit) != 0; }

void tScriptObject_CPU_M65::SetFlag(uint8_t bit, bool value) {
    const uint16_t p = cpu.P;
    M65_SetP(value ? static_cast<uint16_t>(p | bit) : static_cast<uint16_t>(p & ~bit));
}

tScriptObject_CPU_M65* AddM65ScriptSide(tNoxScriptState& state) {
    return static_cast<tScriptObject_CPU_M65*>(
        InstallScriptObject(state, std::make_unique<tScriptObject_CPU_M65>(std::string())));
}

} // namespace velmoran
