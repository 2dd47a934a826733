/*
 * Loads a file through one descriptor, testing the limit against the reported size before
 * reserving memory and again before each piece is appended.
 */
#include "base/FileRead.h"

#include "base/RegularFile.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmoran {

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error, size_t limit) {
    bytes.clear();
    const auto fail = [&](std::string reason) {
        bytes.clear();
        // Clearing alone would keep the reserved capacity, up to the limit, with the caller.
        bytes.shrink_to_fit();
        error = std::move(reason);
        return false;
    };
    const tFileDescriptor file = OpenRegularFile(path, O_RDONLY, error);
    // The reason is passed by value, so it survives being moved out of the string it is then
    // assigned to.
    if (!file.IsOpen()) return fail(std::move(error));
    struct stat info = {};
    if (::fstat(file.Get(), &info) != 0) return fail(SystemErrorText(errno));
    if (static_cast<uint64_t>(info.st_size) > limit) return fail(SystemErrorText(EFBIG));
    bytes.reserve(static_cast<size_t>(info.st_size));
    // The file may grow while it is read: the bound holds for what is read.
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(SystemErrorText(errno));
        }
        // With a limit of 100000, a 65536-byte piece fits, but 40000 more fail unappended.
        if (bytes.size() + static_cast<size_t>(got) > limit) return fail(SystemErrorText(EFBIG));
        bytes.append(buffer, static_cast<size_t>(got));
    }
    return true;
}

} // namespace velmoran
