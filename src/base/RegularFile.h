// The one way the program opens a file that a user, a settings file or a
// machine script names (a script, an image, a ROM, a library, a picture):
// only a regular file is opened, and nothing else is ever waited for. A
// pipe would hold the open until a writer came, a terminal or a tape could
// act on being opened; each is refused at once instead.
#pragma once

#include <string>

namespace velmoran {

// An open file's descriptor, closed with the object.
class tFileDescriptor {
public:
    tFileDescriptor() = default;
    explicit tFileDescriptor(int fd) : fd_(fd) {}
    ~tFileDescriptor() { Close(); }
    tFileDescriptor(tFileDescriptor&& other) noexcept : fd_(other.Release()) {}
    tFileDescriptor& operator=(tFileDescriptor&& other) noexcept;
    tFileDescriptor(const tFileDescriptor&) = delete;
    tFileDescriptor& operator=(const tFileDescriptor&) = delete;

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    // Hands the descriptor over; the object then holds none.
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Close();

private:
    int fd_ = -1;
};

// Opens the regular file at Path (the file a link names, for a link) with
// Access (O_RDONLY, O_WRONLY or O_RDWR; never O_CREAT): the descriptor,
// closed on exec, that blocks in reads and writes as any file's does. What
// is no regular file is asked before it is opened and refused unopened; a
// name that becomes a pipe meanwhile is opened without waiting and then
// refused. Nothing is open on failure, and Reason tells why: the system's
// reason ("No such file or directory", "Permission denied"), "Is a
// directory" for a folder, or "Not a regular file" for a pipe, a device or
// a socket.
tFileDescriptor OpenRegularFile(const std::string& path, int access, std::string& reason);

// The system's text for an error number, as the program shows it.
std::string SystemErrorText(int code);

} // namespace velmoran
