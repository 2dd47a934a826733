/*
 * Gives scripts the x86 core's registers, segments, flags, cycle counts and reset, and supplies
 * the factories and hooks that the module table uses. AddX86ScriptSide puts one function set into
 * the state and then has it register its members as separate nodes that call back into the set.
 * Name, HasFPU and IP are names of the set itself: Check gives them a result type and Evaluate
 * answers them. The getters and setters work on the running core behind cpu, and a write to IP, CS
 * or the address mask also ends the current slice.
 */
#include "emu/bindings/CPU_X86_Script.h"

#include "cpu/x86/CPU86.h"
#include "cpu/x86/CPU86_Console.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_ModeTime.h"
#include "cpu/x86/CPU86_Module.h"
#include "cpu/x86/CPU86_SegmentLoads.h"
#include "emu/Emu.h"
#include "emu/ScriptObjectCPU.h"
#include "emu/bindings/CPU_ScriptSetMembers.h"
#include "script/core/NoxScriptError.h"
#include "script/ops/NoxScriptOp.h"
#include "script/values/NoxScriptBoolean.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace velmoran {

namespace {

// A refused start-up is the user's to see: the import fails with the reason.
tCPUContext* Checked(x86::tCPU86State* (*factory)()) {
    std::string why;
    // The check writes its reason into why, which becomes the text of the error. The factory is
    // reached only when the check passes, so a refused start-up creates no core.
    if (!x86::CPU86_StartupCheck(why)) RaiseSyntaxErrorText(secUserError, nullptr, why);
    return factory();
}

// These four are plain functions because InstallX86Hooks hands out their addresses: the first two
// serve the x86 module as its console, the last two fill the emulator's code cache hooks.
void WriteLine(const std::string& text) { ConsoleWriteLine(text); }
void Break(bool showCode) { BreakToConsole(showCode); }
void SetSizePreset(uint8_t preset) { x86::CodeCache_SetSizePreset(preset); }
void FreeCache() { x86::CodeCache_Free(); }

using x86::cpu;

// ---- Register access ----

uint8_t LowByte(uint32_t reg) { return static_cast<uint8_t>(reg); }
// Bits 8 to 15: 0x12345678 gives 0x56.
uint8_t HighByte(uint32_t reg) { return static_cast<uint8_t>(reg >> 8); }
// The upper 24 bits stay, so writing AL leaves AH and the rest of EAX alone: 0x12345678 with 0xAB
// becomes 0x123456AB.
void SetLowByte(uint32_t& reg, uint8_t value) { reg = (reg & 0xFFFFFF00u) | value; }
// The shift binds tighter than the OR, and the value is widened to 32 bits before it. 0x12345678
// with 0xAB becomes 0x1234AB78.
void SetHighByte(uint32_t& reg, uint8_t value) { reg = (reg & 0xFFFF00FFu) | uint32_t{value} << 8; }
// A 16-bit write keeps the upper half, as on the processor: 0x12345678 with 0xABCD becomes
// 0x1234ABCD.
void SetWord(uint32_t& reg, uint16_t value) { reg = (reg & 0xFFFF0000u) | value; }

// Segment loads from a script follow the rules of the current mode (in
// protected mode the descriptor checks). A script is not the guest: a load
// the checks refuse leaves the register as it was and queues no exception
// for the next Execute to deliver, and no interrupt shadow follows an SS
// load. The loaders take their selector in the operand cell, which a script
// run from a port handler shares with the instruction in progress, so the
// cell is put back. True: loaded.
bool ScriptSegmentLoad(uint16_t selector, x86::tSegmentLoader loader) {
    // Both are saved before anything is changed, since the selector replaces the first and an SS
    // load can change the second.
    const uint32_t operand = x86::cells->OpTemp[0];
    const uint8_t shadow = cpu->IntShadow;
    // Reporting off also hides a fault already queued, so the loaders'
    // pending-fault check does not refuse the load either.
    x86::CPU86_FaultsOff();
    x86::cells->OpTemp[0] = selector;
    // The loader has no parameter and finds the selector in the cell just written. Its answer is
    // kept and not returned at once, because the three steps below must run after a refused load
    // too.
    const bool loaded = loader();
    // Without this, faults of the guest itself would stay hidden after the script's load.
    x86::CPU86_FaultsOn();
    x86::cells->OpTemp[0] = operand;
    cpu->IntShadow = shadow;
    return loaded;
}

// The EFLAGS bits the script names.
constexpr uint32_t kFlagCF = 0x001;
constexpr uint32_t kFlagZF = 0x040;
constexpr uint32_t kFlagIF = 0x200;

// Changes one bit of EFLAGS and keeps the others: 0x246 with ZF cleared becomes 0x206.
void SetFlag(uint32_t bit, bool value) {
    if (value)
        cpu->EFLAGS |= bit;
    else
        cpu->EFLAGS &= ~bit;
}

// The node's own names.
enum : int32_t { kAliasName = 0, kAliasHasFPU = 1, kAliasIP = 2 };

} // namespace

// Each of these only picks the model. Checked does the common work and turns the x86 state pointer
// into the tCPUContext pointer that the module table expects.
tCPUContext* CreateX86I8086() { return Checked(&x86::CPU86_CreateI8086); }
tCPUContext* CreateX86I286() { return Checked(&x86::CPU86_CreateI286); }
tCPUContext* CreateX86I386() { return Checked(&x86::CPU86_CreateI386); }
tCPUContext* CreateX86I486() { return Checked(&x86::CPU86_CreateI486); }
tCPUContext* CreateX86P5() { return Checked(&x86::CPU86_CreateP5); }

void AddX86ScriptSide(tNoxScriptState& state) {
    // Init maps the code area again; a host that refused it leaves no cache
    // to run from, and the machine must not start.
    if (!x86::CodeCache_Ready()) {
        // Cleared before the raise, because nothing after the raise runs and the core without a
        // cache must not stay the current one.
        CurrentCPU = nullptr;
        RaiseSyntaxErrorText(secUserError, nullptr, x86::CodeCache_Failure());
    }
    auto set = std::make_unique<tCPU86ScriptFunctions>();
    // Has to be set before RegisterMembers, which passes this visibility on to each node it makes.
    set->Visibility = vaPublic;
    // Taken before the move empties set. The pointer stays good afterwards because the state now
    // owns the object.
    tCPU86ScriptFunctions* kept = set.get();
    AddFunctions(state, std::unique_ptr<tNoxScriptFunction>(std::move(set)));
    // The nodes made here hold the set's address as their instance, so the set must live as long
    // as they do. The empty prefix gives plain names such as AX.
    kept->RegisterMembers(state, {}, 0);
}

// ---- tCPU86ScriptFunctions ----

const std::vector<tNoxScriptFunctionAlias>& tCPU86ScriptFunctions::Aliases() const {
    // "SS", "DS", "FS" and "GS" are published members with a getter and a
    // setter each, so they are not own names here.
    static const std::vector<tNoxScriptFunctionAlias> aliases = {
        {"Name", 0, 0, {true, false, true}},
        {"HasFPU", 0, 0, {true, false, false}},
        {"IP", 0, 0, {true, false, true}},
    };
    // The order of the rows is fixed by kAliasName, kAliasHasFPU and kAliasIP, since AliasIndex is
    // compared with them. A row that is moved or inserted needs the same change in the enum.
    return aliases;
}

bool tCPU86ScriptFunctions::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    Checked = false;
    const bool handled = tNoxScriptFunctionSet::Check(state, resultItem, force);
    // An assignment has no value to give back, so no result item is made for it; Evaluate returns
    // nullptr on that path.
    if (AssignedValue() != nullptr) return handled;
    if (AliasIndex == kAliasName) {
        SetResultItem(NewOpResultValue(state, tcString, *this));
    } else if (AliasIndex == kAliasHasFPU) {
        // The types chosen in these branches are the ones Evaluate casts to, a boolean here and a
        // number for IP, so both methods must change together.
        SetResultItem(NewOpResultValue(state, tcBoolean, *this));
    } else if (AliasIndex == kAliasIP) {
        // A register is an integer: arithmetic on it must not turn float.
        std::unique_ptr<tNoxScriptVariable> ip = NewOpResultValue(state, tcMegaNumber, *this);
        ip->SetStaticType(true);
        SetResultItem(std::move(ip));
    }
    // Read after the branches, so the caller gets the item just made and not the one the base
    // class may have answered.
    resultItem = ResultItem();
    return handled;
}

// Answers the alias that Check prepared. HasFPU and the read of IP fill the result item made there
// and return it, so Check has to run first.
tNoxScriptItem* tCPU86ScriptFunctions::Evaluate(tNoxScriptState& state) {
    switch (AliasIndex) {
    case kAliasName: return EvaluateCPUName(*this, state, cpu);
    case kAliasHasFPU: {
        auto* result = dynamic_cast<tNoxScriptBoolean*>(ResultItem());
        // Stops a result item of another kind here, before the null pointer from the cast would be
        // used.
        if (result == nullptr) RaiseError(secIncorrectParameterType, this);
        // True is stored as -1, with all bits set, and false as 0. A CoreID of 0x2000 answers true
        // and 0x1FFF false.
        result->SetValue(cpu->CoreID >= 0x2000 ? -1 : 0);
        return result;
    }
    case kAliasIP: {
        // An assigned number makes this a write; without one, control goes on to the read below.
        if (const auto* value = AssignedValueOfKind(*this, state, vkNumber)) {
            // The running slice ends after its current instruction, so the
            // next step translates from the new CS:EIP.
            x86::CPU86_StopSlice();
            // Keeps the low 32 bits of the number, so -1 becomes 0xFFFFFFFF. The whole of EIP is
            // written under the name IP, with no cut to 16 bits.
            cpu->EIP = static_cast<uint32_t>(static_cast<const tNoxScriptNumber*>(value)->GetInt64());
            return nullptr;
        }
        auto* result = dynamic_cast<tNoxScriptNumber*>(ResultItem());
        if (result == nullptr) RaiseError(secIncorrectParameterType, this);
        // EIP is unsigned and widens without a sign, so 0xFFFFFFFF reads as 4294967295.
        result->SetInt64(cpu->EIP);
        return result;
    }
    // An index outside the three own names has no value to answer and raises an error.
    default: RaiseError(secIncorrectParameterType, this);
    }
}

// Makes the nodes for the members that are not aliases. A property gets a setter and a reader
// under one name, while a member registered as a reader alone cannot be assigned through this set.
void tCPU86ScriptFunctions::RegisterMembers(tNoxScriptState& state, std::string prefix,
                                            int32_t /*reserved*/) {
    using T = tCPU86ScriptFunctions;
    using cpu_script::RegisterProcedure;
    using cpu_script::RegisterProperty;
    using cpu_script::RegisterReader;
    prefix = std::string(NoxScriptTrimName(prefix));
    // The dot is added only after a real prefix: "PC" gives "PC.AX", while an empty prefix gives
    // "AX" and not ".AX".
    if (!prefix.empty()) prefix += '.';
    const auto name = [&](const char* member) { return prefix + member; };
    RegisterProperty<&T::get_Frequency, &T::set_Frequency>(state, *this, name("Frequency"));
    // Read only, like IOPL below: a script can look at the privilege levels but has no setter here
    // that would bypass the core's own changes to them.
    RegisterReader<&T::get_CPL>(state, *this, name("CPL"));
    RegisterReader<&T::get_IOPL>(state, *this, name("IOPL"));
    RegisterProperty<&T::get_AL, &T::set_AL>(state, *this, name("AL"));
    RegisterProperty<&T::get_AH, &T::set_AH>(state, *this, name("AH"));
    RegisterProperty<&T::get_BL, &T::set_BL>(state, *this, name("BL"));
    RegisterProperty<&T::get_BH, &T::set_BH>(state, *this, name("BH"));
    RegisterProperty<&T::get_CL, &T::set_CL>(state, *this, name("CL"));
    RegisterProperty<&T::get_CH, &T::set_CH>(state, *this, name("CH"));
    RegisterProperty<&T::get_DL, &T::set_DL>(state, *this, name("DL"));
    RegisterProperty<&T::get_DH, &T::set_DH>(state, *this, name("DH"));
    RegisterProperty<&T::get_AX, &T::set_AX>(state, *this, name("AX"));
    RegisterProperty<&T::get_BX, &T::set_BX>(state, *this, name("BX"));
    RegisterProperty<&T::get_CX, &T::set_CX>(state, *this, name("CX"));
    RegisterProperty<&T::get_DX, &T::set_DX>(state, *this, name("DX"));
    RegisterProperty<&T::get_SI, &T::set_SI>(state, *this, name("SI"));
    RegisterProperty<&T::get_DI, &T::set_DI>(state, *this, name("DI"));
    RegisterProperty<&T::get_SP, &T::set_SP>(state, *this, name("SP"));
    RegisterProperty<&T::get_BP, &T::set_BP>(state, *this, name("BP"));
    RegisterProperty<&T::get_EAX, &T::set_EAX>(state, *this, name("EAX"));
    RegisterProperty<&T::get_EBX, &T::set_EBX>(state, *this, name("EBX"));
    RegisterProperty<&T::get_ECX, &T::set_ECX>(state, *this, name("ECX"));
    RegisterProperty<&T::get_EDX, &T::set_EDX>(state, *this, name("EDX"));
    RegisterProperty<&T::get_ESI, &T::set_ESI>(state, *this, name("ESI"));
    RegisterProperty<&T::get_EDI, &T::set_EDI>(state, *this, name("EDI"));
    RegisterProperty<&T::get_ESP, &T::set_ESP>(state, *this, name("ESP"));
    RegisterProperty<&T::get_EBP, &T::set_EBP>(state, *this, name("EBP"));
    RegisterProperty<&T::get_CS, &T::set_CS>(state, *this, name("CS"));
    RegisterProperty<&T::get_SS, &T::set_SS>(state, *this, name("SS"));
    RegisterProperty<&T::get_DS, &T::set_DS>(state, *this, name("DS"));
    RegisterProperty<&T::get_ES, &T::set_ES>(state, *this, name("ES"));
    RegisterProperty<&T::get_FS, &T::set_FS>(state, *this, name("FS"));
    RegisterProperty<&T::get_GS, &T::set_GS>(state, *this, name("GS"));
    // This name has a dot and the next one has none; scripts must spell them as they stand here.
    RegisterReader<&T::get_ES_BASE>(state, *this, name("ES.BASE"));
    RegisterReader<&T::get_ES_PHISBASE>(state, *this, name("ESPHISBASE"));
    RegisterProperty<&T::get_FLAGS_CF, &T::set_FLAGS_CF>(state, *this, name("FLAGS.CF"));
    RegisterProperty<&T::get_FLAGS_ZF, &T::set_FLAGS_ZF>(state, *this, name("FLAGS.ZF"));
    RegisterProperty<&T::get_FLAGS_IF, &T::set_FLAGS_IF>(state, *this, name("FLAGS.IF"));
    RegisterReader<&T::get_Cycles>(state, *this, name("Cycles"));
    RegisterReader<&T::get_RealModeCycles>(state, *this, name("RealModeCycles"));
    RegisterReader<&T::get_ProtectedModeCycles>(state, *this, name("ProtectedModeCycles"));
    RegisterReader<&T::get_V86ModeCycles>(state, *this, name("V86ModeCycles"));
    RegisterProperty<&T::get_AddressMask, &T::set_AddressMask>(state, *this, name("AddressMask"));
    // A procedure is used as a statement and has no result item.
    RegisterProcedure<&T::proc_Reset>(state, *this, name("Reset"));
}

uint32_t tCPU86ScriptFunctions::get_Frequency() { return cpu->Frequency; }

void tCPU86ScriptFunctions::set_Frequency(uint32_t value) {
    // Tested before the store, so an assignment after the core has run raises an error and leaves
    // the old frequency in force.
    if (CPUHasRun(*cpu)) RaiseCallError(*this, secIllegalConstantUsage);
    cpu->Frequency = value;
}

uint8_t tCPU86ScriptFunctions::get_CPL() { return cpu->CPL; }
// IOPL is bits 12 and 13 of EFLAGS. The mask drops the bits above: 0x7202 shifted by 12 is 7, and
// 7 & 3 is 3.
uint8_t tCPU86ScriptFunctions::get_IOPL() { return (cpu->EFLAGS >> 12) & 3; }

// The byte, word and 32-bit members of a register are views of one field, so a write through one
// name shows at once in the others.
uint8_t tCPU86ScriptFunctions::get_AL() { return LowByte(cpu->EAX); }
uint8_t tCPU86ScriptFunctions::get_AH() { return HighByte(cpu->EAX); }
uint8_t tCPU86ScriptFunctions::get_BL() { return LowByte(cpu->EBX); }
uint8_t tCPU86ScriptFunctions::get_BH() { return HighByte(cpu->EBX); }
uint8_t tCPU86ScriptFunctions::get_CL() { return LowByte(cpu->ECX); }
uint8_t tCPU86ScriptFunctions::get_CH() { return HighByte(cpu->ECX); }
uint8_t tCPU86ScriptFunctions::get_DL() { return LowByte(cpu->EDX); }
uint8_t tCPU86ScriptFunctions::get_DH() { return HighByte(cpu->EDX); }
void tCPU86ScriptFunctions::set_AL(uint8_t value) { SetLowByte(cpu->EAX, value); }
void tCPU86ScriptFunctions::set_AH(uint8_t value) { SetHighByte(cpu->EAX, value); }
void tCPU86ScriptFunctions::set_BL(uint8_t value) { SetLowByte(cpu->EBX, value); }
void tCPU86ScriptFunctions::set_BH(uint8_t value) { SetHighByte(cpu->EBX, value); }
void tCPU86ScriptFunctions::set_CL(uint8_t value) { SetLowByte(cpu->ECX, value); }
void tCPU86ScriptFunctions::set_CH(uint8_t value) { SetHighByte(cpu->ECX, value); }
void tCPU86ScriptFunctions::set_DL(uint8_t value) { SetLowByte(cpu->EDX, value); }
void tCPU86ScriptFunctions::set_DH(uint8_t value) { SetHighByte(cpu->EDX, value); }

// The cast keeps the low half: EAX 0x1234ABCD reads as AX 0xABCD.
uint16_t tCPU86ScriptFunctions::get_AX() { return static_cast<uint16_t>(cpu->EAX); }
uint16_t tCPU86ScriptFunctions::get_BX() { return static_cast<uint16_t>(cpu->EBX); }
uint16_t tCPU86ScriptFunctions::get_CX() { return static_cast<uint16_t>(cpu->ECX); }
uint16_t tCPU86ScriptFunctions::get_DX() { return static_cast<uint16_t>(cpu->EDX); }
uint16_t tCPU86ScriptFunctions::get_SI() { return static_cast<uint16_t>(cpu->ESI); }
uint16_t tCPU86ScriptFunctions::get_DI() { return static_cast<uint16_t>(cpu->EDI); }
uint16_t tCPU86ScriptFunctions::get_SP() { return static_cast<uint16_t>(cpu->ESP); }
uint16_t tCPU86ScriptFunctions::get_BP() { return static_cast<uint16_t>(cpu->EBP); }
void tCPU86ScriptFunctions::set_AX(uint16_t value) { SetWord(cpu->EAX, value); }
void tCPU86ScriptFunctions::set_BX(uint16_t value) { SetWord(cpu->EBX, value); }
void tCPU86ScriptFunctions::set_CX(uint16_t value) { SetWord(cpu->ECX, value); }
void tCPU86ScriptFunctions::set_DX(uint16_t value) { SetWord(cpu->EDX, value); }
void tCPU86ScriptFunctions::set_SI(uint16_t value) { SetWord(cpu->ESI, value); }
void tCPU86ScriptFunctions::set_DI(uint16_t value) { SetWord(cpu->EDI, value); }
void tCPU86ScriptFunctions::set_SP(uint16_t value) { SetWord(cpu->ESP, value); }
void tCPU86ScriptFunctions::set_BP(uint16_t value) { SetWord(cpu->EBP, value); }

uint32_t tCPU86ScriptFunctions::get_EAX() { return cpu->EAX; }
uint32_t tCPU86ScriptFunctions::get_EBX() { return cpu->EBX; }
uint32_t tCPU86ScriptFunctions::get_ECX() { return cpu->ECX; }
uint32_t tCPU86ScriptFunctions::get_EDX() { return cpu->EDX; }
uint32_t tCPU86ScriptFunctions::get_ESI() { return cpu->ESI; }
uint32_t tCPU86ScriptFunctions::get_EDI() { return cpu->EDI; }
uint32_t tCPU86ScriptFunctions::get_ESP() { return cpu->ESP; }
uint32_t tCPU86ScriptFunctions::get_EBP() { return cpu->EBP; }
void tCPU86ScriptFunctions::set_EAX(uint32_t value) { cpu->EAX = value; }
void tCPU86ScriptFunctions::set_EBX(uint32_t value) { cpu->EBX = value; }
void tCPU86ScriptFunctions::set_ECX(uint32_t value) { cpu->ECX = value; }
void tCPU86ScriptFunctions::set_EDX(uint32_t value) { cpu->EDX = value; }
void tCPU86ScriptFunctions::set_ESI(uint32_t value) { cpu->ESI = value; }
void tCPU86ScriptFunctions::set_EDI(uint32_t value) { cpu->EDI = value; }
void tCPU86ScriptFunctions::set_ESP(uint32_t value) { cpu->ESP = value; }
void tCPU86ScriptFunctions::set_EBP(uint32_t value) { cpu->EBP = value; }

// Gives the visible selector only. The base is held beside it in the same segment record and is
// not worked out again from the selector on a read.
uint16_t tCPU86ScriptFunctions::get_CS() { return cpu->CS.Selector; }
uint16_t tCPU86ScriptFunctions::get_SS() { return cpu->SS.Selector; }
uint16_t tCPU86ScriptFunctions::get_DS() { return cpu->DS.Selector; }
uint16_t tCPU86ScriptFunctions::get_ES() { return cpu->ES.Selector; }
uint16_t tCPU86ScriptFunctions::get_FS() { return cpu->FS.Selector; }
uint16_t tCPU86ScriptFunctions::get_GS() { return cpu->GS.Selector; }

void tCPU86ScriptFunctions::set_CS(uint16_t value) {
    // After a refused load CS is unchanged, so the running block still fits and the slice may go
    // on.
    if (!ScriptSegmentLoad(value, &x86::CPU86_LoadCS)) return;
    // The next instruction now comes from another segment, so the index of the current block no
    // longer holds and the block has to be looked up again.
    x86::cells->CurIndex = x86::kForceLookup;
    x86::CPU86_StopSlice();
}

// The answer of the load is not used in this and the next four setters, so a refused selector
// raises no script error. A script can read the register back to see whether the value was taken.
void tCPU86ScriptFunctions::set_SS(uint16_t value) { ScriptSegmentLoad(value, &x86::CPU86_LoadSS); }
void tCPU86ScriptFunctions::set_DS(uint16_t value) { ScriptSegmentLoad(value, &x86::CPU86_LoadDS); }
void tCPU86ScriptFunctions::set_ES(uint16_t value) { ScriptSegmentLoad(value, &x86::CPU86_LoadES); }
void tCPU86ScriptFunctions::set_FS(uint16_t value) { ScriptSegmentLoad(value, &x86::CPU86_LoadFS); }
void tCPU86ScriptFunctions::set_GS(uint16_t value) { ScriptSegmentLoad(value, &x86::CPU86_LoadGS); }

// The linear base from the segment record, before any paging.
uint32_t tCPU86ScriptFunctions::get_ES_BASE() { return cpu->ES.Base; }

uint32_t tCPU86ScriptFunctions::get_ES_PHISBASE() {
    // Works on a copy, because the translation replaces the address in place and the base in the
    // segment record must not change.
    uint32_t addr = cpu->ES.Base;
    // When no translation is found the linear base is answered, read again from the record since
    // addr may have been altered. A script cannot tell this case from a page mapped to its own
    // address.
    if (!x86::CPU86_TranslateAddress(addr)) return cpu->ES.Base;
    return addr;
}

bool tCPU86ScriptFunctions::get_FLAGS_CF() { return (cpu->EFLAGS & kFlagCF) != 0; }
bool tCPU86ScriptFunctions::get_FLAGS_ZF() { return (cpu->EFLAGS & kFlagZF) != 0; }
bool tCPU86ScriptFunctions::get_FLAGS_IF() { return (cpu->EFLAGS & kFlagIF) != 0; }
void tCPU86ScriptFunctions::set_FLAGS_CF(bool value) { SetFlag(kFlagCF, value); }
void tCPU86ScriptFunctions::set_FLAGS_ZF(bool value) { SetFlag(kFlagZF, value); }
void tCPU86ScriptFunctions::set_FLAGS_IF(bool value) { SetFlag(kFlagIF, value); }

// GetCycles is a function pointer that may be unset; the count then reads as 0.
int64_t tCPU86ScriptFunctions::get_Cycles() { return cpu->GetCycles != nullptr ? cpu->GetCycles() : 0; }
int64_t tCPU86ScriptFunctions::get_RealModeCycles() { return x86::CPU86_ModeTime(x86::cmReal); }
int64_t tCPU86ScriptFunctions::get_ProtectedModeCycles() { return x86::CPU86_ModeTime(x86::cmProtected); }
int64_t tCPU86ScriptFunctions::get_V86ModeCycles() { return x86::CPU86_ModeTime(x86::cmV86); }

uint32_t tCPU86ScriptFunctions::get_AddressMask() { return cpu->AddressMask; }

void tCPU86ScriptFunctions::set_AddressMask(uint32_t value) {
    cpu->SetAddressMask(value);
    // Ends the running slice after its current instruction, so that what follows starts in a new
    // slice with the new mask already set.
    x86::CPU86_StopSlice();
}

void tCPU86ScriptFunctions::proc_Reset() { cpu->Reset(); }

// Starts the x86 module and connects it with the emulator's hooks and console. It can be called
// again: the start-up is held by a static object, and the pointers are stored with the same
// values.
void InstallX86Hooks() {
    // The module starts with the first registration and shuts down when the
    // program ends.
    struct tModuleLife {
        tModuleLife() { x86::CPU86_ModuleStartup(); }
        ~tModuleLife() { x86::CPU86_ModuleShutdown(); }
        // Copying is barred because the destructor of a copy would shut the module down a second
        // time.
        tModuleLife(const tModuleLife&) = delete;
        tModuleLife& operator=(const tModuleLife&) = delete;
    };
    // Built when control first passes here and skipped on later calls. It stands before the hooks,
    // so they are connected to a module that has already started.
    static const tModuleLife life;
    CodeCache_SetSizePreset = &SetSizePreset;
    CodeCache_Free = &FreeCache;
    x86::SetConsoleServices(&WriteLine, &Break);
    // The debug option: each translated block's host bytes go to this file.
    if (const char* path = std::getenv("VELMORAN_X86_BLOCK_DUMP"); path != nullptr && *path != 0)
        x86::CPU86_SetBlockDumpPath(path);
}

} // namespace velmoran
