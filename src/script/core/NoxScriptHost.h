// Host binding: wraps a native routine or member function into a function
// node that scripts call by name. The node evaluates the arguments into its
// parameter variables, records itself as the executing call (so that
// RaiseCallError points at the script), then runs the native entry, which
// reads the parameters and writes the node's result item.
#pragma once

#include "script/core/NoxScriptFunction.h"
#include "script/core/NoxScriptVariable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace velmoran {

class tNoxScriptHostFunction;

// How an argument reaches the host.
enum tNoxScriptParamMode : uint8_t {
    pmAuto = 0,      // by value for the value kinds
    pmByRef = 1,     // the argument item itself
    pmByValue = 2,   // converted into the parameter variable
    pmByAddress = 3, // the argument item itself (its storage)
};

// The native entry of a host node: called with the instance (null for plain
// routines), the executing call node and the run-time state. Native call
// thunks fill the same slot with a routine that unpacks the parameters into
// a machine-level call.
using tNoxScriptHostRoutine = void (*)(void* instance, tNoxScriptHostFunction& call, tNoxScriptState& state);

template <typename>
struct tNoxScriptMemberClass;
template <typename T, typename R, typename... A>
struct tNoxScriptMemberClass<R (T::*)(A...)> {
    using type = T;
};

// An entry from a member function void T::Method(tNoxScriptHostFunction&,
// tNoxScriptState&): NoxScriptHostMethod<&tMyChip::ReadPort>().
template <auto Method>
tNoxScriptHostRoutine NoxScriptHostMethod() {
    using T = typename tNoxScriptMemberClass<decltype(Method)>::type;
    return [](void* instance, tNoxScriptHostFunction& call, tNoxScriptState& state) {
        (static_cast<T*>(instance)->*Method)(call, state);
    };
}

// The object a host member is called on. A function node as instance (a
// host object) lends its call slot, so that its RaiseCallError finds the
// script's call.
struct tNoxScriptHostInstance {
    void* Pointer = nullptr;
    tNoxScriptFunction* SlotOwner = nullptr;

    tNoxScriptHostInstance() = default;
    tNoxScriptHostInstance(std::nullptr_t) {}
    template <typename T>
    tNoxScriptHostInstance(T* instance) : Pointer(instance) {
        if constexpr (std::is_base_of_v<tNoxScriptFunction, T>) SlotOwner = instance;
    }
};

struct tNoxScriptHostParam {
    std::unique_ptr<tNoxScriptVariable> Variable; // receives by-value arguments
    std::unique_ptr<tNoxScriptVariable> Default;  // null: the argument is required
    tNoxScriptParamMode Mode = pmAuto;
};

// What every call site of one host member shares with the registered node:
// entry, instance, access and the one set of parameter variables.
struct tNoxScriptHostSignature {
    std::string Name;
    tNoxScriptAccessFlags Access;
    bool IsSetter = false; // the last parameter takes the assigned value
    std::vector<tNoxScriptHostParam> Params;
    tNoxScriptHostRoutine Code = nullptr;
    void* Instance = nullptr;
};

class tNoxScriptHostFunction : public tNoxScriptFunction {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptHostFunction)

    tNoxScriptHostFunction() = default;
    explicit tNoxScriptHostFunction(std::shared_ptr<tNoxScriptHostSignature> signature);

    const tNoxScriptHostSignature& Signature() const { return *signature_; }
    tNoxScriptHostSignature& Signature() { return *signature_; }

    int32_t NameCount() const override;
    std::string GetName(int32_t index) const override;
    // Required parameters up to all index parameters.
    void GetParamRange(int32_t index, int32_t& min, int32_t& max) const override;
    tNoxScriptAccessFlags GetAccessFlags(int32_t index) const override;
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
    // Shares the signature of a host source.
    void CopyFrom(const tNoxScriptItem& source) override;

    // Direct calls: the caller has written the parameter variables; the
    // entry reads them (by-address ones as the passed items too).
    int32_t DirectParamCount() const override { return static_cast<int32_t>(signature_->Params.size()); }
    tNoxScriptVariable* DirectParam(int32_t index) const override;
    tNoxScriptItem* RunDirect(tNoxScriptState& state) override { return RunHost(state); }
    // RunDirect without the virtual call, for callers that know the class.
    tNoxScriptItem* RunHost(tNoxScriptState& state);

    // For the native entry, during a call: parameter I's variable (filled
    // for by-value parameters) and the item passed for it.
    tNoxScriptVariable& Param(int32_t index) const { return *signature_->Params.at(index).Variable; }
    tNoxScriptItem* PassedItem(int32_t index) const { return passed_.at(index); }
    int32_t IndexParamCount() const;

protected:
    void CopyCallData(const tNoxScriptFunction& source) override;

private:
    // Runs the host code on the arguments passed and answers Result.
    tNoxScriptItem* RunCode(tNoxScriptState& state);
    // The call after the check when every argument is given: Evaluate
    // without defaults, setter value or per-call sizing.
    tNoxScriptItem* RunChecked(tNoxScriptState& state);
    // How the checked run passes each argument: a variable argument is not
    // evaluated, and a number of the parameter's stored type is copied as
    // its bytes (from the cell a reference re-reads) into the parameter.
    struct tArgumentPlan {
        tNoxScriptVariable* Variable = nullptr;
        void* const* SourceHolder = nullptr;
        const void* Source = nullptr;
        void* Target = nullptr;
        int32_t Width = 0;
        bool ByValue = false;
    };
    void PlanArguments();

    std::shared_ptr<tNoxScriptHostSignature> signature_ = std::make_shared<tNoxScriptHostSignature>();
    std::vector<tNoxScriptItem*> passed_;
    std::vector<tArgumentPlan> plan_;
};

// A host function or property. With a result template: readable, and with
// Flag also callable as a statement. Without: a procedure, or with Flag a
// setter whose last template is the assigned value. Defaults are
// right-aligned on the (index) parameters; Modes default to pmAuto.
std::unique_ptr<tNoxScriptHostFunction>
MakeHostFunction(tNoxScriptState& state, std::string name, tNoxScriptHostRoutine code,
                 std::vector<std::unique_ptr<tNoxScriptVariable>> templates,
                 std::vector<std::unique_ptr<tNoxScriptVariable>> defaults,
                 std::vector<tNoxScriptParamMode> modes, std::unique_ptr<tNoxScriptVariable> resultTemplate,
                 tNoxScriptHostInstance instance, bool flag, uint8_t visibility);
// A setter-only member: index parameters, then the value passed by address.
std::unique_ptr<tNoxScriptHostFunction>
MakeHostProcedure(tNoxScriptState& state, std::string name, tNoxScriptHostRoutine code,
                  std::vector<std::unique_ptr<tNoxScriptVariable>> templates,
                  std::vector<std::unique_ptr<tNoxScriptVariable>> defaults,
                  std::vector<tNoxScriptParamMode> modes, tNoxScriptHostInstance instance,
                  uint8_t visibility);

} // namespace velmoran
