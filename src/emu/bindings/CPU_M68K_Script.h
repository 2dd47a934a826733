// The 68000's script object: D(i), A(i), SP, PC, the status register (F and
// Flags) and its flags and interrupt mask as members over the core's static
// record, besides the members every CPU object has. The "CPU_M68K" import
// adds one to the importing state.
#pragma once

#include "emu/ScriptObjectCPU.h"

#include <cstdint>
#include <string>

namespace velmoran {

class tScriptObject_CPU_M68k : public tScriptObject_CPU {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptObject_CPU_M68k)

    tScriptObject_CPU_M68k() = default;
    explicit tScriptObject_CPU_M68k(std::string prefix);

    void RegisterMembers(tNoxScriptState& state, int32_t reserved) override;

    // ---- published members ----

    uint32_t get_PC();
    // Ends a running slice after its current instruction first.
    void set_PC(uint32_t value);
    uint32_t get_SP();
    void set_SP(uint32_t value);
    uint16_t get_F();
    // Through the SR mask; crossing S exchanges the stack pointers.
    void set_F(uint16_t value);
    uint32_t get_Flags() { return get_F(); }
    void set_Flags(uint32_t value) { set_F(static_cast<uint16_t>(value)); }
    // Error 30 for an index outside 0-7. A(7) is the active stack pointer,
    // written without exchanging anything.
    uint32_t get_D(int64_t index);
    void set_D(int64_t index, uint32_t value);
    uint32_t get_A(int64_t index);
    void set_A(int64_t index, uint32_t value);

    bool get_FLAGS_CF() { return GetFlag(0x0001); }
    void set_FLAGS_CF(bool value) { SetFlag(0x0001, value); }
    bool get_FLAGS_OF() { return GetFlag(0x0002); }
    void set_FLAGS_OF(bool value) { SetFlag(0x0002, value); }
    bool get_FLAGS_ZF() { return GetFlag(0x0004); }
    void set_FLAGS_ZF(bool value) { SetFlag(0x0004, value); }
    bool get_FLAGS_SF() { return GetFlag(0x0008); }
    void set_FLAGS_SF(bool value) { SetFlag(0x0008, value); }
    bool get_FLAGS_XF() { return GetFlag(0x0010); }
    void set_FLAGS_XF(bool value) { SetFlag(0x0010, value); }
    bool get_FLAGS_SVF() { return GetFlag(0x2000); }
    void set_FLAGS_SVF(bool value) { SetFlag(0x2000, value); }
    bool get_FLAGS_TF() { return GetFlag(0x8000); }
    void set_FLAGS_TF(bool value) { SetFlag(0x8000, value); }
    // The interrupt mask, 0-7; error 30 for a larger value.
    uint8_t get_FLAGS_INTF();
    void set_FLAGS_INTF(int64_t value);

private:
    bool GetFlag(uint16_t bit);
    void SetFlag(uint16_t bit, bool value);
};

// The CPU import's step for the 68000: a new object with an empty prefix,
// added to State (owned) with its members registered. Answers it.
tScriptObject_CPU_M68k* AddM68kScriptSide(tNoxScriptState& state);

} // namespace velmoran
