// Traits of script-object members that the system bus may bind natively:
// a chip's port getter or setter runs as a port method, without its script
// node, and a read that changes nothing serves as its own peek. A module
// lists its members once (tSystemBus::DescribeMembers) with these makers.
#pragma once

#include "emu/EmuBus.h"
#include "emu/ScriptObject.h"

#include <type_traits>

namespace velmoran {

namespace bus_member {

template <typename Method>
struct tConst : std::false_type {};
template <typename T, typename R, typename... A>
struct tConst<R (T::*)(A...) const> : std::true_type {};

} // namespace bus_member

// A getter of no parameters answering the port's value. A const method
// changes nothing and so is its own peek.
template <auto Method>
tBusMemberTraits BusPortGetter() {
    using Traits = script_member::tTraits<decltype(Method)>;
    using T = typename Traits::Class;
    static_assert(std::tuple_size_v<typename Traits::Args> == 0, "a port getter takes no parameter");
    static_assert(std::is_unsigned_v<typename Traits::Result>, "a port getter answers an unsigned value");
    tBusMemberTraits traits;
    traits.Code = &script_member::Invoke<Method>;
    traits.SideEffectFree = bus_member::tConst<decltype(Method)>::value;
    traits.BindReader = [](void* object) {
        return tBusPortReader{[](void* self, uint32_t) -> uint32_t {
                                  // As the script member: without its native it reads 0.
                                  T* target = script_member::Target<T>(*static_cast<tScriptObject*>(self));
                                  return target != nullptr ? (target->*Method)() : 0;
                              },
                              object};
    };
    return traits;
}

// A setter taking the port's value.
template <auto Method>
tBusMemberTraits BusPortSetter() {
    using Traits = script_member::tTraits<decltype(Method)>;
    using T = typename Traits::Class;
    using Args = typename Traits::Args;
    static_assert(std::tuple_size_v<Args> == 1, "a port setter takes the value alone");
    using Value = std::tuple_element_t<0, Args>;
    static_assert(std::is_unsigned_v<Value>, "a port setter takes an unsigned value");
    tBusMemberTraits traits;
    traits.Code = &script_member::Invoke<Method>;
    traits.BindWriter = [](void* object) {
        return tBusPortWriter{[](void* self, uint32_t, uint32_t value) {
                                  T* target = script_member::Target<T>(*static_cast<tScriptObject*>(self));
                                  if (target != nullptr) (target->*Method)(static_cast<Value>(value));
                              },
                              object};
    };
    return traits;
}

// Any member whose reads change nothing (a memory buffer's reader): its
// own peek wherever it is installed as a reader.
template <auto Method>
tBusMemberTraits BusSideEffectFree() {
    tBusMemberTraits traits;
    traits.Code = &script_member::Invoke<Method>;
    traits.SideEffectFree = true;
    return traits;
}

} // namespace velmoran
