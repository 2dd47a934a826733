// The native stack guard's limit: on the main thread it is found without
// the C library's walk of /proc/self/maps, and must agree with that walk;
// on other threads it lies inside the thread's own stack.
#include "script/core/NoxScriptStack.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <thread>

using namespace velmoran;

namespace {

struct tStack {
    uintptr_t low = 0;
    uintptr_t size = 0;
};

tStack LibraryStack() {
    tStack stack;
    pthread_attr_t attributes;
    void* low = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        if (pthread_attr_getstack(&attributes, &low, &size) == 0)
            stack = {reinterpret_cast<uintptr_t>(low), size};
        pthread_attr_destroy(&attributes);
    }
    return stack;
}

uintptr_t Here() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

TEST(NoxScriptStack, TheMainThreadsLimitIsTheOneTheLibraryGives) {
    const tStack stack = LibraryStack();
    ASSERT_NE(stack.low, 0u);
    const uintptr_t expected = stack.low + std::min<uintptr_t>(512 * 1024, stack.size / 2);
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t found = stack_detail::FindLimit();
    // The library rounds the size to pages after taking off what lies above
    // the first frame; the two may differ by that rounding, never more.
    EXPECT_LE(found > expected ? found - expected : expected - found, 2 * page);
    EXPECT_LT(found, Here());
    EXPECT_FALSE(NoxScriptStackLow());
}

TEST(NoxScriptStack, AnotherThreadsLimitLiesInItsOwnStack) {
    tStack stack;
    uintptr_t found = 0;
    uintptr_t here = 0;
    std::thread thread([&] {
        stack = LibraryStack();
        found = stack_detail::FindLimit();
        here = Here();
    });
    thread.join();
    ASSERT_NE(stack.low, 0u);
    EXPECT_GT(found, stack.low);
    EXPECT_LT(found, here);
    EXPECT_LE(found, stack.low + 512 * 1024);
}

} // namespace
