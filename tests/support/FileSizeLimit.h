// A disk that fills up midway through a save, for as long as the object
// lives: no file of this process may grow beyond Bytes, and a write that
// would is cut short there. What the system then does is Signal's choice:
// with Default, as a shell leaves it, SIGXFSZ ends the process (so such a
// limit belongs in a child process: a save that meets the signal fails the
// test by the child's end); with IgnoredAsTheProgramDoes, as both programs
// set it at start-up, the write fails with "File too large".
#pragma once

#include <csignal>
#include <sys/resource.h>

namespace velmoran::test {

enum class FileSizeSignal { Default, IgnoredAsTheProgramDoes };

class FileSizeLimit {
public:
    FileSizeLimit(rlim_t bytes, FileSizeSignal signal) {
        previousHandler_ =
            std::signal(SIGXFSZ, signal == FileSizeSignal::IgnoredAsTheProgramDoes ? SIG_IGN : SIG_DFL);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        const rlimit limit = {bytes, previous_.rlim_max};
        set_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool Set() const { return set_; }

private:
    rlimit previous_ = {};
    void (*previousHandler_)(int) = nullptr;
    bool set_ = false;
};

} // namespace velmoran::test
