// Image and data files opened the way drives and script file streams need
// them: for reading and writing when nobody else is writing, otherwise for
// reading only. Linux has no "deny write" share mode, so the exclusion is an
// advisory open-file-description lock plus a registry of the files this
// process holds open for writing.
#pragma once

#include <cstdint>
#include <string>

namespace velmoran {

class tEmuFile {
public:
    tEmuFile() = default;
    ~tEmuFile();
    tEmuFile(const tEmuFile&) = delete;
    tEmuFile& operator=(const tEmuFile&) = delete;

    // Closes what is open, then opens Path: unless ReadOnly, for reading and
    // writing while no other holder reads or writes it; when that is refused
    // (by the file's permissions or another holder), or with ReadOnly, for
    // reading. Never creates a file. False, with nothing open, when even
    // reading fails or Path names no regular file.
    bool Open(const std::string& path, bool readOnly);
    void Close();

    bool IsOpen() const { return fd_ >= 0; }
    bool Writable() const { return writable_; }
    const std::string& Path() const { return path_; }

    // -1 when nothing is open.
    int64_t Size() const;
    // False for a read-only file or a negative size.
    bool Resize(int64_t size);
    // The bytes transferred; short at the end of the file or on failure.
    int64_t ReadAt(int64_t position, void* buffer, int64_t count) const;
    int64_t WriteAt(int64_t position, const void* buffer, int64_t count);

private:
    int fd_ = -1;
    bool writable_ = false;
    bool registered_ = false; // in the process's registry of files open for writing
    uint64_t device_ = 0;
    uint64_t inode_ = 0;
    std::string path_;
};

} // namespace velmoran
