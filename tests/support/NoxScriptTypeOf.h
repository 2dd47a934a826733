// The dynamic class of an object reached through a smart pointer or a call,
// for the tests that check which class a factory made. typeid(*pointer) on
// such an expression makes clang warn that the call runs; through a
// reference parameter nothing runs inside typeid.
#pragma once

#include <typeinfo>

namespace velmoran::testing {

template <typename T>
const std::type_info& TypeOf(const T& object) {
    return typeid(object);
}

} // namespace velmoran::testing
