#include "script/core/NoxScriptStack.h"

#include <pthread.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace velmoran {

namespace stack_detail {

constinit thread_local uintptr_t limit = 0;

namespace {

// What an error needs to unwind and report, and the deepest stretch of
// native frames between two checks, with room for sanitizer frames.
constexpr uintptr_t kMargin = 512 * 1024;

uintptr_t LimitOf(uintptr_t low, uintptr_t size) { return low + std::min<uintptr_t>(kMargin, size / 2); }

// The main thread's stack, without the /proc/self/maps that
// pthread_getattr_np reads for it (at every start of a program that runs a
// script): the kernel copies the program's file name to the very top of
// that stack, and the stack may grow down from there by its size limit,
// which is what the library derives too. False when the running thread's
// frame is not on that stack, or the limit is unknown.
bool MainStack(uintptr_t here, uintptr_t& low, uintptr_t& size) {
    const auto* name = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    rlimit stackLimit{};
    const long page = sysconf(_SC_PAGESIZE);
    if (name == nullptr || page <= 0 || getrlimit(RLIMIT_STACK, &stackLimit) != 0 ||
        stackLimit.rlim_cur == RLIM_INFINITY)
        return false;
    const auto mask = static_cast<uintptr_t>(page) - 1;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(name) + std::strlen(name) + 1 + mask) & ~mask;
    const uintptr_t bytes = static_cast<uintptr_t>(stackLimit.rlim_cur) & ~mask;
    if (bytes == 0 || bytes > end || here >= end || here < end - bytes) return false;
    low = end - bytes;
    size = bytes;
    return true;
}

} // namespace

uintptr_t FindLimit() {
    uintptr_t low = 0;
    uintptr_t size = 0;
    if (MainStack(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)), low, size))
        return limit = LimitOf(low, size);
    pthread_attr_t attributes;
    void* start = nullptr;
    size_t bytes = 0;
    uintptr_t found = 1; // unknown stack: never low
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        if (pthread_attr_getstack(&attributes, &start, &bytes) == 0 && start != nullptr)
            found = LimitOf(reinterpret_cast<uintptr_t>(start), bytes);
        pthread_attr_destroy(&attributes);
    }
    limit = found;
    return found;
}

} // namespace stack_detail

} // namespace velmoran
