// The i8080's script object: the registers, the flag byte and its five flags
// as members over the core's static record, besides the members every CPU
// object has. The "CPU_I8080" import adds one to the importing state.
#pragma once

#include "emu/ScriptObjectCPU.h"

#include <cstdint>
#include <string>

namespace velmoran {

// The holder the script objects take as their native: it refers to the
// static i8080 record without owning it.
tCPU_Object& I8080_Holder();

class tScriptObject_CPU_I8080 : public tScriptObject_CPU {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptObject_CPU_I8080)

    tScriptObject_CPU_I8080() = default;
    explicit tScriptObject_CPU_I8080(std::string prefix);

    void RegisterMembers(tNoxScriptState& state, int32_t reserved) override;

    // ---- published members ----

    uint16_t get_PC();
    // Ends a running slice after its current instruction first, so the next
    // slice starts at the new PC.
    void set_PC(uint16_t value);
    uint16_t get_AF();
    void set_AF(uint16_t value);
    uint16_t get_BC();
    void set_BC(uint16_t value);
    uint16_t get_DE();
    void set_DE(uint16_t value);
    uint16_t get_HL();
    void set_HL(uint16_t value);
    uint16_t get_SP();
    void set_SP(uint16_t value);
    uint8_t get_A();
    void set_A(uint8_t value);
    uint8_t get_F();
    // Only S, Z, AC, P and C change: the fixed bits keep the chip's values.
    void set_F(uint8_t value);
    uint8_t get_B();
    void set_B(uint8_t value);
    uint8_t get_C();
    void set_C(uint8_t value);
    uint8_t get_D();
    void set_D(uint8_t value);
    uint8_t get_E();
    void set_E(uint8_t value);
    uint8_t get_H();
    void set_H(uint8_t value);
    uint8_t get_L();
    void set_L(uint8_t value);

    bool get_FLAGS_CF() { return GetFlag(0x01); }
    void set_FLAGS_CF(bool value) { SetFlag(0x01, value); }
    bool get_FLAGS_PF() { return GetFlag(0x04); }
    void set_FLAGS_PF(bool value) { SetFlag(0x04, value); }
    bool get_FLAGS_AF() { return GetFlag(0x10); }
    void set_FLAGS_AF(bool value) { SetFlag(0x10, value); }
    bool get_FLAGS_ZF() { return GetFlag(0x40); }
    void set_FLAGS_ZF(bool value) { SetFlag(0x40, value); }
    bool get_FLAGS_SF() { return GetFlag(0x80); }
    void set_FLAGS_SF(bool value) { SetFlag(0x80, value); }

private:
    bool GetFlag(uint8_t bit);
    void SetFlag(uint8_t bit, bool value);
};

// The CPU import's step for the i8080: a new object with an empty prefix,
// added to State (owned) with its members registered. Answers it.
tScriptObject_CPU_I8080* AddI8080ScriptSide(tNoxScriptState& state);

} // namespace velmoran
