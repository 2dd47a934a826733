#include "base/FileReplace.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace velmoran {

namespace {

std::string SystemError(int code) { return std::error_code(code, std::generic_category()).message(); }

// Writes all of Bytes to the descriptor; false with errno set on failure.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// A name beside Target that no other save of this process uses at the time.
std::string TemporaryPath(const std::string& target) {
    static unsigned counter = 0;
    return target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

// A device or a pipe has no content to keep and cannot be renamed over: it
// is written to as it is. O_NONBLOCK keeps the open from waiting for a
// reader of a pipe and a write from waiting for room in it.
bool WriteToDevice(const std::string& path, std::string_view bytes, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = SystemError(errno);
        return false;
    }
    bool written = WriteAll(fd, bytes);
    int failure = written ? 0 : errno;
    if (::close(fd) != 0 && written) {
        written = false;
        failure = errno;
    }
    if (!written) error = SystemError(failure);
    return written;
}

// The reasons a folder gives for taking no new entry: no right to add one,
// or no room for one. The file already there may still be writable.
bool TakesNoNewEntry(int failure) {
    return failure == EACCES || failure == EPERM || failure == EROFS || failure == ENOSPC ||
           failure == EDQUOT;
}

// Rewrites the file where it is. The new length is reserved before a byte
// of the old content is overwritten, so that a full disk or a file size
// limit refuses the save there and then, with the old file as it was (what
// the reservation added is given back); past the reservation only a failing
// disk could stop the write. The file keeps its permissions and owner.
bool RewriteInPlace(const std::string& target, std::string_view bytes, std::string& error) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = SystemError(errno);
        return false;
    }
    int failure = 0;
    struct stat old = {};
    if (::fstat(fd, &old) != 0) {
        failure = errno;
    } else {
        const off_t length = static_cast<off_t>(bytes.size());
        while (length > 0 && (failure = ::posix_fallocate(fd, 0, length)) == EINTR) {
        }
        if (failure == 0 && !WriteAll(fd, bytes)) failure = errno;
        bool trimmed = false;
        if (failure == 0) {
            trimmed = ::ftruncate(fd, length) == 0;
            if (!trimmed) failure = errno;
        }
        if (failure == 0 && ::fsync(fd) != 0) failure = errno;
        // Until the new length is set, nothing but the reserved tail (or,
        // after a disk error, a part of the new text over the old) has
        // changed: the old length comes back.
        if (failure != 0 && !trimmed) {
            [[maybe_unused]] const int restored = ::ftruncate(fd, old.st_size);
        }
    }
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0) return true;
    error = SystemError(failure);
    return false;
}

} // namespace

bool ReplaceFile(const std::string& path, std::string_view bytes, std::string& error) {
    std::error_code ignored;
    // A link stays a link: the file it names is replaced.
    std::string target = path;
    if (std::filesystem::is_symlink(path, ignored)) {
        const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ignored);
        if (!resolved.empty()) target = resolved.string();
    }
    struct stat old = {};
    const bool existed = ::stat(target.c_str(), &old) == 0;
    if (existed && S_ISDIR(old.st_mode)) {
        error = SystemError(EISDIR);
        return false;
    }
    // A file the user may not write is not replaced behind its back.
    if (existed && ::access(target.c_str(), W_OK) != 0) {
        error = SystemError(errno);
        return false;
    }
    if (existed && !S_ISREG(old.st_mode)) return WriteToDevice(target, bytes, error);
    const std::string temporary = TemporaryPath(target);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int failure = errno;
        if (existed && TakesNoNewEntry(failure)) return RewriteInPlace(target, bytes, error);
        error = SystemError(failure);
        return false;
    }
    // A full disk may show only when the data goes out: fsync reports it.
    bool saved =
        WriteAll(fd, bytes) && (!existed || ::fchmod(fd, old.st_mode & 07777) == 0) && ::fsync(fd) == 0;
    int failure = saved ? 0 : errno;
    if (::close(fd) != 0 && saved) {
        saved = false;
        failure = errno;
    }
    bool renamed = false;
    if (saved) {
        renamed = ::rename(temporary.c_str(), target.c_str()) == 0;
        if (!renamed) failure = errno;
    }
    if (renamed) return true;
    ::unlink(temporary.c_str());
    // A sticky folder, say, lets a user write another user's file but not
    // put a new one in its place.
    if (saved && (failure == EACCES || failure == EPERM)) return RewriteInPlace(target, bytes, error);
    error = SystemError(failure);
    return false;
}

} // namespace velmoran
