// Native calls: how a routine's parameter variables reach machine code. A
// routine imported from a shared library gets a libffi call interface laid
// out once, when its declaration is checked, from the storage of its
// parameter variables; host members are held to the same argument frame
// rules and get typed invokers generated from their C++ signatures.
#pragma once

#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptHost.h"
#include "script/core/NoxScriptVariable.h"
#include "script/values/NoxScriptNumber.h"

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace velmoran {

class tNoxScriptHostFunction;
class tNoxScriptState;

// How a native routine delivers its result: 0 none; 4, 8, 16, 32 an integer
// of 1, 2, 4, 8 bytes; 20 a single; 28 a double.
enum tNoxScriptResultCode : uint8_t {
    rcNone = 0,
    rcInt8 = 4,
    rcInt16 = 8,
    rcInt32 = 16,
    rcInt64 = 32,
    rcSingle = 20,
    rcDouble = 28,
};

// The argument frame the calling convention of the scripts allows: 4 bytes
// for an address, the width rounded up to 4 for a value.
inline constexpr int32_t kNoxScriptMaxFrameSize = 64;

// The frame slot of one parameter: 0 when the variable has no direct storage.
int32_t NoxScriptFrameSlot(const tNoxScriptVariable& variable, tNoxScriptParamMode mode);
// The result code of a result item; 43 at At for one that cannot be
// delivered (no direct storage, wider than 8 bytes, an extended float).
tNoxScriptResultCode NoxScriptResultCodeOf(const tNoxScriptItem* resultItem, tNoxScriptLocator at);

// A prepared call of an imported routine. Argument values are read straight
// from the parameter variables' storage.
class tNoxScriptNativeSignature {
public:
    struct tParam {
        tNoxScriptVariable* Variable;
        tNoxScriptParamMode Mode;
    };

    // 43 at a parameter variable without direct storage, 10 at the one whose
    // slot makes the frame pass 64 bytes, 43 at At for a result item that
    // cannot be delivered.
    tNoxScriptNativeSignature(const std::vector<tParam>& params, const tNoxScriptItem* resultItem,
                              tNoxScriptLocator at);
    ~tNoxScriptNativeSignature();
    tNoxScriptNativeSignature(const tNoxScriptNativeSignature&) = delete;
    tNoxScriptNativeSignature& operator=(const tNoxScriptNativeSignature&) = delete;

    int32_t FrameSize() const { return frameSize_; }
    tNoxScriptResultCode ResultCode() const { return resultCode_; }
    // Calls Code with the parameters as they stand and stores the result at
    // ResultStore (the call site's result item storage; unused without one).
    // Nothing here throws.
    void Call(void* code, void* resultStore) noexcept;

private:
    struct tImpl;
    std::unique_ptr<tImpl> impl_;
    int32_t frameSize_ = 0;
    tNoxScriptResultCode resultCode_ = rcNone;
};

// The storage address a call site stores a native result at; null without
// a result item.
void* NoxScriptResultStore(const tNoxScriptItem* resultItem);

// ---- shared libraries ----------------------------------------------------------------

// The handle of the library at Path, loading it on first use; null when it
// cannot be loaded (a failure is not remembered). Loaded libraries stay until
// FreeScriptDlls, which runs at program exit.
void* LoadScriptDll(const std::string& path);
void FreeScriptDlls();
// How many libraries the cache holds.
int32_t ScriptDllCount();
// The export's address, or null.
void* FindScriptDllExport(void* handle, const std::string& name);

// ---- host members --------------------------------------------------------------------

// The frame and result rules for a host node at its check: 10 when its
// parameters pass the 64-byte frame, 43 for a result it cannot return.
void CheckHostNativeFrame(const tNoxScriptHostFunction& node);

namespace native_call {

template <typename A>
struct tArg;

// By value: read from the parameter variable.
template <typename T>
requires std::is_arithmetic_v<T>
struct tArg<T> {
    static T Read(tNoxScriptHostFunction& call, int32_t index) {
        const auto& number = static_cast<const tNoxScriptNumber&>(call.Param(index));
        if constexpr (std::is_floating_point_v<T>)
            return static_cast<T>(number.GetFloat());
        else
            return static_cast<T>(number.GetInt64());
    }
};

// By address: the storage of the item passed for the parameter.
template <typename T>
requires std::is_arithmetic_v<T>
struct tArg<T*> {
    static T* Read(tNoxScriptHostFunction& call, int32_t index) {
        const tNoxScriptItem* item = call.PassedItem(index);
        const auto* variable = item != nullptr ? AsVariable(*item) : nullptr;
        void* address = nullptr;
        int32_t width = 0;
        uint8_t typeCode = tcNone;
        if (variable == nullptr || !GetVariableStorage(*variable, address, width, typeCode) ||
            width != static_cast<int32_t>(sizeof(T)))
            RaiseCallError(call, secIllegalParameter);
        return static_cast<T*>(address);
    }
};

template <typename Method>
struct tTraits;
template <typename T, typename R, typename... A>
struct tTraits<R (T::*)(A...)> {
    using Class = T;
    using Result = R;
    using Args = std::tuple<A...>;
};
template <typename T, typename R, typename... A>
struct tTraits<R (T::*)(A...) const> : tTraits<R (T::*)(A...)> {};
template <typename R, typename... A>
struct tTraits<R (*)(A...)> {
    using Class = void;
    using Result = R;
    using Args = std::tuple<A...>;
};

template <typename R>
void StoreResult(tNoxScriptHostFunction& call, R value) {
    auto& number = static_cast<tNoxScriptNumber&>(*call.ResultItem());
    if constexpr (std::is_floating_point_v<R>)
        number.SetFloat(static_cast<long double>(value));
    else
        number.SetInt64(static_cast<int64_t>(value));
}

template <auto Method>
void Invoke(void* instance, tNoxScriptHostFunction& call, tNoxScriptState& /*state*/) {
    using Traits = tTraits<decltype(Method)>;
    using Args = typename Traits::Args;
    using R = typename Traits::Result;
    auto run = [&]<size_t... I>(std::index_sequence<I...>)->R {
        if constexpr (std::is_void_v<typename Traits::Class>)
            return Method(tArg<std::tuple_element_t<I, Args>>::Read(call, static_cast<int32_t>(I))...);
        else
            return (static_cast<typename Traits::Class*>(instance)->*Method)(
                tArg<std::tuple_element_t<I, Args>>::Read(call, static_cast<int32_t>(I))...);
    };
    constexpr auto indices = std::make_index_sequence<std::tuple_size_v<Args>>();
    if constexpr (std::is_void_v<R>)
        run(indices);
    else
        StoreResult<R>(call, run(indices));
}

} // namespace native_call

// An entry for MakeHostFunction from a member function taking numbers by
// value (T) or by address (T*) and answering a number or nothing: the
// instance first, the arguments in parameter order, the result stored into
// the result item. A plain function works the same without an instance.
template <auto Method>
tNoxScriptHostRoutine NoxScriptNativeMethod() {
    return &native_call::Invoke<Method>;
}

} // namespace velmoran
