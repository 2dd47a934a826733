#include "cpu/x86/CPU86_LowMemory.h"

#include <cpuid.h>
#include <sys/mman.h>
#include <unistd.h>

namespace velmoran::x86 {

namespace {

tMapFunction mapFunction = &::mmap;

// Hints tried when MAP_32BIT is refused: 16 MB steps through the range that
// a 64-bit process leaves free below 2 GB.
constexpr uintptr_t kHintFirst = 0x10000000;
constexpr uintptr_t kHintLast = 0x70000000;
constexpr uintptr_t kHintStep = 0x01000000;

bool IsLow(const void* base, size_t size) {
    const auto start = reinterpret_cast<uintptr_t>(base);
    return start + size <= kLowLimit;
}

// A mapping of Size bytes ending below kLowLimit, or MAP_FAILED.
void* MapBelowLimit(size_t size, int prot, int flags, int fd) {
    void* base = mapFunction(nullptr, size, prot, flags | MAP_32BIT, fd, 0);
    if (base != MAP_FAILED) {
        if (IsLow(base, size)) return base;
        munmap(base, size);
    }
    for (uintptr_t hint = kHintFirst; hint + size <= kHintLast; hint += kHintStep) {
        base = mapFunction(reinterpret_cast<void*>(hint), size, prot, flags | MAP_FIXED_NOREPLACE, fd, 0);
        if (base == MAP_FAILED) continue;
        if (base == reinterpret_cast<void*>(hint) && IsLow(base, size)) return base;
        munmap(base, size); // an old kernel took the hint as a hint only
    }
    return MAP_FAILED;
}

size_t PageRounded(size_t size) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}

} // namespace

void SetMapFunction(tMapFunction map) { mapFunction = map != nullptr ? map : &::mmap; }

void* MapLowData(size_t size, std::string& why) {
    void* base = MapBelowLimit(PageRounded(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1);
    if (base != MAP_FAILED) return base;
    why = "x86 core: no memory below 2 GB for the CPU state";
    return nullptr;
}

void UnmapLow(void* base, size_t size) {
    if (base != nullptr) munmap(base, PageRounded(size));
}

namespace {

// A memory file for code. Kernels that restrict executable memory files
// want MFD_EXEC asked for; older kernels do not know the flag.
int CodeFile() {
#ifdef MFD_EXEC
    const int fd = memfd_create("velmoran-x86-code", MFD_CLOEXEC | MFD_EXEC);
    if (fd >= 0) return fd;
#endif
    return memfd_create("velmoran-x86-code", MFD_CLOEXEC);
}

} // namespace

bool tCodeRegion::Map(size_t size, std::string& why) {
    Unmap();
    size = PageRounded(size);
    const int fd = CodeFile();
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        if (fd >= 0) close(fd);
        why = "x86 core: no memory for translated code";
        return false;
    }
    void* exec = MapBelowLimit(size, PROT_READ | PROT_EXEC, MAP_SHARED, fd);
    if (exec == MAP_FAILED) {
        // Tell a host that forbids executable memory from one that is short of
        // low address space: the first needs another policy, not more memory.
        void* probe = mapFunction(nullptr, size, PROT_READ | PROT_EXEC, MAP_SHARED, fd, 0);
        close(fd);
        if (probe == MAP_FAILED) {
            why = "x86 core: the host does not allow executable memory for translated code";
        } else {
            munmap(probe, size);
            why = "x86 core: no memory below 2 GB for translated code";
        }
        return false;
    }
    void* write = mapFunction(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (write == MAP_FAILED) {
        munmap(exec, size);
        why = "x86 core: no memory for translated code";
        return false;
    }
    exec_ = static_cast<uint8_t*>(exec);
    write_ = static_cast<uint8_t*>(write);
    size_ = size;
    return true;
}

void tCodeRegion::Unmap() {
    if (exec_ == nullptr) return;
    munmap(exec_, size_);
    munmap(write_, size_);
    exec_ = write_ = nullptr;
    size_ = 0;
}

bool HostHasLahfSahf() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0x80000000, &eax, &ebx, &ecx, &edx) == 0 || eax < 0x80000001) return false;
    __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx);
    return (ecx & 1) != 0;
}

} // namespace velmoran::x86
