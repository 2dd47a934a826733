// A disk that fills up midway through a save, for as long as the object
// lives: no file of this process may grow beyond Bytes, and a write that
// would is cut short there and then fails with "File too large" (the signal
// the system would send is ignored meanwhile).
#pragma once

#include <csignal>
#include <sys/resource.h>

namespace velmoran::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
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
