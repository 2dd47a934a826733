// How emitted code calls C++: every helper is an extern "C" noexcept function
// reached through a 16-byte veneer in the arena (JMP [RIP+0] and the absolute
// address of its thunk). The thunk keeps RBX, RBP, RSI and RDI, aligns RSP to
// 16, passes the arguments as the C++ convention wants them and returns EAX.
#pragma once

#include <cstdint>

namespace velmoran::x86 {

enum class tHelperKind : uint8_t {
    NoArguments,
    // EAX, EDX, ECX become the first three arguments (the near-branch helper).
    Registers,
    // Slots 8-byte stack slots pushed by the caller, first argument lowest
    // (pushed last); the thunk pops them.
    Stack,
};

constexpr int kMaxStackSlots = 6;

// The veneer's arena address, the one emitted code CALLs; the same target
// and kind give the same veneer. 0 when the arena has no room.
uint32_t HelperVeneer(const void* target, tHelperKind kind, int slots = 0);

template <typename F>
uint32_t HelperVeneer(F* target, tHelperKind kind, int slots = 0) {
    return HelperVeneer(reinterpret_cast<const void*>(target), kind, slots);
}

} // namespace velmoran::x86
