// A guard for the native stack: script routines, the parsers and the checker
// nest on it, so a script that recurses or nests without end would end the
// process. They ask here first and raise a script error instead.
#pragma once

#include <cstdint>

namespace velmoran {

namespace stack_detail {
// constinit: read without a call to a thread-local initialiser.
extern constinit thread_local uintptr_t limit;
uintptr_t FindLimit();
} // namespace stack_detail

// True when the running thread has less than a safe margin of stack left.
inline bool NoxScriptStackLow() {
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    const uintptr_t limit = stack_detail::limit != 0 ? stack_detail::limit : stack_detail::FindLimit();
    return here < limit;
}

} // namespace velmoran
