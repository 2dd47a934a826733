/*
 * Gives scripts access to a core's tCPUContext, through the own name "Name" and through registered
 * members. The record is reached by way of Cpu(), which is null while no holder is attached;
 * record reads then answer 0 or an empty string, and assignments are dropped. The node methods
 * handle the NameAlias() index themselves and pass other indexes on to tScriptObject. For a read
 * of "Name", Check prepares the result string and Evaluate fills it, so Check has to come first.
 */
#include "emu/ScriptObjectCPU.h"

#include "script/core/NoxScriptError.h"
#include "script/ops/NoxScriptOp.h"

#include <vector>

namespace velmoran {

bool CPUHasRun(const tCPUContext& cpu) {
    // TotalCycles grows only when a slice ends; GetCycles also sees the
    // running one, so a handler inside the first slice is refused too.
    return cpu.TotalCycles > 0 || (cpu.GetCycles != nullptr && cpu.GetCycles() > 0);
}

// A false return from GetAssignedValue marks a read and ends in null. A variant is swapped for the
// variable it holds before the kinds are compared, so a variant holding a string passes for
// vkString, while one without a held variable raises like a wrong kind.
const tNoxScriptVariable* AssignedValueOfKind(tNoxScriptFunction& node, tNoxScriptState& state,
                                              uint8_t kind) {
    tNoxScriptItem* assigned = nullptr;
    if (!node.GetAssignedValue(state, assigned, vkNone)) return nullptr;
    const auto* value = dynamic_cast<const tNoxScriptVariable*>(assigned);
    if (value != nullptr && value->ValueKind == vkVariant) value = value->HeldVariable();
    if (value == nullptr || value->ValueKind != kind) node.RaiseError(secIncompatibleTypes, &node);
    return value;
}

tNoxScriptItem* EvaluateCPUName(tNoxScriptFunction& node, tNoxScriptState& state, tCPUContext* cpu) {
    if (const auto* value = AssignedValueOfKind(node, state, vkString)) {
        if (cpu != nullptr) cpu->Name.assign(static_cast<const tNoxScriptString*>(value)->ViewText());
        return nullptr;
    }
    auto* result = dynamic_cast<tNoxScriptString*>(node.ResultItem());
    // The string comes from Check. RaiseError must not return here, since result is used right
    // after.
    if (result == nullptr) node.RaiseError(secIncorrectCall, &node);
    result->SetText(cpu != nullptr ? cpu->Name.view() : std::string_view());
    return result;
}

// ---- tScriptObject_CPU ----

tCPUContext* tScriptObject_CPU::Cpu() const {
    const auto* holder = static_cast<const tCPU_Object*>(Native());
    return holder != nullptr ? holder->Context() : nullptr;
}

bool tScriptObject_CPU::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    const bool handled = tScriptObject::Check(state, resultItem, force);
    // A read needs a string to answer; an assignment answers nothing.
    if (AliasIndex == NameAlias() && AssignedValue() == nullptr) {
        SetResultItem(NewOpResultValue(state, tcString, *this));
        resultItem = ResultItem();
    }
    return handled;
}

tNoxScriptItem* tScriptObject_CPU::Evaluate(tNoxScriptState& state) {
    if (AliasIndex == NameAlias()) return EvaluateCPUName(*this, state, Cpu());
    return tScriptObject::Evaluate(state);
}

std::string tScriptObject_CPU::GetName(int32_t index) const {
    if (index == NameAlias()) return NamePrefix + "Name";
    return tScriptObject::GetName(index);
}

void tScriptObject_CPU::GetParamRange(int32_t index, int32_t& min, int32_t& max) const {
    // A negative index stands for the alias this node was resolved to.
    if ((index < 0 ? AliasIndex : index) == NameAlias()) {
        min = max = 0;
        return;
    }
    tScriptObject::GetParamRange(index, min, max);
}

tNoxScriptAccessFlags tScriptObject_CPU::GetAccessFlags(int32_t index) const {
    if ((index < 0 ? AliasIndex : index) == NameAlias()) return {true, false, true};
    return tScriptObject::GetAccessFlags(index);
}

void tScriptObject_CPU::RegisterMembers(tNoxScriptState& state, int32_t reserved) {
    tScriptObject::RegisterMembers(state, reserved);
    // Built once and shared by all instances. set_CoreID and get_HasFPU are virtual, so a
    // subclass's override is reached through these same entries.
    static const std::vector<tScriptMember> members = {
        ScriptSetter<&tScriptObject_CPU::set_Frequency>("Frequency"),
        ScriptGetter<&tScriptObject_CPU::get_Frequency>("Frequency"),
        ScriptSetter<&tScriptObject_CPU::set_CoreID>("CoreID"),
        ScriptGetter<&tScriptObject_CPU::get_CoreID>("CoreID"),
        ScriptGetter<&tScriptObject_CPU::get_Cycles>("Cycles"),
        ScriptGetter<&tScriptObject_CPU::get_HasFPU>("HasFPU"),
    };
    RegisterScriptMembers(state, *this, members);
}

uint32_t tScriptObject_CPU::get_Frequency() {
    const tCPUContext* cpu = Cpu();
    return cpu != nullptr ? cpu->Frequency : 0;
}

void tScriptObject_CPU::set_Frequency(uint32_t value) {
    tCPUContext* cpu = Cpu();
    if (cpu == nullptr) return;
    // Tested before the store, so a refused assignment leaves the old frequency in place.
    if (CPUHasRun(*cpu)) RaiseCallError(*this, secIllegalConstantUsage);
    cpu->Frequency = value;
}

uint32_t tScriptObject_CPU::get_CoreID() {
    const tCPUContext* cpu = Cpu();
    return cpu != nullptr ? static_cast<uint32_t>(cpu->CoreID) : 0;
}

void tScriptObject_CPU::set_CoreID(uint32_t value) {
    tCPUContext* cpu = Cpu();
    if (cpu == nullptr) return;
    // This test comes first, so once the core has run even the otherwise accepted 0 is refused.
    if (CPUHasRun(*cpu)) RaiseCallError(*this, secIllegalConstantUsage);
    if (value != 0) RaiseCallError(*this, secIncorrectParameter);
    cpu->CoreID = 0;
}

int64_t tScriptObject_CPU::get_Cycles() {
    tCPUContext* cpu = Cpu();
    if (cpu == nullptr) return 0;
    // TotalCycles alone lags behind during a slice, so it serves only when the core supplies no
    // GetCycles.
    return cpu->GetCycles != nullptr ? cpu->GetCycles() : cpu->TotalCycles;
}

bool tScriptObject_CPU::get_HasFPU() { return false; }

} // namespace velmoran
