#include "machine/EmuFile.h"

#include "base/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace velmoran {

namespace {

// Open-file-description locks conflict between two descriptions in one
// process too, but not every file system honours them; the registry keeps
// two drives of this process apart wherever the file lies.
class tWriterRegistry {
public:
    bool Claim(uint64_t device, uint64_t inode) {
        std::lock_guard<std::mutex> lock(mutex_);
        return files_.insert({device, inode}).second;
    }
    void Release(uint64_t device, uint64_t inode) {
        std::lock_guard<std::mutex> lock(mutex_);
        files_.erase({device, inode});
    }

private:
    std::mutex mutex_;
    std::set<std::pair<uint64_t, uint64_t>> files_;
};

tWriterRegistry& Writers() {
    // Never destroyed: files held by global owners (the drive set) are
    // closed during static destruction, possibly after this function's
    // statics would be gone.
    static tWriterRegistry* registry = new tWriterRegistry;
    return *registry;
}

bool LockWhole(int fd, short type) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // to the end of the file, however it grows
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// A regular file only, never waited for (see OpenRegularFile); -1 for
// anything else.
int OpenRegular(const std::string& path, int access, struct stat& info) {
    std::string reason;
    tFileDescriptor file = OpenRegularFile(path, access, reason);
    if (!file.IsOpen() || fstat(file.Get(), &info) != 0) return -1;
    return file.Release();
}

} // namespace

tEmuFile::~tEmuFile() { Close(); }

bool tEmuFile::Open(const std::string& path, bool readOnly) {
    Close();
    struct stat info = {};
    if (!readOnly) {
        const int fd = OpenRegular(path, O_RDWR, info);
        if (fd >= 0) {
            const uint64_t device = info.st_dev;
            const uint64_t inode = info.st_ino;
            if (Writers().Claim(device, inode)) {
                if (LockWhole(fd, F_WRLCK)) {
                    fd_ = fd;
                    writable_ = true;
                    registered_ = true;
                    device_ = device;
                    inode_ = inode;
                    path_ = path;
                    return true;
                }
                Writers().Release(device, inode);
            }
            ::close(fd);
        }
    }
    const int fd = OpenRegular(path, O_RDONLY, info);
    if (fd < 0) return false;
    // A reader keeps later openers from writing, as far as it can; a writer
    // that is already there leaves it reading without the lock.
    (void)LockWhole(fd, F_RDLCK);
    fd_ = fd;
    writable_ = false;
    path_ = path;
    return true;
}

void tEmuFile::Close() {
    if (fd_ < 0) return;
    ::close(fd_); // releases the lock of this description
    if (registered_) Writers().Release(device_, inode_);
    fd_ = -1;
    writable_ = false;
    registered_ = false;
    path_.clear();
}

int64_t tEmuFile::Size() const {
    struct stat info = {};
    if (fd_ < 0 || fstat(fd_, &info) != 0) return -1;
    return info.st_size;
}

bool tEmuFile::Resize(int64_t size) { return writable_ && size >= 0 && ftruncate(fd_, size) == 0; }

int64_t tEmuFile::ReadAt(int64_t position, void* buffer, int64_t count) const {
    if (fd_ < 0 || position < 0 || count <= 0) return 0;
    int64_t done = 0;
    while (done < count) {
        const ssize_t got =
            pread(fd_, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done), position + done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += got;
    }
    return done;
}

int64_t tEmuFile::WriteAt(int64_t position, const void* buffer, int64_t count) {
    if (!writable_ || position < 0 || count <= 0) return 0;
    int64_t done = 0;
    while (done < count) {
        const ssize_t put = pwrite(fd_, static_cast<const char*>(buffer) + done,
                                   static_cast<size_t>(count - done), position + done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += put;
    }
    return done;
}

} // namespace velmoran
