#include "emu/bindings/ScriptPIC8259.h"

#include "emu/EmuBusMembers.h"
#include "script/core/NoxScriptError.h"

namespace velmoran {

namespace {

// GetIRQ's address is a var parameter, yet the bus, calling the member as a
// handler, writes and reads it in the member's own Dword parameter. So the
// parameter takes the argument by value, the chip works on it in place, and
// a script call copies the new address back into the variable it passed.
void MakeGetIRQTemplates(tNoxScriptState& state, tScriptMemberTemplates& made) {
    made.Params.push_back(script_member::tArg<bool>::Make(state));
    made.Params.push_back(script_member::tArg<uint32_t>::Make(state));
    made.Modes = {pmByValue, pmByValue};
    made.Result = script_member::tArg<int32_t>::Make(state);
}

template <typename Chip>
void InvokeGetIRQ(void* instance, tNoxScriptHostFunction& call, tNoxScriptState& /*state*/) {
    auto& result = static_cast<tNoxScriptNumber&>(*call.ResultItem());
    auto* chip = static_cast<Chip*>(static_cast<tScriptObject*>(instance)->Native());
    if (chip == nullptr) {
        result.SetInt64(-1);
        return;
    }
    const bool ack = script_member::tArg<bool>::Read(call, 0);
    auto& addressParam = static_cast<tNoxScriptNumber&>(call.Param(1));
    auto address = static_cast<uint32_t>(addressParam.GetInt64());
    const int32_t answer = chip->GetIRQ(ack, address);
    result.SetInt64(answer);
    if (answer < 0) return;
    addressParam.SetInt64(address);
    // A direct call from the bus attaches no arguments: it reads the
    // parameter itself.
    if (call.ParamCount() < 2) return;
    auto* passed = dynamic_cast<tNoxScriptVariable*>(call.PassedItem(1));
    if (passed != nullptr && passed != &addressParam && !passed->IsConstant())
        passed->TryAssign(addressParam);
}

template <typename Chip>
tScriptMember GetIRQMember() {
    return {"GetIRQ", tScriptMemberKind::Function, &InvokeGetIRQ<Chip>, &MakeGetIRQTemplates, {}};
}

} // namespace

// ---- tScriptObject_PIC_i8259 ----

tScriptObject_PIC_i8259::tScriptObject_PIC_i8259() { SetNative(std::make_unique<tPIC_i8259>()); }

tScriptObject_PIC_i8259::tScriptObject_PIC_i8259(std::string prefix) : tScriptObject(std::move(prefix)) {
    SetNative(std::make_unique<tPIC_i8259>());
}

void tScriptObject_PIC_i8259::RegisterMembers(tNoxScriptState& state, int32_t reserved) {
    tScriptObject::RegisterMembers(state, reserved);
    static const std::vector<tScriptMember> members = {
        ScriptFunction<&tPIC_i8259::HasIRQ>("HasIRQ"),       ScriptFunction<&tPIC_i8259::HasIRQs>("HasIRQs"),
        ScriptSetter<&tPIC_i8259::SetPort0>("Port0"),        ScriptGetter<&tPIC_i8259::GetPort0>("Port0"),
        ScriptSetter<&tPIC_i8259::SetPort1>("Port1"),        ScriptGetter<&tPIC_i8259::GetPort1>("Port1"),
        ScriptFunction<&tPIC_i8259::SetIRQ>("SetIRQ"),       GetIRQMember<tPIC_i8259>(),
        ScriptFunction<&tPIC_i8259::IRQ0Index>("IRQ0Index"),
    };
    RegisterScriptMembers(state, *this, members);
    // Installed as port handlers, the ports run as port methods. Port 0's
    // read may acknowledge a polled request, so only port 1 is its own peek.
    static const tBusMemberTraits ports[] = {
        BusPortSetter<&tPIC_i8259::SetPort0>(),
        BusPortGetter<&tPIC_i8259::GetPort0>(),
        BusPortSetter<&tPIC_i8259::SetPort1>(),
        BusPortGetter<&tPIC_i8259::GetPort1>(),
    };
    tSystemBus::DescribeMembers(ports);
}

// ---- tScriptObject_PICs_i8259AT ----

tScriptObject_PICs_i8259AT::tScriptObject_PICs_i8259AT() { SetNative(std::make_unique<tPICs_i8259AT>()); }

tScriptObject_PICs_i8259AT::tScriptObject_PICs_i8259AT(std::string prefix)
    : tScriptObject(std::move(prefix)) {
    SetNative(std::make_unique<tPICs_i8259AT>());
}

void tScriptObject_PICs_i8259AT::RegisterMembers(tNoxScriptState& state, int32_t reserved) {
    tScriptObject::RegisterMembers(state, reserved);
    static const std::vector<tScriptMember> members = {
        ScriptProcedure<&tScriptObject_PICs_i8259AT::SetPICs>("SetPICs"),
        ScriptFunction<&tPICs_i8259AT::SetIRQ>("SetIRQ"),
        GetIRQMember<tPICs_i8259AT>(),
    };
    RegisterScriptMembers(state, *this, members);
}

void tScriptObject_PICs_i8259AT::SetPICs(tNoxScriptItem& master, tNoxScriptItem& slave) {
    tPIC_i8259* masterPIC = PICFromScriptItem(master);
    tPIC_i8259* slavePIC = PICFromScriptItem(slave);
    if (masterPIC == nullptr || slavePIC == nullptr) RaiseCallError(*this, secIncorrectParameter);
    Pair()->SetPICs(masterPIC, slavePIC);
}

tPIC_i8259* PICFromScriptItem(tNoxScriptItem& item) {
    tNoxScriptItem* target = &item;
    if (const auto* reference = dynamic_cast<const tNoxScriptItemRef*>(target)) target = reference->Target();
    const auto* object = dynamic_cast<const tScriptObject_PIC_i8259*>(target);
    return object != nullptr ? object->Chip() : nullptr;
}

// ---- modules ----

std::unique_ptr<tScriptObject> NewPIC8259Module() { return std::make_unique<tScriptObject_PIC_i8259>(); }

std::unique_ptr<tScriptObject> NewPICs8259ATModule() {
    return std::make_unique<tScriptObject_PICs_i8259AT>();
}

} // namespace velmoran
