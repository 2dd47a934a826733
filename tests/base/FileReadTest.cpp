#include "base/FileRead.h"

#include "support/HangGuard.h"
#include "support/NotAFile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace velmoran {
namespace {

// What a script or settings file may be instead of a file: only a regular
// file of a sane length is read, and nothing waits for a writer or reads
// until memory runs out.
TEST(FileReadTest, OnlyARegularFileOfASaneLengthIsRead) {
    test::TempFolder folder;
    ASSERT_TRUE(test::LayOutWhatMayStandInForAFile(folder, "Init", "PRINT 1\r\n"));
    folder.Write("longest", "");
    std::filesystem::resize_file(folder.File("longest"), kWholeFileLimit);
    folder.Write("too long", "");
    std::filesystem::resize_file(folder.File("too long"), kWholeFileLimit + 1);

    const struct {
        const char* name;
        const char* reason; // empty: read
        size_t length;
    } cases[] = {
        {"Init", "", 9},
        {"link", "", 9},
        {"longest", "", kWholeFileLimit},
        {"pipe", "Not a regular file", 0},
        {"zero", "Not a regular file", 0},
        {"folder", "Is a directory", 0},
        {"too long", "File too large", 0},
        {"missing", "No such file or directory", 0},
    };
    const test::HangGuard guard;
    for (const auto& c : cases) {
        std::string bytes = "left over";
        std::string error;
        const bool read = ReadWholeFile(folder.File(c.name), bytes, error);
        EXPECT_EQ(read, *c.reason == '\0') << c.name;
        EXPECT_EQ(read ? std::string() : error, c.reason) << c.name;
        EXPECT_EQ(bytes.size(), c.length) << c.name;
    }
    std::string bytes;
    std::string error;
    ASSERT_TRUE(ReadWholeFile(folder.File("link"), bytes, error));
    EXPECT_EQ(bytes, "PRINT 1\r\n");
}

} // namespace
} // namespace velmoran
