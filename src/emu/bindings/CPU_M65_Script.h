// The 6502's script object: A, X, Y, SP, PC, the status byte and its flags as
// members over the core's static record, besides the members every CPU
// object has, and CoreID choosing the variant without decimal mode. The
// "CPU_M6502" import adds one to the importing state.
#pragma once

#include "emu/ScriptObjectCPU.h"

#include <cstdint>
#include <string>

namespace velmoran {

class tScriptObject_CPU_M65 : public tScriptObject_CPU {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptObject_CPU_M65)

    tScriptObject_CPU_M65() = default;
    explicit tScriptObject_CPU_M65(std::string prefix);

    void RegisterMembers(tNoxScriptState& state, int32_t reserved) override;

    // 0 the 6502 with decimal mode, 1 the variant without it; error 28 once
    // the core has run (tested first), error 12 for other values.
    void set_CoreID(uint32_t value) override;

    // ---- published members ----

    uint16_t get_PC();
    // Ends a running slice after its current instruction, and wins over a
    // reset vector not yet loaded.
    void set_PC(uint16_t value);
    uint8_t get_A();
    void set_A(uint8_t value);
    uint8_t get_X();
    void set_X(uint8_t value);
    uint8_t get_Y();
    void set_Y(uint8_t value);
    uint8_t get_SP();
    void set_SP(uint8_t value);
    uint8_t get_F();
    // Bit 5 keeps its value; the IRQ gate follows I.
    void set_F(uint8_t value);

    bool get_FLAGS_CF() { return GetFlag(0x01); }
    void set_FLAGS_CF(bool value) { SetFlag(0x01, value); }
    bool get_FLAGS_ZF() { return GetFlag(0x02); }
    void set_FLAGS_ZF(bool value) { SetFlag(0x02, value); }
    bool get_FLAGS_IF() { return GetFlag(0x04); }
    void set_FLAGS_IF(bool value) { SetFlag(0x04, value); }
    bool get_FLAGS_DF() { return GetFlag(0x08); }
    void set_FLAGS_DF(bool value) { SetFlag(0x08, value); }
    bool get_FLAGS_BF() { return GetFlag(0x10); }
    void set_FLAGS_BF(bool value) { SetFlag(0x10, value); }
    bool get_FLAGS_OF() { return GetFlag(0x40); }
    void set_FLAGS_OF(bool value) { SetFlag(0x40, value); }
    bool get_FLAGS_SF() { return GetFlag(0x80); }
    void set_FLAGS_SF(bool value) { SetFlag(0x80, value); }

private:
    bool GetFlag(uint8_t bit);
    void SetFlag(uint8_t bit, bool value);
};

// The CPU import's step for the 6502: a new object with an empty prefix,
// added to State (owned) with its members registered. Answers it.
tScriptObject_CPU_M65* AddM65ScriptSide(tNoxScriptState& state);

} // namespace velmoran
