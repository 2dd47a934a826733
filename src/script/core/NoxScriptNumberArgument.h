// A number argument of a call read where it stands: the check finds the
// number of static type every run of the argument delivers and its
// storage, and the call then reads the value with no virtual accessor.
// Typed host entries and the mathematical functions read their arguments
// this way.
#pragma once

#include "script/core/NoxScriptItem.h"
#include "script/core/NoxScriptVariable.h"
#include "script/values/NoxScriptNumber.h"

#include <cstdint>
#include <tuple>
#include <type_traits>

namespace velmoran {

class tNoxScriptState;

// One argument as the check found it: the node run first when Evaluate,
// then the value read where it stands (Storage: the seven integer storages
// in the operators' order, kDoubleStorage, or kAccessorStorage through
// Number's accessors).
struct tNoxScriptNumberArgument {
    static constexpr int8_t kDoubleStorage = 7;
    static constexpr int8_t kAccessorStorage = -1;

    tNoxScriptItem* Node = nullptr;
    const tNoxScriptNumber* Number = nullptr;
    void* Data = nullptr;
    void* const* Holder = nullptr;
    int8_t Storage = kAccessorStorage;
    bool Evaluate = false;
    bool ByValue = true;

    // Sets Storage and the cells from Number; the argument must stand where
    // it is read from, since Holder may point at its own Data.
    void FindStorage();

    // The value as a by-value parameter of Int64 or Double type receives it
    // (by address: as the entry reads the passed number), or as an extended
    // float, from a storage known when compiled or from the one the check
    // found.
    template <int8_t Stored, typename T>
    T ReadFrom() const;
    template <typename T>
    T Read() const;
};

// What Argument yields, known at check time: a number of static type that
// every run delivers in this same item, with Evaluate telling whether the
// node must run first; null for anything else.
const tNoxScriptNumber* NoxScriptFixedNumberResult(tNoxScriptState& state, tNoxScriptItem& argument,
                                                   bool& evaluate);

// An integer rounds once to the nearest double, as a Double parameter
// stores it; a double truncates toward zero into an Int64; an extended
// float takes every value exactly.
template <int8_t Stored, typename T>
[[gnu::always_inline]] inline T tNoxScriptNumberArgument::ReadFrom() const {
    static_assert(std::is_same_v<T, int64_t> || std::is_same_v<T, double> || std::is_same_v<T, long double>);
    using tIntegers = std::tuple<int8_t, int16_t, int32_t, int64_t, uint8_t, uint16_t, uint32_t>;
    if constexpr (Stored == kAccessorStorage) {
        if constexpr (std::is_same_v<T, long double>)
            return Number->GetFloat();
        else if constexpr (std::is_same_v<T, double>)
            return Number->IsInteger() ? static_cast<double>(Number->GetInt64())
                                       : RoundToFloat<double>(Number->GetFloat());
        else
            return Number->GetInt64();
    } else if constexpr (Stored == kDoubleStorage) {
        if constexpr (std::is_same_v<T, int64_t>)
            return TruncateToInt64(*HeldAddress<double>(Holder));
        else
            return *HeldAddress<double>(Holder);
    } else {
        return static_cast<T>(*HeldAddress<std::tuple_element_t<Stored, tIntegers>>(Holder));
    }
}

template <typename T>
[[gnu::always_inline]] inline T tNoxScriptNumberArgument::Read() const {
    switch (Storage) {
    case 0: return ReadFrom<0, T>();
    case 1: return ReadFrom<1, T>();
    case 2: return ReadFrom<2, T>();
    case 3: return ReadFrom<3, T>();
    case 4: return ReadFrom<4, T>();
    case 5: return ReadFrom<5, T>();
    case 6: return ReadFrom<6, T>();
    case kDoubleStorage: return ReadFrom<kDoubleStorage, T>();
    default: return ReadFrom<kAccessorStorage, T>();
    }
}

} // namespace velmoran
