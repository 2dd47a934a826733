/*
 * Checks how disk image files are opened, shared and changed. Each test gets its own folder with
 * an eight-byte image. An open for writing that meets another holder of the image still succeeds
 * but yields a read-only file, within one process as well as between two. The remaining tests
 * cover reads, writes and resizing, and the refusal of anything but an existing regular file.
 */
#include "machine/EmuFile.h"

#include "support/HangGuard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmoran;

namespace {

class EmuFileTest : public ::testing::Test {
protected:
    std::filesystem::path Folder;
    std::string Image;

    void SetUp() override {
        Folder = std::filesystem::temp_directory_path() /
                 ("velmoran-emufile-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(Folder);
        Image = (Folder / "disk.img").string();
        std::ofstream(Image, std::ios::binary) << "ABCDEFGH";
    }
    void TearDown() override { std::filesystem::remove_all(Folder); }
};

TEST_F(EmuFileTest, ASecondOpenForWritingGetsTheImageReadOnly) {
    tEmuFile first;
    tEmuFile second;
    ASSERT_TRUE(first.Open(Image, false));
    EXPECT_TRUE(first.Writable());
    // The open itself must succeed; Writable tells the caller that it got less than it asked for.
    ASSERT_TRUE(second.Open(Image, false));
    EXPECT_FALSE(second.Writable());
    char byte = 'z';
    EXPECT_EQ(second.WriteAt(0, &byte, 1), 0);
    EXPECT_FALSE(second.Resize(2));
    // Once the writer lets go, the next opener writes.
    first.Close();
    // The second file must close too, since a mere reader also keeps later openers from writing.
    second.Close();
    tEmuFile third;
    ASSERT_TRUE(third.Open(Image, false));
    EXPECT_TRUE(third.Writable());
}

TEST_F(EmuFileTest, AReaderKeepsLaterOpenersFromWriting) {
    tEmuFile reader;
    ASSERT_TRUE(reader.Open(Image, true));
    EXPECT_FALSE(reader.Writable());
    tEmuFile writer;
    ASSERT_TRUE(writer.Open(Image, false));
    EXPECT_FALSE(writer.Writable());
}

TEST_F(EmuFileTest, AnotherProcessGetsTheImageReadOnly) {
    tEmuFile holder;
    ASSERT_TRUE(holder.Open(Image, false));
    ASSERT_TRUE(holder.Writable());
    // The child opens the image anew, so the result shows that the claim is visible across
    // processes.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        tEmuFile other;
        const bool opened = other.Open(Image, false);
        // _exit skips destructors and the test framework, so the child does not run TearDown and
        // delete the folder the parent still uses. The exit code carries the result back.
        _exit(!opened ? 2 : other.Writable() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so that is ruled out first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: opened for writing, 2: not opened";
}

TEST_F(EmuFileTest, ReadsWritesAndResizesInPlace) {
    tEmuFile file;
    ASSERT_TRUE(file.Open(Image, false));
    EXPECT_EQ(file.Size(), 8);
    char bytes[4] = {};
    // Eight bytes less offset 6 leaves 2, although 4 were asked for.
    EXPECT_EQ(file.ReadAt(6, bytes, 4), 2); // short at the end
    EXPECT_EQ(std::string(bytes, 2), "GH");
    EXPECT_EQ(file.WriteAt(1, "xy", 2), 2);
    // The write turned the content into AxyDEFGH; cutting it to 5 bytes leaves AxyDE.
    EXPECT_TRUE(file.Resize(5));
    file.Close();
    std::ifstream in(Image, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "AxyDE");
}

TEST_F(EmuFileTest, NothingIsOpenedOrCreatedWithoutARegularFile) {
    tEmuFile file;
    const std::string missing = (Folder / "missing.img").string();
    EXPECT_FALSE(file.Open(missing, false));
    // Opening for writing must not create the file as a side effect.
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_FALSE(file.Open(Folder.string(), true));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Size(), -1);

    // A pipe or a device as an image is refused at once, for writing and
    // for reading: reading a pipe would wait for a writer.
    const std::string pipe = (Folder / "pipe.img").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Set up before the loop, because an ordinary open of a pipe for reading blocks until a writer
    // appears.
    const test::HangGuard guard;
    // The device would open without waiting, so it has to be refused for its type.
    for (const std::string& path : {pipe, std::string("/dev/zero")}) {
        for (const bool readOnly : {false, true}) {
            EXPECT_FALSE(file.Open(path, readOnly)) << path;
            EXPECT_FALSE(file.IsOpen()) << path;
        }
    }
}

} // namespace
