#include "base/FileRead.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace velmoran {

namespace {

std::string SystemError(int code) { return std::error_code(code, std::generic_category()).message(); }

// Why a file of this kind is not read; empty for a regular file.
std::string RefusalOf(const struct stat& info) {
    if (S_ISREG(info.st_mode)) return {};
    if (S_ISDIR(info.st_mode)) return SystemError(EISDIR);
    return "Not a regular file";
}

class tDescriptor {
public:
    explicit tDescriptor(int fd) : fd_(fd) {}
    ~tDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    tDescriptor(const tDescriptor&) = delete;
    tDescriptor& operator=(const tDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error) {
    bytes.clear();
    const auto fail = [&](std::string reason) {
        bytes.clear();
        bytes.shrink_to_fit();
        error = std::move(reason);
        return false;
    };
    // Asked before opening: opening a device may act on it, and opening a
    // pipe would wait for a writer.
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0) return fail(SystemError(errno));
    if (std::string refusal = RefusalOf(info); !refusal.empty()) return fail(std::move(refusal));
    // Should the name have become a pipe meanwhile, O_NONBLOCK keeps the open
    // from waiting; what was opened is asked again.
    const tDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) return fail(SystemError(errno));
    if (::fstat(file.get(), &info) != 0) return fail(SystemError(errno));
    if (std::string refusal = RefusalOf(info); !refusal.empty()) return fail(std::move(refusal));
    if (info.st_size > static_cast<off_t>(kWholeFileLimit)) return fail(SystemError(EFBIG));
    bytes.reserve(static_cast<size_t>(info.st_size));
    // The file may grow while it is read: the bound holds for what is read.
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(SystemError(errno));
        }
        if (bytes.size() + static_cast<size_t>(got) > kWholeFileLimit) return fail(SystemError(EFBIG));
        bytes.append(buffer, static_cast<size_t>(got));
    }
    return true;
}

} // namespace velmoran
