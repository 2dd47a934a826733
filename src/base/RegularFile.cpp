#include "base/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace velmoran {

namespace {

// Why a file of this kind is not opened; empty for a regular file.
std::string RefusalOf(const struct stat& info) {
    if (S_ISREG(info.st_mode)) return {};
    if (S_ISDIR(info.st_mode)) return SystemErrorText(EISDIR);
    return "Not a regular file";
}

} // namespace

std::string SystemErrorText(int code) { return std::error_code(code, std::generic_category()).message(); }

tFileDescriptor& tFileDescriptor::operator=(tFileDescriptor&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.Release();
    }
    return *this;
}

void tFileDescriptor::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

tFileDescriptor OpenRegularFile(const std::string& path, int access, std::string& reason) {
    const auto fail = [&reason](std::string why) {
        reason = std::move(why);
        return tFileDescriptor();
    };
    // Asked before opening: opening a device may act on it.
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0) return fail(SystemErrorText(errno));
    if (std::string refusal = RefusalOf(info); !refusal.empty()) return fail(std::move(refusal));
    // Should the name have become a pipe meanwhile, O_NONBLOCK keeps the
    // open from waiting for its other end; what was opened is asked again.
    tFileDescriptor file(::open(path.c_str(), (access & O_ACCMODE) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.IsOpen()) return fail(SystemErrorText(errno));
    if (::fstat(file.Get(), &info) != 0) return fail(SystemErrorText(errno));
    if (std::string refusal = RefusalOf(info); !refusal.empty()) return fail(std::move(refusal));
    // A regular file's reads and writes never wait for long; the flag goes,
    // so that no caller has to treat EAGAIN.
    const int flags = ::fcntl(file.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return fail(SystemErrorText(errno));
    return file;
}

} // namespace velmoran
