#include "base/FileReplace.h"

#include "base/RegularFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <linux/falloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace velmoran {

namespace {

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

// Whether the process's file size limit lets a file reach Length bytes.
// Asked before a write: a write past the limit fails ("File too large"), or
// ends a program that did not ignore SIGXFSZ.
bool WithinFileSizeLimit(uint64_t length) {
    rlimit limit = {};
    return ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
           length <= limit.rlim_cur;
}

// A new file beside Target that no other save uses, made with Mode (before
// the umask): its descriptor, with its name in Temporary; -1 with errno set
// when the folder takes none.
int MakeTemporary(const std::string& target, mode_t mode, std::string& temporary) {
    static std::atomic<unsigned> counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        // One left by an earlier process of the same number is not ours.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// A device or a pipe has no content to keep and cannot be renamed over: it
// is written to as it is. O_NONBLOCK keeps the open from waiting for a
// reader of a pipe and a write from waiting for room in it.
bool WriteToDevice(const std::string& path, std::string_view bytes, std::string& error) {
    tFileDescriptor device(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!device.IsOpen()) {
        error = SystemErrorText(errno);
        return false;
    }
    bool written = WriteAll(device.Get(), bytes);
    int failure = written ? 0 : errno;
    if (::close(device.Release()) != 0 && written) {
        written = false;
        failure = errno;
    }
    if (!written) error = SystemErrorText(failure);
    return written;
}

// The reasons a folder gives for taking no new entry: no right to add one,
// or no room for one. The file already there may still be writable.
bool TakesNoNewEntry(int failure) {
    return failure == EACCES || failure == EPERM || failure == EROFS || failure == ENOSPC ||
           failure == EDQUOT;
}

// Whether the file system has room for the blocks that Length bytes of the
// file, already holding Old, would add; asked where the disk cannot reserve
// them.
bool RoomFor(int fd, const struct stat& old, uint64_t length) {
    struct statvfs disk = {};
    if (::fstatvfs(fd, &disk) != 0 || disk.f_frsize == 0) return true;
    const uint64_t block = disk.f_frsize;
    const uint64_t held = static_cast<uint64_t>(old.st_blocks) * 512;
    const uint64_t needed = (length + block - 1) / block * block;
    if (needed <= held) return true;
    // Root may use the blocks kept back from other users.
    const uint64_t available = (::geteuid() == 0 ? disk.f_bfree : disk.f_bavail) * block;
    return needed - held <= available;
}

// Rewrites the file where it is. Whatever can refuse the save refuses it
// before a byte of the old content changes: the file size limit and the
// free space are asked, and the new length is reserved on the disk without
// changing the file's length (a disk that cannot reserve has been asked
// for room instead). Past that point only a failing disk could stop the
// write, and a save killed before it leaves the old text as it was. The
// file keeps its permissions and owner.
bool RewriteInPlace(const std::string& target, std::string_view bytes, std::string& error) {
    // Write-only: the user may have the right to write the file and not to
    // read it.
    tFileDescriptor file = OpenRegularFile(target, O_WRONLY, error);
    if (!file.IsOpen()) return false;
    const int fd = file.Get();
    const off_t length = static_cast<off_t>(bytes.size());
    struct stat old = {};
    if (::fstat(fd, &old) != 0) {
        error = SystemErrorText(errno);
        return false;
    }
    int failure = 0;
    if (!WithinFileSizeLimit(bytes.size())) {
        failure = EFBIG;
    } else if (length > 0) {
        // FALLOC_FL_KEEP_SIZE: the blocks are the file's, its length and
        // content unchanged. (posix_fallocate would lengthen the file, and
        // where the disk cannot reserve it writes zeros through the file.)
        while ((failure = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length) == 0 ? 0 : errno) == EINTR) {
        }
        if (failure == EOPNOTSUPP || failure == ENOSYS) failure = RoomFor(fd, old, bytes.size()) ? 0 : ENOSPC;
    }
    if (failure == 0 && !WriteAll(fd, bytes)) failure = errno;
    bool trimmed = false;
    if (failure == 0) {
        trimmed = ::ftruncate(fd, length) == 0;
        if (!trimmed) failure = errno;
    }
    if (failure == 0 && ::fsync(fd) != 0) failure = errno;
    // Until the new length is set, nothing but what the reservation took
    // beyond the end (or, after a disk error, a part of the new text over
    // the old) has changed: the old length gives the reserved blocks back.
    if (failure != 0 && !trimmed) {
        [[maybe_unused]] const int restored = ::ftruncate(fd, old.st_size);
    }
    if (::close(file.Release()) != 0 && failure == 0) failure = errno;
    if (failure == 0) return true;
    error = SystemErrorText(failure);
    return false;
}

// How a write beside the target went.
enum class tBesideOutcome : uint8_t {
    Replaced,   // the new file has the target's name
    NoNewEntry, // the folder took no new file
    NotRenamed, // the new file was written but could not take the name
    Failed,     // anything else
};

// Whether the name Target still stands for the file Expected was asked of.
bool StillTheSame(const std::string& target, const struct stat& expected) {
    struct stat now = {};
    return ::lstat(target.c_str(), &now) == 0 && now.st_dev == expected.st_dev &&
           now.st_ino == expected.st_ino;
}

// What the new file may take the name from.
struct tRenameRule {
    // The new file gets Mode, the old file's permissions, when KeepMode.
    bool KeepMode = false;
    mode_t Mode = 0;
    // Only from the file this was asked of ("File exists" for another).
    const struct stat* Only = nullptr;
    // Only while nothing has the name.
    bool OnlyFree = false;
};

// Gives the new file at Temporary Target's name as Rule allows; false with
// errno set.
bool RenameOver(const std::string& temporary, const std::string& target, const tRenameRule& rule) {
    if (rule.Only != nullptr && !StillTheSame(target, *rule.Only)) {
        errno = EEXIST;
        return false;
    }
    if (!rule.OnlyFree) return ::rename(temporary.c_str(), target.c_str()) == 0;
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system that cannot rename so: a second name fails the same way
    // when the name is taken.
    if (::link(temporary.c_str(), target.c_str()) != 0) return false;
    ::unlink(temporary.c_str());
    return true;
}

// Writes Bytes to a new file beside Target, flushes it and gives it
// Target's name as Rule allows. On every outcome but Replaced the new file
// is gone, and Failure holds the system's reason.
tBesideOutcome WriteBesideAndRename(const std::string& target, std::string_view bytes,
                                    const tRenameRule& rule, int& failure) {
    std::string temporary;
    tFileDescriptor file(MakeTemporary(target, rule.KeepMode ? rule.Mode : 0666, temporary));
    if (!file.IsOpen()) {
        failure = errno;
        return TakesNoNewEntry(failure) ? tBesideOutcome::NoNewEntry : tBesideOutcome::Failed;
    }
    // A full disk may show only when the data goes out: fsync reports it.
    bool saved = WriteAll(file.Get(), bytes) && (!rule.KeepMode || ::fchmod(file.Get(), rule.Mode) == 0) &&
                 ::fsync(file.Get()) == 0;
    failure = saved ? 0 : errno;
    if (::close(file.Release()) != 0 && saved) {
        saved = false;
        failure = errno;
    }
    if (saved) {
        if (RenameOver(temporary, target, rule)) return tBesideOutcome::Replaced;
        failure = errno;
    }
    ::unlink(temporary.c_str());
    return saved ? tBesideOutcome::NotRenamed : tBesideOutcome::Failed;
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
        error = SystemErrorText(EISDIR);
        return false;
    }
    // A file the user may not write is not replaced behind its back.
    if (existed && ::access(target.c_str(), W_OK) != 0) {
        error = SystemErrorText(errno);
        return false;
    }
    if (existed && !S_ISREG(old.st_mode)) return WriteToDevice(target, bytes, error);
    if (!WithinFileSizeLimit(bytes.size())) {
        error = SystemErrorText(EFBIG);
        return false;
    }
    int failure = 0;
    switch (WriteBesideAndRename(target, bytes, {existed, old.st_mode & 07777}, failure)) {
    case tBesideOutcome::Replaced: return true;
    case tBesideOutcome::NoNewEntry:
        if (existed) return RewriteInPlace(target, bytes, error);
        break;
    case tBesideOutcome::NotRenamed:
        // A sticky folder, say, lets a user write another user's file but
        // not put a new one in its place.
        if (existed && (failure == EACCES || failure == EPERM)) return RewriteInPlace(target, bytes, error);
        break;
    case tBesideOutcome::Failed: break;
    }
    error = SystemErrorText(failure);
    return false;
}

bool ReplaceRegularFile(const std::string& path, std::string_view bytes, std::string& error) {
    const auto refused = [&error](std::string reason) {
        error = std::move(reason);
        return false;
    };
    // Asked of the name itself: a link is not followed, nor replaced.
    struct stat old = {};
    const bool existed = ::lstat(path.c_str(), &old) == 0;
    if (!existed && errno != ENOENT) return refused(SystemErrorText(errno));
    if (existed && S_ISLNK(old.st_mode)) return refused("Is a symbolic link");
    if (existed && S_ISDIR(old.st_mode)) return refused(SystemErrorText(EISDIR));
    if (existed && !S_ISREG(old.st_mode)) return refused("Not a regular file");
    if (existed && ::access(path.c_str(), W_OK) != 0) return refused(SystemErrorText(errno));
    if (!WithinFileSizeLimit(bytes.size())) return refused(SystemErrorText(EFBIG));
    int failure = 0;
    const tRenameRule rule = {existed, old.st_mode & 07777, existed ? &old : nullptr, !existed};
    if (WriteBesideAndRename(path, bytes, rule, failure) == tBesideOutcome::Replaced) return true;
    return refused(SystemErrorText(failure));
}

} // namespace velmoran
