/*
 * Connects scripts to the Z80 core's single global record, so every set made here reads and writes
 * the same registers. AddZ80ScriptSide hands a new set to the state and then registers its host
 * members. Name and PC take another path: Check prepares a result item of the right type for the
 * alias in use, and Evaluate later fills that item or, for an assignment, moves the core's PC. A
 * read of PC through Evaluate therefore needs Check to have run first.
 */
#include "emu/bindings/CPU_Z80_Script.h"

#include "cpu/z80/CPU_Z80.h"
#include "emu/ScriptObject.h"
#include "emu/ScriptObjectCPU.h"
#include "emu/bindings/CPU_ScriptSetMembers.h"
#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptHost.h"
#include "script/ops/NoxScriptOp.h"

namespace velmoran {

namespace {

using cpu_script::RegisterReader;
using cpu_script::RegisterSetter;
using z80::cpu;

// AliasIndex is compared with these values, so they must follow the order of the table in Aliases:
// entry 0 is Name, entry 1 is PC.
enum : int32_t { kAliasName = 0, kAliasPC = 1 };

} // namespace

const std::vector<tNoxScriptFunctionAlias>& tCPUZ80ScriptFunctions::Aliases() const {
    static const std::vector<tNoxScriptFunctionAlias> aliases = {
        {"Name", 0, 0, {true, false, true}},
        {"PC", 0, 0, {true, false, true}},
    };
    return aliases;
}

bool tCPUZ80ScriptFunctions::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    Checked = false;
    const bool handled = tNoxScriptFunctionSet::Check(state, resultItem, force);
    // An assignment produces no value, so no result item is made and resultItem stays as the base
    // Check left it.
    if (AssignedValue() != nullptr) return handled;
    if (AliasIndex == kAliasName) {
        SetResultItem(NewOpResultValue(state, tcString, *this));
    } else if (AliasIndex == kAliasPC) {
        // A register is an integer: arithmetic on it must not turn float.
        std::unique_ptr<tNoxScriptVariable> pc = NewOpResultValue(state, tcMegaNumber, *this);
        pc->SetStaticType(true);
        SetResultItem(std::move(pc));
    }
    resultItem = ResultItem();
    return handled;
}

tNoxScriptItem* tCPUZ80ScriptFunctions::Evaluate(tNoxScriptState& state) {
    if (AliasIndex == kAliasName) return EvaluateCPUName(*this, state, &cpu);
    if (AliasIndex != kAliasPC) RaiseError(secIncorrectCall, this);
    if (const auto* value = AssignedValueOfKind(*this, state, vkNumber)) {
        // A running slice ends after its current instruction, so the new PC
        // is where the next slice starts.
        if (cpu.StopSlice != nullptr) cpu.StopSlice();
        // Only the low 16 bits reach the core: assigning 65538 (0x10002) sets PC to 2.
        Z80_SetPC(static_cast<uint16_t>(static_cast<const tNoxScriptNumber*>(value)->GetInt64()));
        return nullptr;
    }
    auto* result = dynamic_cast<tNoxScriptNumber*>(ResultItem());
    if (result == nullptr) RaiseError(secIncorrectCall, this);
    result->SetInt64(cpu.PC);
    return result;
}

void tCPUZ80ScriptFunctions::RegisterMembers(tNoxScriptState& state, std::string prefix,
                                             int32_t /*reserved*/) {
    prefix = std::string(NoxScriptTrimName(prefix));
    if (!prefix.empty()) prefix += '.';
    RegisterSetter<&tCPUZ80ScriptFunctions::set_Frequency>(state, *this, prefix + "Frequency");
    RegisterReader<&tCPUZ80ScriptFunctions::get_Frequency>(state, *this, prefix + "Frequency");
    RegisterSetter<&tCPUZ80ScriptFunctions::set_HasFPU>(state, *this, prefix + "HasFPU");
    RegisterReader<&tCPUZ80ScriptFunctions::get_HasFPU>(state, *this, prefix + "HasFPU");
    RegisterSetter<&tCPUZ80ScriptFunctions::set_IRM>(state, *this, prefix + "IRM");
    RegisterReader<&tCPUZ80ScriptFunctions::get_IRM>(state, *this, prefix + "IRM");
}

uint32_t tCPUZ80ScriptFunctions::get_Frequency() { return cpu.Frequency; }

void tCPUZ80ScriptFunctions::set_Frequency(uint32_t value) {
    // Tested before the store, so a refused assignment leaves the old frequency in place.
    if (CPUHasRun(cpu)) RaiseCallError(*this, secIllegalConstantUsage);
    cpu.Frequency = value;
}

bool tCPUZ80ScriptFunctions::get_HasFPU() { return false; }

// Drops the value, so a script may assign HasFPU without an error and still reads false
// afterwards.
void tCPUZ80ScriptFunctions::set_HasFPU(tNoxScriptItem& /*value*/) {}

uint8_t tCPUZ80ScriptFunctions::get_IRM() { return cpu.IM; }

void tCPUZ80ScriptFunctions::set_IRM(tNoxScriptItem& value) {
    const auto* number = dynamic_cast<const tNoxScriptNumber*>(&value);
    // For a variant the number is taken from the variable it holds; one that holds no number gives
    // null and ends in the type error below.
    if (const auto* variable = dynamic_cast<const tNoxScriptVariable*>(&value);
        variable != nullptr && variable->ValueKind == vkVariant)
        number = dynamic_cast<const tNoxScriptNumber*>(variable->HeldVariable());
    if (number == nullptr) RaiseCallError(*this, secIncompatibleTypes);
    const int64_t mode = number->GetInt64();
    if (mode < 0 || mode > 2) RaiseCallError(*this, secIllegalConstantUsage);
    cpu.IM = static_cast<uint8_t>(mode);
}

tCPUZ80ScriptFunctions* AddZ80ScriptSide(tNoxScriptState& state) {
    auto set = std::make_unique<tCPUZ80ScriptFunctions>();
    set->Visibility = vaPublic;
    // Taken before the move, because set is empty once the state owns the object; the returned
    // pointer does not own it.
    tCPUZ80ScriptFunctions* kept = set.get();
    AddFunctions(state, std::unique_ptr<tNoxScriptFunction>(std::move(set)));
    kept->RegisterMembers(state, {}, 0);
    return kept;
}

} // namespace velmoran
