// Published members of the CPU script sides that are function sets (the Z80
// and the x86): a method of the set becomes a host node the state owns, as a
// reader, a setter (X = v) or a procedure (a statement). A reader stores its
// answer in the call's result; a setter receives the assigned value converted
// into its template, or the item itself when it takes tNoxScriptItem&.
#pragma once

#include "emu/ScriptObject.h"
#include "script/core/NoxScriptFunction.h"
#include "script/core/NoxScriptHost.h"

#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace velmoran::cpu_script {

template <auto Method>
void InvokeOnSet(void* instance, tNoxScriptHostFunction& call, tNoxScriptState& /*state*/) {
    using Traits = script_member::tTraits<decltype(Method)>;
    auto* set = static_cast<typename Traits::Class*>(instance);
    if constexpr (std::tuple_size_v<typename Traits::Args> == 1) {
        using Value = std::tuple_element_t<0, typename Traits::Args>;
        (set->*Method)(script_member::tArg<Value>::Read(call, 0));
    } else if constexpr (std::is_void_v<typename Traits::Result>) {
        (set->*Method)();
    } else {
        script_member::tResult<typename Traits::Result>::Store(*call.ResultItem(), (set->*Method)());
    }
}

template <auto Method, typename Set>
void RegisterSetter(tNoxScriptState& state, Set& set, const std::string& name) {
    using Value = std::tuple_element_t<0, typename script_member::tTraits<decltype(Method)>::Args>;
    using Arg = script_member::tArg<Value>;
    std::vector<std::unique_ptr<tNoxScriptVariable>> params;
    params.push_back(Arg::Make(state));
    std::unique_ptr<tNoxScriptHostFunction> node =
        Arg::kMode == pmByAddress ? MakeHostProcedure(state, name, &InvokeOnSet<Method>, std::move(params),
                                                      {}, {Arg::kMode}, &set, set.Visibility)
                                  : MakeHostFunction(state, name, &InvokeOnSet<Method>, std::move(params), {},
                                                     {Arg::kMode}, nullptr, &set, true, set.Visibility);
    AddSetters(state, std::unique_ptr<tNoxScriptFunction>(std::move(node)));
}

template <auto Method, typename Set>
void RegisterReader(tNoxScriptState& state, Set& set, const std::string& name) {
    using Result = script_member::tResult<typename script_member::tTraits<decltype(Method)>::Result>;
    AddFunctions(state, MakeHostFunction(state, name, &InvokeOnSet<Method>, {}, {}, {}, Result::Make(state),
                                         &set, false, set.Visibility));
}

template <auto Method, typename Set>
void RegisterProcedure(tNoxScriptState& state, Set& set, const std::string& name) {
    AddFunctions(state, MakeHostFunction(state, name, &InvokeOnSet<Method>, {}, {}, {}, nullptr, &set, false,
                                         set.Visibility));
}

// The reader and the setter of one name.
template <auto Getter, auto Setter, typename Set>
void RegisterProperty(tNoxScriptState& state, Set& set, const std::string& name) {
    RegisterSetter<Setter>(state, set, name);
    RegisterReader<Getter>(state, set, name);
}

} // namespace velmoran::cpu_script
