// Host objects: the script-visible wrapper of every native object machine
// scripts use (streams, chips, memory, drives). The wrapper answers the alias
// "Object" and publishes members under its name prefix from a static table
// per class: one line per member, whose invoker is generated from the member
// function, so that a member naming a missing method does not compile.
#pragma once

#include "script/core/NoxScriptFunction.h"
#include "script/core/NoxScriptHost.h"
#include "script/core/NoxScriptState.h"
#include "script/values/NoxScriptBoolean.h"
#include "script/values/NoxScriptString.h"
#include "script/values/NoxScriptTypedNumber.h"

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace velmoran {

class tNoxGDI32Bitmap;

using tScriptNativeRelease = void (*)(void* native);

template <typename T>
tScriptNativeRelease ScriptNativeRelease() {
    return [](void* native) { delete static_cast<T*>(native); };
}

// The deleter of an owned native.
struct tScriptNativeReleaser {
    tScriptNativeRelease release = nullptr;
    void operator()(void* native) const {
        if (release != nullptr) release(native);
    }
};

class tScriptObject : public tNoxScriptFunction {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptObject)

    // Glued in front of every name the object registers ("pc.", "mem.");
    // empty for objects made by a module import.
    std::string NamePrefix;

    tScriptObject() = default;
    explicit tScriptObject(std::string prefix) : NamePrefix(std::move(prefix)) {}
    ~tScriptObject() override;

    // The picture an object shows as a frame (pc.DrawScreen), with its size;
    // false for an object that holds no picture (every one but a bitmap's).
    virtual bool FramePicture(tNoxGDI32Bitmap*& picture, int32_t& width, int32_t& height) const {
        static_cast<void>(picture), static_cast<void>(width), static_cast<void>(height);
        return false;
    }

    void* Native() const { return native_; }
    bool Owned() const { return ownedNative_ != nullptr; }
    // The registered object that owns Native: this node unless the native
    // was shared from another one.
    tScriptObject* Master() const { return master_; }

    // Attaches an owned native (released with this node, as a T) or one the
    // caller keeps alive. The native already held changes nothing.
    template <typename T>
    void SetNative(std::unique_ptr<T> native) {
        if (native == nullptr) return AttachNative(nullptr, nullptr);
        if (static_cast<void*>(native.get()) == native_) return (void)native.release();
        AttachNative(native.release(), ScriptNativeRelease<T>());
    }
    template <typename T>
    void SetBorrowedNative(T* native) {
        AttachNative(native, nullptr);
    }
    // Takes Source's native and master without ownership; a native this
    // node owned as its own master is released first.
    virtual void ShareNativeFrom(const tScriptObject& source);

    // Publishes the class's members in State. Each class calls its parent's
    // registration first, then RegisterScriptMembers with its own table.
    virtual void RegisterMembers(tNoxScriptState& state, int32_t reserved);

    // ---- function node protocol: the one alias "Object" ----

    void Clear() override;
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    // An item reference to the master; 13 for any other alias.
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
    void CopyFrom(const tNoxScriptItem& source) override;
    int32_t NameCount() const override { return 1; }
    std::string GetName(int32_t index) const override;
    void GetParamRange(int32_t index, int32_t& min, int32_t& max) const override;
    tNoxScriptAccessFlags GetAccessFlags(int32_t index) const override;

    // Inside a member: error 32 naming Name, at the script's call.
    [[noreturn]] void RaiseCallFileNotFound(const std::string& name) const;

protected:
    // The one place a native is attached (Native null detaches): a native
    // owned by this node as its own master is released, the node becomes
    // its own master and owns the new one when Release is given. Subclasses
    // extend it with what attaching means to them.
    virtual void AttachNative(void* native, tScriptNativeRelease release);
    // The node's result: an item reference to Target, not owning it.
    tNoxScriptItem* AnswerReference(tNoxScriptItem* target);
    void CopyCallData(const tNoxScriptFunction& source) override;

private:
    void ReleaseOwnedNative();

    void* native_ = nullptr;
    std::unique_ptr<void, tScriptNativeReleaser> ownedNative_;
    tScriptObject* master_ = this;
};

// Hands Object to State as a module would: made public, registered (owned by
// the state) under its alias, then asked to publish its members. Answers it.
tScriptObject* InstallScriptObject(tNoxScriptState& state, std::unique_ptr<tScriptObject> object);

// ---- member tables --------------------------------------------------------------

enum class tScriptMemberKind : uint8_t {
    Getter,    // readable: X or X(i)
    Function,  // readable and usable as a statement
    Procedure, // a statement
    Setter,    // X = v or X(i) = v; the method's last parameter takes v
};

// The parameters and result a member is built from.
struct tScriptMemberTemplates {
    std::vector<std::unique_ptr<tNoxScriptVariable>> Params;
    std::vector<std::unique_ptr<tNoxScriptVariable>> Defaults;
    std::vector<tNoxScriptParamMode> Modes;
    std::unique_ptr<tNoxScriptVariable> Result;
    bool ValueByAddress = false; // a setter whose value reaches the method untouched
};

struct tScriptMember {
    const char* Name;
    tScriptMemberKind Kind;
    // Called with the registered object; null makes the member inert (it
    // reads as an empty value and ignores calls and assignments).
    tNoxScriptHostRoutine Code;
    void (*MakeTemplates)(tNoxScriptState& state, tScriptMemberTemplates& templates);
    // Right-aligned defaults of the (index) parameters; optional<> ones not
    // covered get an empty default.
    std::vector<long double> Defaults;
};

// Builds every member of Table as a host node on Object and registers it in
// State: readable and callable ones as functions, setters as setters.
void RegisterScriptMembers(tNoxScriptState& state, tScriptObject& object,
                           std::span<const tScriptMember> table);

namespace script_member {

// How one C++ parameter type travels: its template, its mode, and how the
// invoker reads it. tNoxScriptItem& receives the argument itself;
// std::optional<T> is optional and empty when the script left it out; a
// leading tNoxScriptState& receives the run-time state.
template <typename A>
struct tArg;

template <typename T>
requires std::is_arithmetic_v<T> &&(!std::is_same_v<T, bool>)struct tArg<T> {
    static constexpr bool kOptional = false;
    static constexpr tNoxScriptParamMode kMode = pmByValue;
    static std::unique_ptr<tNoxScriptVariable> Make(tNoxScriptState&) {
        return std::make_unique<tNoxScriptTypedNumber<T>>();
    }
    static T Read(tNoxScriptHostFunction& call, int32_t index) {
        const auto& number = static_cast<const tNoxScriptNumber&>(call.Param(index));
        if constexpr (std::is_floating_point_v<T>)
            return static_cast<T>(number.GetFloat());
        else
            return static_cast<T>(number.GetInt64());
    }
    static void Store(tNoxScriptItem& result, T value) {
        if constexpr (std::is_floating_point_v<T>)
            static_cast<tNoxScriptNumber&>(result).SetFloat(value);
        else
            static_cast<tNoxScriptNumber&>(result).SetInt64(static_cast<int64_t>(value));
    }
};

template <>
struct tArg<bool> {
    static constexpr bool kOptional = false;
    static constexpr tNoxScriptParamMode kMode = pmByValue;
    static std::unique_ptr<tNoxScriptVariable> Make(tNoxScriptState& state) {
        return state.GetValueClass(vkBoolean, 0, false)(nullptr);
    }
    static bool Read(tNoxScriptHostFunction& call, int32_t index) {
        return static_cast<const tNoxScriptBoolean&>(call.Param(index)).GetValue() != 0;
    }
    static void Store(tNoxScriptItem& result, bool value) {
        static_cast<tNoxScriptBoolean&>(result).SetValue(value ? -1 : 0);
    }
};

template <>
struct tArg<std::string> {
    static constexpr bool kOptional = false;
    static constexpr tNoxScriptParamMode kMode = pmByValue;
    static std::unique_ptr<tNoxScriptVariable> Make(tNoxScriptState& state) {
        return state.GetValueClass(vkString, 0, false)(nullptr);
    }
    static std::string Read(tNoxScriptHostFunction& call, int32_t index) {
        return static_cast<const tNoxScriptString&>(call.Param(index)).GetText();
    }
    static void Store(tNoxScriptItem& result, const std::string& value) {
        static_cast<tNoxScriptString&>(result).SetText(value);
    }
};
template <>
struct tArg<const std::string&> : tArg<std::string> {};

template <>
struct tArg<tNoxScriptItem&> {
    static constexpr bool kOptional = false;
    static constexpr tNoxScriptParamMode kMode = pmByAddress;
    static std::unique_ptr<tNoxScriptVariable> Make(tNoxScriptState& state) {
        return state.GetValueClass(vkVariant, 0, false)(nullptr);
    }
    static tNoxScriptItem& Read(tNoxScriptHostFunction& call, int32_t index) {
        return *call.PassedItem(index);
    }
};

template <typename T>
struct tArg<std::optional<T>> {
    static constexpr bool kOptional = true;
    static constexpr tNoxScriptParamMode kMode = tArg<T>::kMode;
    static std::unique_ptr<tNoxScriptVariable> Make(tNoxScriptState& state) { return tArg<T>::Make(state); }
    static std::optional<T> Read(tNoxScriptHostFunction& call, int32_t index) {
        if (index >= call.ParamCount()) return std::nullopt;
        return tArg<T>::Read(call, index);
    }
};

template <typename R>
struct tResult : tArg<std::remove_cvref_t<R>> {};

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

// The script-visible parameters: the method's, without a leading state.
template <typename Tuple>
struct tScriptArgs;
template <typename... A>
struct tScriptArgs<std::tuple<A...>> {
    using Type = std::tuple<A...>;
    static constexpr bool kWantsState = false;
};
template <typename... A>
struct tScriptArgs<std::tuple<tNoxScriptState&, A...>> {
    using Type = std::tuple<A...>;
    static constexpr bool kWantsState = true;
};

// The object a member of class T acts on: the script object itself, or the
// native it holds now (attached as a T).
template <typename T>
T* Target(tScriptObject& object) {
    if constexpr (std::is_base_of_v<tScriptObject, T>)
        return static_cast<T*>(&object);
    else
        return static_cast<T*>(object.Native());
}

template <auto Method>
void Invoke(void* instance, tNoxScriptHostFunction& call, tNoxScriptState& state) {
    using Traits = tTraits<decltype(Method)>;
    using Args = tScriptArgs<typename Traits::Args>;
    using R = typename Traits::Result;
    auto* target = Target<typename Traits::Class>(*static_cast<tScriptObject*>(instance));
    if (target == nullptr) {
        // Without its native the member is inert, as a missing one is.
        if (auto* result = dynamic_cast<tNoxScriptVariable*>(call.ResultItem())) result->ClearValue();
        return;
    }
    auto run = [&]<size_t... I>(std::index_sequence<I...>)->decltype(auto) {
        if constexpr (Args::kWantsState)
            return (target->*Method)(state,
                                     tArg<std::tuple_element_t<I, typename Args::Type>>::Read(call, I)...);
        else
            return (target->*Method)(tArg<std::tuple_element_t<I, typename Args::Type>>::Read(call, I)...);
    };
    constexpr auto indices = std::make_index_sequence<std::tuple_size_v<typename Args::Type>>();
    if constexpr (std::is_void_v<R>)
        run(indices);
    else
        tResult<R>::Store(*call.ResultItem(), run(indices));
}

template <auto Method, tScriptMemberKind Kind>
void MakeTemplates(tNoxScriptState& state, tScriptMemberTemplates& made) {
    using Traits = tTraits<decltype(Method)>;
    using Args = typename tScriptArgs<typename Traits::Args>::Type;
    using R = typename Traits::Result;
    [&]<size_t... I>(std::index_sequence<I...>) {
        (made.Params.push_back(tArg<std::tuple_element_t<I, Args>>::Make(state)), ...);
        (made.Modes.push_back(tArg<std::tuple_element_t<I, Args>>::kMode), ...);
    }
    (std::make_index_sequence<std::tuple_size_v<Args>>());
    if constexpr (!std::is_void_v<R>) made.Result = tResult<R>::Make(state);
    if constexpr (Kind == tScriptMemberKind::Setter) {
        constexpr size_t count = std::tuple_size_v<Args>;
        static_assert(count > 0, "a setter's method takes the assigned value last");
        made.ValueByAddress = tArg<std::tuple_element_t<count - 1, Args>>::kMode == pmByAddress;
    }
}

// How many trailing (index) parameters are optional<>.
template <auto Method, tScriptMemberKind Kind>
constexpr size_t TrailingOptionalCount() {
    using Args = typename tScriptArgs<typename tTraits<decltype(Method)>::Args>::Type;
    constexpr size_t count = std::tuple_size_v<Args> - (Kind == tScriptMemberKind::Setter ? 1 : 0);
    size_t optional = 0;
    [&]<size_t... I>(std::index_sequence<I...>) {
        ((optional = tArg<std::tuple_element_t<I, Args>>::kOptional ? optional + 1 : 0), ...);
    }
    (std::make_index_sequence<count>());
    return optional;
}

template <auto Method, tScriptMemberKind Kind>
tScriptMember Make(const char* name, std::vector<long double> defaults) {
    using R = typename tTraits<decltype(Method)>::Result;
    if constexpr (Kind == tScriptMemberKind::Getter || Kind == tScriptMemberKind::Function)
        static_assert(!std::is_void_v<R>, "a readable member's method returns its value");
    else
        static_assert(std::is_void_v<R>, "procedures and setters return nothing");
    // Optional parameters not covered by a default get an empty one.
    constexpr size_t optional = TrailingOptionalCount<Method, Kind>();
    if (defaults.size() < optional) defaults.insert(defaults.begin(), optional - defaults.size(), 0.0L);
    return {name, Kind, &Invoke<Method>, &MakeTemplates<Method, Kind>, std::move(defaults)};
}

} // namespace script_member

// One line per member of a class's table:
//   ScriptGetter<&tScriptStream::GetSize>("Size"),
//   ScriptSetter<&tScriptStream::SetSize>("Size"),
template <auto Method>
tScriptMember ScriptGetter(const char* name, std::vector<long double> defaults = {}) {
    return script_member::Make<Method, tScriptMemberKind::Getter>(name, std::move(defaults));
}
template <auto Method>
tScriptMember ScriptFunction(const char* name, std::vector<long double> defaults = {}) {
    return script_member::Make<Method, tScriptMemberKind::Function>(name, std::move(defaults));
}
template <auto Method>
tScriptMember ScriptProcedure(const char* name, std::vector<long double> defaults = {}) {
    return script_member::Make<Method, tScriptMemberKind::Procedure>(name, std::move(defaults));
}
template <auto Method>
tScriptMember ScriptSetter(const char* name, std::vector<long double> defaults = {}) {
    return script_member::Make<Method, tScriptMemberKind::Setter>(name, std::move(defaults));
}
// A member published without any method behind it: it reads as an empty
// value and ignores calls and assignments.
tScriptMember ScriptInertMember(const char* name, tScriptMemberKind kind);

} // namespace velmoran
