// For a test of something that must never wait (a pipe where a file
// belongs): while the guard lives, a call that waits after all ends the
// test's process with SIGALRM after Seconds, so that the regression fails
// the test instead of hanging the suite. It measures nothing.
#pragma once

#include <unistd.h>

namespace velmoran::test {

class HangGuard {
public:
    explicit HangGuard(unsigned seconds = 20) { ::alarm(seconds); }
    ~HangGuard() { ::alarm(0); }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;
};

} // namespace velmoran::test
