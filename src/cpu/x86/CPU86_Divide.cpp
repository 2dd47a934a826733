#include "cpu/x86/CPU86_Divide.h"

#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_State.h"

#include <cstdint>
#include <limits>
#include <type_traits>

namespace velmoran::x86 {

namespace {

// The dividend of an N-bit divide, twice N bits wide: AX, DX:AX or EDX:EAX.
template <typename T>
uint64_t Dividend() {
    if constexpr (sizeof(T) == 1) return cpu->EAX & 0xFFFF;
    if constexpr (sizeof(T) == 2) return (cpu->EDX & 0xFFFF) << 16 | (cpu->EAX & 0xFFFF);
    return uint64_t{cpu->EDX} << 32 | cpu->EAX;
}

// Quotient and remainder into their registers; the bits outside them stay.
template <typename T>
void Store(uint64_t quotient, uint64_t remainder) {
    if constexpr (sizeof(T) == 1) {
        cpu->EAX =
            (cpu->EAX & 0xFFFF0000u) | static_cast<uint32_t>((remainder & 0xFF) << 8 | (quotient & 0xFF));
    } else if constexpr (sizeof(T) == 2) {
        cpu->EAX = (cpu->EAX & 0xFFFF0000u) | static_cast<uint32_t>(quotient & 0xFFFF);
        cpu->EDX = (cpu->EDX & 0xFFFF0000u) | static_cast<uint32_t>(remainder & 0xFFFF);
    } else {
        cpu->EAX = static_cast<uint32_t>(quotient);
        cpu->EDX = static_cast<uint32_t>(remainder);
    }
}

template <typename T>
T Divisor() {
    return static_cast<T>(cells->OpTemp[0]);
}

// An exception an earlier routine of the instruction queued: nothing runs.
bool Aborted() { return cells->PendingVector >= 0 && cells->PendingVector < 512; }

template <typename T>
bool Divide() noexcept {
    if (Aborted()) return false;
    const uint64_t divisor = Divisor<T>();
    const uint64_t dividend = Dividend<T>();
    if (divisor == 0 || dividend / divisor > std::numeric_limits<T>::max()) return CPU86_RaiseDE(), false;
    Store<T>(dividend / divisor, dividend % divisor);
    return true;
}

// Signed: the 2N-bit dividend is sign-extended to 64 bits, or, for 32-bit
// operands, divided in 128 bits so that INT64_MIN / -1 cannot trap the host.
template <typename T>
bool DivideSigned() noexcept {
    if (Aborted()) return false;
    using tSigned = std::make_signed_t<T>;
    const __int128 divisor = static_cast<tSigned>(Divisor<T>());
    const uint64_t raw = Dividend<T>();
    const __int128 dividend =
        sizeof(T) == 4 ? static_cast<__int128>(static_cast<int64_t>(raw))
                       : static_cast<__int128>(static_cast<int64_t>(raw << (64 - 16 * sizeof(T))) >>
                                               (64 - 16 * sizeof(T)));
    if (divisor == 0) return CPU86_RaiseDE(), false;
    const __int128 quotient = dividend / divisor, remainder = dividend % divisor;
    if (quotient < std::numeric_limits<tSigned>::min() || quotient > std::numeric_limits<tSigned>::max())
        return CPU86_RaiseDE(), false;
    Store<T>(static_cast<uint64_t>(quotient), static_cast<uint64_t>(remainder));
    return true;
}

} // namespace

bool CPU86_Div8() noexcept { return Divide<uint8_t>(); }
bool CPU86_Div16() noexcept { return Divide<uint16_t>(); }
bool CPU86_Div32() noexcept { return Divide<uint32_t>(); }
bool CPU86_IDiv8() noexcept { return DivideSigned<uint8_t>(); }
bool CPU86_IDiv16() noexcept { return DivideSigned<uint16_t>(); }
bool CPU86_IDiv32() noexcept { return DivideSigned<uint32_t>(); }

} // namespace velmoran::x86
