// Host memory that translated code names by 32-bit address: mappings below
// 2 GB, so a disp32 or imm32 in emitted x86-64 code can reach them. Code is
// kept W^X by a dual mapping: one executable view below 2 GB that runs, one
// writable view anywhere that the emitters and patchers write through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace velmoran::x86 {

// Everything emitted code names lies below this address.
constexpr uintptr_t kLowLimit = 0x7FFF0000;

// The host's mmap; tests replace it to simulate a host that refuses a kind
// of mapping.
using tMapFunction = void* (*)(void* hint, size_t size, int prot, int flags, int fd, off_t offset);
void SetMapFunction(tMapFunction map); // nullptr restores mmap

// A read-write mapping below kLowLimit; nullptr with Why set when the host
// gives none.
void* MapLowData(size_t size, std::string& why);
void UnmapLow(void* base, size_t size);

// Executable memory: Exec runs (below kLowLimit), Write is the same bytes,
// writable. Delta = Write - Exec.
class tCodeRegion {
public:
    tCodeRegion() = default;
    ~tCodeRegion() { Unmap(); }
    tCodeRegion(const tCodeRegion&) = delete;
    tCodeRegion& operator=(const tCodeRegion&) = delete;

    bool Map(size_t size, std::string& why);
    void Unmap();

    uint8_t* Exec() const { return exec_; }
    uint8_t* Write() const { return write_; }
    ptrdiff_t Delta() const { return write_ - exec_; }
    size_t Size() const { return size_; }
    bool Contains(const void* exec) const {
        const auto* p = static_cast<const uint8_t*>(exec);
        return exec_ != nullptr && p >= exec_ && p < exec_ + size_;
    }

private:
    uint8_t* exec_ = nullptr;
    uint8_t* write_ = nullptr;
    size_t size_ = 0;
};

// LAHF and SAHF in 64-bit mode (CPUID 80000001h, ECX bit 0): emitted code
// moves guest flags through AH.
bool HostHasLahfSahf();

} // namespace velmoran::x86
