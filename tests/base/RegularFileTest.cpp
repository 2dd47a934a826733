#include "base/RegularFile.h"

#include "support/HangGuard.h"
#include "support/NotAFile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace velmoran {
namespace {

// Whatever a script or a user names in a file's place is opened only when
// it is a regular file, for reading or for writing, and a pipe is refused
// at once whether or not a program holds its other end: opening it for
// reading would wait for a writer.
TEST(RegularFileTest, OnlyARegularFileIsOpenedAndNothingIsWaitedFor) {
    test::TempFolder folder;
    ASSERT_TRUE(test::LayOutWhatMayStandInForAFile(folder, "demo.bin", "\x3E\x01"));
    const struct {
        const char* name;
        const char* reason; // empty: opened
    } cases[] = {
        {"demo.bin", ""},
        {"link", ""},
        {"pipe", "Not a regular file"},
        {"zero", "Not a regular file"},
        {"folder", "Is a directory"},
        {"missing", "No such file or directory"},
    };
    const test::HangGuard guard;
    for (const int access : {O_RDONLY, O_RDWR, O_WRONLY}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " opened for " + std::to_string(access));
            std::string reason;
            const tFileDescriptor file = OpenRegularFile(folder.File(c.name), access, reason);
            EXPECT_EQ(file.IsOpen(), *c.reason == '\0');
            if (!file.IsOpen()) {
                EXPECT_EQ(reason, c.reason);
                continue;
            }
            // Reads and writes of the file block as any file's do.
            const int flags = ::fcntl(file.Get(), F_GETFL);
            EXPECT_EQ(flags & O_NONBLOCK, 0);
            EXPECT_EQ(flags & O_ACCMODE, access);
            EXPECT_NE(::fcntl(file.Get(), F_GETFD) & FD_CLOEXEC, 0);
        }
    }
    // A writer at the pipe's other end changes nothing.
    const int writer = ::open(folder.File("pipe").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    std::string reason;
    EXPECT_FALSE(OpenRegularFile(folder.File("pipe"), O_RDONLY, reason).IsOpen());
    EXPECT_EQ(reason, "Not a regular file");
    ::close(writer);
}

} // namespace
} // namespace velmoran
