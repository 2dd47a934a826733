// The x86 core's side of the module table: the five model rows' factories,
// which refuse the import with the host's reason when the core cannot run
// here, the framework hooks the core installs (cache size and release,
// console lines), and the script face every model shares: one function node
// that answers "Name", "HasFPU" and "IP" itself and publishes the registers,
// segments, flags, frequency, address mask and Reset as bare names.
#pragma once

#include "machine/CPU_Common.h"
#include "script/core/NoxScriptFunction.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmoran {

class tNoxScriptState;

tCPUContext* CreateX86I8086();
tCPUContext* CreateX86I286();
tCPUContext* CreateX86I386();
tCPUContext* CreateX86I486();
tCPUContext* CreateX86P5();

class tCPU86ScriptFunctions : public tNoxScriptFunctionSet {
public:
    NOX_SCRIPT_ITEM_CLASS(tCPU86ScriptFunctions)

    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;

    // Publishes the members under Prefix (a "." is added to a prefix that is
    // not empty); the import passes none, so scripts write AX, CS, FLAGS.IF.
    void RegisterMembers(tNoxScriptState& state, std::string prefix, int32_t reserved);

    // ---- published members ----

    uint32_t get_Frequency();
    // Error 28 once the core has run: the run loop has scaled its time by then.
    void set_Frequency(uint32_t value);
    uint8_t get_CPL();
    uint8_t get_IOPL();

    uint8_t get_AL();
    uint8_t get_AH();
    uint8_t get_BL();
    uint8_t get_BH();
    uint8_t get_CL();
    uint8_t get_CH();
    uint8_t get_DL();
    uint8_t get_DH();
    void set_AL(uint8_t value);
    void set_AH(uint8_t value);
    void set_BL(uint8_t value);
    void set_BH(uint8_t value);
    void set_CL(uint8_t value);
    void set_CH(uint8_t value);
    void set_DL(uint8_t value);
    void set_DH(uint8_t value);

    uint16_t get_AX();
    uint16_t get_BX();
    uint16_t get_CX();
    uint16_t get_DX();
    uint16_t get_SI();
    uint16_t get_DI();
    uint16_t get_SP();
    uint16_t get_BP();
    void set_AX(uint16_t value);
    void set_BX(uint16_t value);
    void set_CX(uint16_t value);
    void set_DX(uint16_t value);
    void set_SI(uint16_t value);
    void set_DI(uint16_t value);
    void set_SP(uint16_t value);
    void set_BP(uint16_t value);

    uint32_t get_EAX();
    uint32_t get_EBX();
    uint32_t get_ECX();
    uint32_t get_EDX();
    uint32_t get_ESI();
    uint32_t get_EDI();
    uint32_t get_ESP();
    uint32_t get_EBP();
    void set_EAX(uint32_t value);
    void set_EBX(uint32_t value);
    void set_ECX(uint32_t value);
    void set_EDX(uint32_t value);
    void set_ESI(uint32_t value);
    void set_EDI(uint32_t value);
    void set_ESP(uint32_t value);
    void set_EBP(uint32_t value);

    // Segment registers: the selector; a write loads the register as the
    // guest's own load would. CS also ends the slice, so the next step runs
    // from the new CS:EIP.
    uint16_t get_CS();
    uint16_t get_SS();
    uint16_t get_DS();
    uint16_t get_ES();
    uint16_t get_FS();
    uint16_t get_GS();
    void set_CS(uint16_t value);
    void set_SS(uint16_t value);
    void set_DS(uint16_t value);
    void set_ES(uint16_t value);
    void set_FS(uint16_t value);
    void set_GS(uint16_t value);
    uint32_t get_ES_BASE();
    // ES's base as a physical address: through paging when it translates.
    uint32_t get_ES_PHISBASE();

    bool get_FLAGS_CF();
    bool get_FLAGS_ZF();
    bool get_FLAGS_IF();
    void set_FLAGS_CF(bool value);
    void set_FLAGS_ZF(bool value);
    void set_FLAGS_IF(bool value);

    int64_t get_Cycles();
    // The CPU cycles run in each mode since the last reset.
    int64_t get_RealModeCycles();
    int64_t get_ProtectedModeCycles();
    int64_t get_V86ModeCycles();
    uint32_t get_AddressMask();
    // Empties the TLBs and fast caches when the mask changes, and ends the
    // slice: the running code's accesses were made under the old mask.
    void set_AddressMask(uint32_t value);
    void proc_Reset();

protected:
    const std::vector<tNoxScriptFunctionAlias>& Aliases() const override;
};

// The CPU import's step for every x86 model: checks that Init left the core
// runnable, then adds a new script face to State (owned) and registers its
// members without a prefix.
void AddX86ScriptSide(tNoxScriptState& state);

// Points the computer's cache and console hooks at the core; with
// VELMORAN_X86_BLOCK_DUMP set, translated blocks are dumped to that file.
void InstallX86Hooks();

} // namespace velmoran
