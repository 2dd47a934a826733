/*
 * Lets scripts read and change the registers and flags of the one static i8080 record.
 * AddI8080ScriptSide creates a script object and installs it in a state, and RegisterMembers ties
 * script names to getter and setter pairs. Those accessors work directly on the global cpu record
 * and keep no copy, so a write through one script object is seen at once by the core and by any
 * other such object. Writes to the flag byte, whether whole, as part of AF or one bit at a time,
 * go through I8080_SetFlags instead of being stored directly.
 */
#include "emu/bindings/CPU_I8080_Script.h"

#include "cpu/i8080/CPU_I8080.h"

#include <vector>

namespace velmoran {

namespace {

using i8080::cpu;

} // namespace

// The holder is a function-local static, built on the first call, so callers don't depend on the
// initialization order of other globals, and each call answers the same object.
tCPU_Object& I8080_Holder() {
    static tCPU_Object holder(&cpu);
    return holder;
}

tScriptObject_CPU_I8080::tScriptObject_CPU_I8080(std::string prefix) : tScriptObject_CPU(std::move(prefix)) {
    // Borrowed because the holder is shared and static: no script object may delete it.
    SetBorrowedNative(&I8080_Holder());
}

void tScriptObject_CPU_I8080::RegisterMembers(tNoxScriptState& state, int32_t reserved) {
    tScriptObject_CPU::RegisterMembers(state, reserved);
    using T = tScriptObject_CPU_I8080;
    // Built once and shared by later registrations. The entries hold member function pointers and
    // no object, which is why *this is passed separately below. "F" and "Flags" are two names for
    // the same accessor pair.
    static const std::vector<tScriptMember> members = {
        ScriptSetter<&T::set_PC>("PC"),
        ScriptGetter<&T::get_PC>("PC"),
        ScriptSetter<&T::set_AF>("AF"),
        ScriptGetter<&T::get_AF>("AF"),
        ScriptSetter<&T::set_BC>("BC"),
        ScriptGetter<&T::get_BC>("BC"),
        ScriptSetter<&T::set_DE>("DE"),
        ScriptGetter<&T::get_DE>("DE"),
        ScriptSetter<&T::set_HL>("HL"),
        ScriptGetter<&T::get_HL>("HL"),
        ScriptSetter<&T::set_SP>("SP"),
        ScriptGetter<&T::get_SP>("SP"),
        ScriptSetter<&T::set_A>("A"),
        ScriptGetter<&T::get_A>("A"),
        ScriptSetter<&T::set_F>("F"),
        ScriptGetter<&T::get_F>("F"),
        ScriptSetter<&T::set_F>("Flags"),
        ScriptGetter<&T::get_F>("Flags"),
        ScriptSetter<&T::set_B>("B"),
        ScriptGetter<&T::get_B>("B"),
        ScriptSetter<&T::set_C>("C"),
        ScriptGetter<&T::get_C>("C"),
        ScriptSetter<&T::set_D>("D"),
        ScriptGetter<&T::get_D>("D"),
        ScriptSetter<&T::set_E>("E"),
        ScriptGetter<&T::get_E>("E"),
        ScriptSetter<&T::set_H>("H"),
        ScriptGetter<&T::get_H>("H"),
        ScriptSetter<&T::set_L>("L"),
        ScriptGetter<&T::get_L>("L"),
        ScriptSetter<&T::set_FLAGS_CF>("FLAGS.CF"),
        ScriptGetter<&T::get_FLAGS_CF>("FLAGS.CF"),
        ScriptSetter<&T::set_FLAGS_PF>("FLAGS.PF"),
        ScriptGetter<&T::get_FLAGS_PF>("FLAGS.PF"),
        ScriptSetter<&T::set_FLAGS_AF>("FLAGS.AF"),
        ScriptGetter<&T::get_FLAGS_AF>("FLAGS.AF"),
        ScriptSetter<&T::set_FLAGS_ZF>("FLAGS.ZF"),
        ScriptGetter<&T::get_FLAGS_ZF>("FLAGS.ZF"),
        ScriptSetter<&T::set_FLAGS_SF>("FLAGS.SF"),
        ScriptGetter<&T::get_FLAGS_SF>("FLAGS.SF"),
    };
    RegisterScriptMembers(state, *this, members);
}

uint16_t tScriptObject_CPU_I8080::get_PC() { return cpu.PC; }

void tScriptObject_CPU_I8080::set_PC(uint16_t value) {
    // StopSlice may be null, and then there is nothing to call before the PC is replaced.
    if (cpu.StopSlice != nullptr) cpu.StopSlice();
    cpu.PC = value;
    // A HLT left behind must not make the next interrupt step past the
    // instruction at the new PC.
    cpu.Halted = kCpuFalse;
}

// The shift binds tighter than the OR: A = 0x12 and F = 0x46 give 0x1246.
uint16_t tScriptObject_CPU_I8080::get_AF() { return static_cast<uint16_t>(cpu.A << 8 | cpu.F); }

void tScriptObject_CPU_I8080::set_AF(uint16_t value) {
    cpu.A = static_cast<uint8_t>(value >> 8);
    // The cast keeps the low byte: 0x3C41 puts 0x3C in A and passes 0x41 on as flags. The fixed
    // flag bits don't follow the value, so AF may read back different from what was written.
    I8080_SetFlags(static_cast<uint8_t>(value));
}

uint16_t tScriptObject_CPU_I8080::get_BC() { return cpu.BC; }
void tScriptObject_CPU_I8080::set_BC(uint16_t value) { cpu.BC = value; }
uint16_t tScriptObject_CPU_I8080::get_DE() { return cpu.DE; }
void tScriptObject_CPU_I8080::set_DE(uint16_t value) { cpu.DE = value; }
uint16_t tScriptObject_CPU_I8080::get_HL() { return cpu.HL; }
void tScriptObject_CPU_I8080::set_HL(uint16_t value) { cpu.HL = value; }
uint16_t tScriptObject_CPU_I8080::get_SP() { return cpu.SP; }
void tScriptObject_CPU_I8080::set_SP(uint16_t value) { cpu.SP = value; }

uint8_t tScriptObject_CPU_I8080::get_A() { return cpu.A; }
void tScriptObject_CPU_I8080::set_A(uint8_t value) { cpu.A = value; }
uint8_t tScriptObject_CPU_I8080::get_F() { return cpu.F; }
void tScriptObject_CPU_I8080::set_F(uint8_t value) { I8080_SetFlags(value); }
uint8_t tScriptObject_CPU_I8080::get_B() { return cpu.B(); }
void tScriptObject_CPU_I8080::set_B(uint8_t value) { cpu.B() = value; }
uint8_t tScriptObject_CPU_I8080::get_C() { return cpu.C(); }
void tScriptObject_CPU_I8080::set_C(uint8_t value) { cpu.C() = value; }
uint8_t tScriptObject_CPU_I8080::get_D() { return cpu.D(); }
void tScriptObject_CPU_I8080::set_D(uint8_t value) { cpu.D() = value; }
uint8_t tScriptObject_CPU_I8080::get_E() { return cpu.E(); }
void tScriptObject_CPU_I8080::set_E(uint8_t value) { cpu.E() = value; }
uint8_t tScriptObject_CPU_I8080::get_H() { return cpu.H(); }
void tScriptObject_CPU_I8080::set_H(uint8_t value) { cpu.H() = value; }
uint8_t tScriptObject_CPU_I8080::get_L() { return cpu.L(); }
void tScriptObject_CPU_I8080::set_L(uint8_t value) { cpu.L() = value; }

// The argument is a mask, not a bit number: 0x40 tests bit 6.
bool tScriptObject_CPU_I8080::GetFlag(uint8_t bit) { return (cpu.F & bit) != 0; }

void tScriptObject_CPU_I8080::SetFlag(uint8_t bit, bool value) {
    const uint8_t f = cpu.F;
    // Rewrites the whole byte with one bit changed, so the other flags survive: with F = 0x46,
    // clearing 0x40 passes 0x06 and setting 0x01 passes 0x47. The casts narrow the result, since
    // ~bit is computed as an int.
    I8080_SetFlags(value ? static_cast<uint8_t>(f | bit) : static_cast<uint8_t>(f & ~bit));
}

tScriptObject_CPU_I8080* AddI8080ScriptSide(tNoxScriptState& state) {
    // The explicit empty string selects the constructor that attaches the holder. Ownership moves
    // to the state, so the answered pointer must not be deleted or used after the state has
    // dropped the object.
    return static_cast<tScriptObject_CPU_I8080*>(
        InstallScriptObject(state, std::make_unique<tScriptObject_CPU_I8080>(std::string())));
}

} // namespace velmoran
