// The PDP-11's script object: R0-R7 (SP, PC and the indexed R(i) as other
// names), the PSW and its flags and priority as members over the core's
// static record, besides the members every CPU object has. The "CPU_PDP11"
// import adds one to the importing state.
#pragma once

#include "emu/ScriptObjectCPU.h"

#include <cstdint>
#include <string>

namespace velmoran {

class tScriptObject_CPU_PDP : public tScriptObject_CPU {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptObject_CPU_PDP)

    tScriptObject_CPU_PDP() = default;
    explicit tScriptObject_CPU_PDP(std::string prefix);

    void RegisterMembers(tNoxScriptState& state, int32_t reserved) override;

    // ---- published members ----

    uint16_t get_PC();
    // Ends a running slice after its current instruction first; R7 and R(7)
    // move PC without ending it.
    void set_PC(uint16_t value);
    uint16_t get_SP();
    void set_SP(uint16_t value);
    uint16_t get_F();
    // Only the low byte changes: the high byte is outside the PSW's mask.
    void set_F(uint16_t value);
    // Error 30 for an index outside 0-7.
    uint16_t get_R(int64_t index);
    void set_R(int64_t index, uint16_t value);

    uint16_t get_R0() { return Register(0); }
    void set_R0(uint16_t value) { Register(0) = value; }
    uint16_t get_R1() { return Register(1); }
    void set_R1(uint16_t value) { Register(1) = value; }
    uint16_t get_R2() { return Register(2); }
    void set_R2(uint16_t value) { Register(2) = value; }
    uint16_t get_R3() { return Register(3); }
    void set_R3(uint16_t value) { Register(3) = value; }
    uint16_t get_R4() { return Register(4); }
    void set_R4(uint16_t value) { Register(4) = value; }
    uint16_t get_R5() { return Register(5); }
    void set_R5(uint16_t value) { Register(5) = value; }
    uint16_t get_R6() { return Register(6); }
    void set_R6(uint16_t value) { Register(6) = value; }
    uint16_t get_R7() { return Register(7); }
    void set_R7(uint16_t value) { Register(7) = value; }

    bool get_FLAGS_CF() { return GetFlag(0x01); }
    void set_FLAGS_CF(bool value) { SetFlag(0x01, value); }
    bool get_FLAGS_OF() { return GetFlag(0x02); }
    void set_FLAGS_OF(bool value) { SetFlag(0x02, value); }
    bool get_FLAGS_ZF() { return GetFlag(0x04); }
    void set_FLAGS_ZF(bool value) { SetFlag(0x04, value); }
    bool get_FLAGS_SF() { return GetFlag(0x08); }
    void set_FLAGS_SF(bool value) { SetFlag(0x08, value); }
    bool get_FLAGS_TF() { return GetFlag(0x10); }
    void set_FLAGS_TF(bool value) { SetFlag(0x10, value); }
    // The priority, 0-7; error 20 for a larger value.
    uint8_t get_FLAGS_IPL();
    void set_FLAGS_IPL(int64_t value);

private:
    static uint16_t& Register(unsigned index);
    bool GetFlag(uint16_t bit);
    void SetFlag(uint16_t bit, bool value);
};

// The CPU import's step for the PDP-11: a new object with an empty prefix,
// added to State (owned) with its members registered. Answers it.
tScriptObject_CPU_PDP* AddPDPScriptSide(tNoxScriptState& state);

} // namespace velmoran
