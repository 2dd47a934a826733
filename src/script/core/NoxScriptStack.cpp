#include "script/core/NoxScriptStack.h"

#include <pthread.h>

#include <algorithm>

namespace velmoran {

namespace stack_detail {

constinit thread_local uintptr_t limit = 0;

// What an error needs to unwind and report, and the deepest stretch of
// native frames between two checks, with room for sanitizer frames.
constexpr uintptr_t kMargin = 512 * 1024;

uintptr_t FindLimit() {
    pthread_attr_t attributes;
    void* low = nullptr;
    size_t size = 0;
    uintptr_t found = 1; // unknown stack: never low
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        if (pthread_attr_getstack(&attributes, &low, &size) == 0 && low != nullptr)
            found = reinterpret_cast<uintptr_t>(low) + std::min<uintptr_t>(kMargin, size / 2);
        pthread_attr_destroy(&attributes);
    }
    limit = found;
    return found;
}

} // namespace stack_detail

} // namespace velmoran
