// Host binding: wraps a native routine or member function into a function
// node that scripts call by name. The node evaluates the arguments into its
// parameter variables, records itself as the executing call (so that
// RaiseCallError points at the script), then runs the native entry, which
// reads the parameters and writes the node's result item.
#pragma once

#include "script/core/NoxScriptFunction.h"
#include "script/core/NoxScriptNumberArgument.h"
#include "script/core/NoxScriptVariable.h"
#include "script/values/NoxScriptNumber.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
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

// What a host entry over plain numbers (NoxScriptNumberHost) tells the node:
// the routine call sites run when every argument is a number of fixed type,
// and whether each parameter and the result are doubles (else int64_t).
struct tNoxScriptNumberEntry {
    tNoxScriptEvalRoutine Typed = nullptr;
    // When no argument runs: the routine for the arguments' storages.
    tNoxScriptEvalRoutine (*TypedInPlace)(const tNoxScriptNumberArgument* arguments) = nullptr;
    const bool* FloatParams = nullptr;
    int32_t ParamCount = 0;
    bool FloatResult = false;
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
    // Set for entries over plain numbers (NoxScriptNumberHost).
    const tNoxScriptNumberEntry* Numbers = nullptr;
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

    // For the typed routine of a number entry: the arguments as the check
    // planned them, and the result written as the generic entry writes it.
    const tNoxScriptNumberArgument* NumberArguments() const { return numberArguments_.data(); }
    bool HasPlannedArguments() const { return arguments_.size() == plannedCount_; }
    // Whether the check installed the typed routine.
    bool HasTypedRoutine() const { return typed_; }
    void StoreResult(int64_t value) const {
        if (resultData_ != nullptr)
            *static_cast<int64_t*>(resultData_) = value;
        else
            static_cast<tNoxScriptNumber*>(ResultItem())->SetInt64(value);
    }
    void StoreResult(double value) const {
        if (resultData_ != nullptr)
            *static_cast<double*>(resultData_) = value;
        else
            static_cast<tNoxScriptNumber*>(ResultItem())->SetFloat(value);
    }
    // While it lives, this node is the executing call (RaiseCallError
    // points here); the previous one comes back however the call ends.
    class tCallScope {
    public:
        explicit tCallScope(tNoxScriptHostFunction& call) : slot_(call.CallSlotRef), previous_(*slot_) {
            *slot_ = &call;
        }
        ~tCallScope() { *slot_ = previous_; }
        tCallScope(const tCallScope&) = delete;
        tCallScope& operator=(const tCallScope&) = delete;

    private:
        tNoxScriptFunction** slot_;
        tNoxScriptFunction* previous_;
    };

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
    // The typed plan of a number entry; false when an argument or the
    // result does not allow it.
    bool PlanNumberArguments(tNoxScriptState& state);

    std::shared_ptr<tNoxScriptHostSignature> signature_ = std::make_shared<tNoxScriptHostSignature>();
    std::vector<tNoxScriptItem*> passed_;
    std::vector<tArgumentPlan> plan_;
    std::vector<tNoxScriptNumberArgument> numberArguments_;
    void* resultData_ = nullptr;
    size_t plannedCount_ = 0;
    bool typed_ = false;
};

// Parameter Index of a number entry's call as T: by value the parameter
// variable, by address the passed number (or the number a variant holds; 16
// at the call for anything else), a double read as a Double parameter would
// receive it.
template <typename T>
T NoxScriptHostParamValue(const tNoxScriptHostFunction& call, int32_t index);
template <>
int64_t NoxScriptHostParamValue<int64_t>(const tNoxScriptHostFunction& call, int32_t index);
template <>
double NoxScriptHostParamValue<double>(const tNoxScriptHostFunction& call, int32_t index);

// A host entry over plain numbers, written once as
//   R Function(const tNoxScriptHostFunction& call, A... arguments)
// with R and every A int64_t or double. Run is its generic entry: it reads
// the parameters as every host entry does (by value from the parameter
// variables, by address from the passed numbers). Entry adds the typed
// routine that a call site whose arguments are numbers of fixed type runs
// instead: script loops call such builtins on every pass, and the typed
// routine reads each argument straight from its storage and writes the
// result's storage, without parameter variables or virtual accessors.
template <auto Function>
struct tNoxScriptNumberHost;

template <typename R, typename... A, R (*Function)(const tNoxScriptHostFunction&, A...)>
struct tNoxScriptNumberHost<Function> {
    static_assert(std::is_same_v<R, int64_t> || std::is_same_v<R, double>);
    static_assert(((std::is_same_v<A, int64_t> || std::is_same_v<A, double>)&&...));

    static void Run(void* /*instance*/, tNoxScriptHostFunction& call, tNoxScriptState& /*state*/) {
        Finish(call, std::apply([&call](A... arguments) { return Function(call, arguments...); },
                                ReadParams(call, std::index_sequence_for<A...>())));
    }

    static const tNoxScriptNumberEntry* Entry() {
        static constexpr bool kFloats[sizeof...(A) + 1] = {std::is_same_v<A, double>..., false};
        static constexpr tNoxScriptNumberEntry kEntry{&RunTyped<true>, &InPlaceFor, kFloats,
                                                      static_cast<int32_t>(sizeof...(A)),
                                                      std::is_same_v<R, double>};
        return &kEntry;
    }

private:
    template <size_t... I>
    static std::tuple<A...> ReadParams(const tNoxScriptHostFunction& call, std::index_sequence<I...>) {
        // Braces read the parameters in order: the first bad one raises.
        return std::tuple<A...>{NoxScriptHostParamValue<A>(call, static_cast<int32_t>(I))...};
    }

    static void Finish(tNoxScriptHostFunction& call, R value) {
        auto& result = *static_cast<tNoxScriptNumber*>(call.ResultItem());
        if constexpr (std::is_same_v<R, double>)
            result.SetFloat(value);
        else
            result.SetInt64(value);
    }

    template <size_t... I>
    static std::tuple<A...> ReadArguments([[maybe_unused]] const tNoxScriptNumberArgument* arguments,
                                          [[maybe_unused]] tNoxScriptState& state,
                                          std::index_sequence<I...>) {
        // In order, as the generic call passes them: each argument runs, a
        // by-value one is copied at once, a by-address one is read when all
        // have run (a later argument may overwrite what an earlier gave).
        std::tuple<A...> values{};
        (
            [&] {
                const tNoxScriptNumberArgument& argument = arguments[I];
                if (argument.Evaluate) argument.Node->Eval(state);
                if (argument.ByValue) std::get<I>(values) = argument.template Read<A>();
            }(),
            ...);
        (
            [&] {
                if (!arguments[I].ByValue) std::get<I>(values) = arguments[I].template Read<A>();
            }(),
            ...);
        return values;
    }

    // Read in place: no argument runs, so the order of reading is free.
    template <size_t... I>
    static R CallInPlace(tNoxScriptHostFunction& call, std::index_sequence<I...>) {
        [[maybe_unused]] const tNoxScriptNumberArgument* arguments = call.NumberArguments();
        const tNoxScriptHostFunction::tCallScope scope(call);
        return Function(call, arguments[I].template Read<A>()...);
    }

    // Up to two arguments read in place get a routine per combination of
    // their storages (nine each: the accessors, seven integers, double),
    // each read compiled for its storage; Kinds holds them as base-9 digits,
    // the first argument's lowest.
    static constexpr size_t kStoredArguments = 2;
    static constexpr size_t kStorageKinds = 9;

    template <size_t Kinds, size_t Index>
    static constexpr int8_t StorageOf() {
        size_t kinds = Kinds;
        for (size_t i = 0; i < Index; ++i) kinds /= kStorageKinds;
        return static_cast<int8_t>(static_cast<int>(kinds % kStorageKinds) - 1);
    }

    template <size_t Kinds>
    static tNoxScriptItem* RunStored(void* data, tNoxScriptState& state) {
        auto& call = *static_cast<tNoxScriptHostFunction*>(data);
        // Arguments added after the check take the general path.
        if (!call.HasPlannedArguments()) return call.Evaluate(state);
        [[maybe_unused]] const tNoxScriptNumberArgument* arguments = call.NumberArguments();
        const tNoxScriptHostFunction::tCallScope scope(call);
        call.StoreResult([&]<size_t... I>(std::index_sequence<I...>) {
            return Function(call, arguments[I].template ReadFrom<StorageOf<Kinds, I>(), A>()...);
        }(std::index_sequence_for<A...>()));
        return call.ResultItem();
    }

    static tNoxScriptEvalRoutine InPlaceFor(const tNoxScriptNumberArgument* arguments) {
        if constexpr (sizeof...(A) > kStoredArguments) {
            return &RunTyped<false>;
        } else {
            constexpr size_t count = sizeof...(A) == 0 ? 1 : (sizeof...(A) == 1 ? 9 : 81);
            static constexpr auto table = []<size_t... K>(std::index_sequence<K...>) {
                return std::array<tNoxScriptEvalRoutine, sizeof...(K)>{&RunStored<K>...};
            }
            (std::make_index_sequence<count>());
            size_t kinds = 0;
            size_t scale = 1;
            for (size_t i = 0; i < sizeof...(A); ++i) {
                kinds += static_cast<size_t>(arguments[i].Storage + 1) * scale;
                scale *= kStorageKinds;
            }
            return table[kinds];
        }
    }

    template <bool Evaluates>
    static tNoxScriptItem* RunTyped(void* data, tNoxScriptState& state) {
        auto& call = *static_cast<tNoxScriptHostFunction*>(data);
        // Arguments added after the check take the general path.
        if (!call.HasPlannedArguments()) return call.Evaluate(state);
        if constexpr (Evaluates) {
            const std::tuple<A...> values =
                ReadArguments(call.NumberArguments(), state, std::index_sequence_for<A...>());
            const tNoxScriptHostFunction::tCallScope scope(call);
            call.StoreResult(std::apply([&call](A... a) { return Function(call, a...); }, values));
        } else {
            call.StoreResult(CallInPlace(call, std::index_sequence_for<A...>()));
        }
        return call.ResultItem();
    }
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
