// The low arena: the CPU record, the module cells emitted code names, the
// TLBs and fast caches, all mapped once below 2 GB so that emitted code can
// address them by disp32. Each unit takes its objects from here; what only
// C++ touches stays on the heap.
#pragma once

#include "cpu/x86/CPU86_LowMemory.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

namespace velmoran::x86 {

// Maps the arena and the helper code on first use; false (with Why) when the
// host cannot give them. Once mapped they stay for the program's lifetime.
bool ArenaReady(std::string& why);

// Zeroed, aligned bytes of the arena, for the program's lifetime; nullptr
// when the arena is full or unmapped.
void* ArenaAllocate(size_t size, size_t align);

template <typename T>
T* ArenaNew() {
    void* place = ArenaAllocate(sizeof(T), alignof(T));
    return place != nullptr ? new (place) T() : nullptr;
}

// True for an address emitted code may name by disp32 or imm32.
inline bool IsLowAddress(const void* p) { return reinterpret_cast<uintptr_t>(p) < kLowLimit; }
inline uint32_t LowAddress(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// The arena's executable part for the helper veneers and thunks.
tCodeRegion& HelperCode();

} // namespace velmoran::x86
