#include "base/FileReplace.h"

#include "support/FileSizeLimit.h"
#include "support/HangGuard.h"
#include "support/PlainUser.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmoran {
namespace {

// Everything in Folder but the file Kept.
size_t OtherEntries(const std::filesystem::path& folder, const std::string& kept) {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename() != kept) ++count;
    return count;
}

// The demonstration's script as the user had it, and the longer text that
// was being saved over it when the disk filled up.
const std::string kOldScript = std::string(4149, 'o');
const std::string kNewScript = std::string(12000, 'n');

TEST(FileReplaceTest, TheNewContentTakesTheOldFilesPlaceWithItsPermissions) {
    test::TempFolder folder;
    const std::string path = folder.File("Init");
    folder.Write("Init", kOldScript);
    ::chmod(path.c_str(), 0640);
    std::string error;
    ASSERT_TRUE(ReplaceFile(path, "short\n", error)) << error;
    EXPECT_EQ(test::ReadFile(path), "short\n");
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0640));
    EXPECT_EQ(OtherEntries(folder.path(), "Init"), 0U);

    // A link stays a link to the replaced file.
    std::filesystem::create_symlink(path, folder.File("link"));
    ASSERT_TRUE(ReplaceFile(folder.File("link"), "through the link\n", error)) << error;
    EXPECT_TRUE(std::filesystem::is_symlink(folder.File("link")));
    EXPECT_EQ(test::ReadFile(path), "through the link\n");

    ASSERT_TRUE(ReplaceFile(folder.File("new"), "made\n", error)) << error;
    EXPECT_EQ(test::ReadFile(folder.File("new")), "made\n");

    std::filesystem::create_directory(folder.File("folder"));
    EXPECT_FALSE(ReplaceFile(folder.File("folder"), "x", error));
    EXPECT_EQ(error, "Is a directory");
    EXPECT_TRUE(std::filesystem::is_directory(folder.File("folder")));
}

// Runs Body in a child process (so that what it changes of the process,
// its limits or its mounts, goes with it); its exit status.
int InChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

constexpr int kCannotSetUp = 77;

// The save fails after part of the new text went out; the exit status says
// what the child saw: 0 as expected, 1 a save that did not fail, 2 a wrong
// reason, 3 a changed old file, 4 a temporary file left behind. A save that
// meets SIGXFSZ ends the child by the signal.
int SaveThatFailsMidway(const std::string& folder, const std::string& text, const std::string& reason,
                        const std::string& old = kOldScript) {
    const std::string path = folder + "/Init";
    std::string error;
    if (ReplaceFile(path, text, error)) return 1;
    if (error != reason) return 2;
    if (test::ReadFile(path) != old) return 3;
    return OtherEntries(folder, "Init") == 0 ? 0 : 4;
}

using test::FileSizeSignal;

TEST(FileReplaceTest, ASaveThatFailsMidwayLeavesTheOldFileByteForByte) {
    const struct {
        const char* how;
        std::function<int(const std::string& folder)> run;
    } cases[] = {
        {"a file size limit below the new text",
         [](const std::string& folder) {
             const test::FileSizeLimit limit(8192, FileSizeSignal::Default);
             if (!limit.Set()) return kCannotSetUp;
             return SaveThatFailsMidway(folder, kNewScript, "File too large");
         }},
        // No file may be written at all (ulimit -f 0): a settings file saved
        // at start-up.
        {"a file size limit of 0",
         [](const std::string& folder) {
             const test::FileSizeLimit limit(0, FileSizeSignal::Default);
             if (!limit.Set()) return kCannotSetUp;
             return SaveThatFailsMidway(folder, "[Settings]\nDriveFilesFolder=/\n", "File too large");
         }},
        // A real full disk, where the system lets a private mount be made.
        {"a full 16 KB disk",
         [](const std::string& folder) {
             if (::unshare(CLONE_NEWNS) != 0 ||
                 ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                 ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=16k") != 0)
                 return kCannotSetUp;
             std::ofstream(folder + "/Init", std::ios::binary) << kOldScript;
             return SaveThatFailsMidway(folder, kNewScript, "No space left on device");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        test::TempFolder folder;
        folder.Write("Init", kOldScript);
        const int status = InChild([&] { return c.run(folder.path().string()); });
        if (status == kCannotSetUp) {
            std::printf("skipped: %s cannot be set up here\n", c.how);
            continue;
        }
        EXPECT_EQ(status, 0);
    }
}

// A device or a pipe where the file belongs is written to only when that
// needs no waiting: a pipe that no program reads, or one too full to take
// the text, fails at once with its reason and stays a pipe.
TEST(FileReplaceTest, APipeOrADeviceIsWrittenOnlyWhenNothingWaits) {
    test::TempFolder folder;
    const std::string pipe = folder.File("velmoran.ini");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const test::HangGuard guard;
    std::string error;
    EXPECT_FALSE(ReplaceFile(pipe, "[Settings]\n", error));
    EXPECT_EQ(error, "No such device or address");
    EXPECT_EQ(std::filesystem::status(pipe).type(), std::filesystem::file_type::fifo);

    // A program that reads the pipe gets the text.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(ReplaceFile(pipe, "[Settings]\n", error)) << error;
    char got[32] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 11);
    EXPECT_STREQ(got, "[Settings]\n");
    // One that does not read leaves no room for a text longer than the
    // pipe holds.
    EXPECT_FALSE(ReplaceFile(pipe, std::string(1 << 20, 'x'), error));
    EXPECT_EQ(error, "Resource temporarily unavailable");
    ::close(reader);
    EXPECT_EQ(std::filesystem::status(pipe).type(), std::filesystem::file_type::fifo);

    std::filesystem::create_symlink("/dev/null", folder.File("discarded"));
    EXPECT_TRUE(ReplaceFile(folder.File("discarded"), "gone\n", error)) << error;
    EXPECT_TRUE(std::filesystem::is_symlink(folder.File("discarded")));
}

// The checks of a save in a folder that takes no new file, as exit
// statuses: 0 as expected, 1 a failed save, 2 other content, 3 another file
// (not the old one rewritten), 4 changed permissions, 5 a file beside it.
int SavedInPlace(const std::string& folder, const std::string& text) {
    const std::string path = folder + "/Init";
    struct stat before = {};
    ::stat(path.c_str(), &before);
    std::string error;
    if (!ReplaceFile(path, text, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    struct stat after = {};
    ::stat(path.c_str(), &after);
    if (test::ReadFile(path) != text) return 2;
    if (after.st_ino != before.st_ino) return 3;
    if (after.st_mode != before.st_mode) return 4;
    return OtherEntries(folder, "Init") == 0 ? 0 : 5;
}

// A script the user may write, in a folder where no new file can be made
// (no right to, or a sticky folder that keeps another user's file from
// being replaced): the file is rewritten where it is, and a full disk or a
// size limit refuses the save before a byte of it changes.
TEST(FileReplaceTest, InAFolderThatTakesNoNewFileTheFileIsRewrittenInPlace) {
    // Folder and file modes, as the owner (root, or this user) leaves them.
    constexpr mode_t kReadOnlyFolder = 0555;
    constexpr mode_t kStickyFolder = 01777;
    const struct {
        const char* how;
        mode_t folderMode;
        std::function<int(const std::string& folder)> run;
    } cases[] = {
        {"a longer text", kReadOnlyFolder,
         [](const std::string& folder) { return SavedInPlace(folder, kNewScript); }},
        {"a shorter text", kReadOnlyFolder,
         [](const std::string& folder) { return SavedInPlace(folder, "short\n"); }},
        {"an empty text", kReadOnlyFolder,
         [](const std::string& folder) { return SavedInPlace(folder, ""); }},
        {"a sticky folder", kStickyFolder,
         [](const std::string& folder) { return SavedInPlace(folder, kNewScript); }},
        {"a file size limit below the new text", kReadOnlyFolder,
         [](const std::string& folder) {
             const test::FileSizeLimit limit(8192, FileSizeSignal::Default);
             if (!limit.Set()) return kCannotSetUp;
             return SaveThatFailsMidway(folder, kNewScript, "File too large");
         }},
        // The text does not grow, so nothing needs reserving: the limit is
        // asked all the same, before the first 8 KB of the new text would
        // have gone over the old.
        {"a file size limit below the old file's length", kReadOnlyFolder,
         [](const std::string& folder) {
             const std::string old(16384, 'o');
             std::ofstream(folder + "/Init", std::ios::binary) << old;
             const test::FileSizeLimit limit(8192, FileSizeSignal::Default);
             if (!limit.Set()) return kCannotSetUp;
             return SaveThatFailsMidway(folder, std::string(16000, 'n'), "File too large", old);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        test::TempFolder folder;
        folder.Write("Init", kOldScript);
        ::chmod(folder.File("Init").c_str(), 0666);
        ::chmod(folder.path().c_str(), c.folderMode);
        const int status = InChild([&] {
            const test::AsPlainUser user;
            // A sticky folder stops only a user who does not own the file.
            if (!user.Active() || (c.folderMode == kStickyFolder && !user.Dropped())) return kCannotSetUp;
            return c.run(folder.path().string());
        });
        if (status == kCannotSetUp) {
            std::printf("skipped: %s cannot be set up here\n", c.how);
            continue;
        }
        EXPECT_EQ(status, 0);
    }
}

// The same on a full disk: the old script stays byte for byte.
TEST(FileReplaceTest, InAFolderThatTakesNoNewFileAFullDiskLeavesTheOldFile) {
    test::TempFolder folder;
    const int status = InChild([&] {
        const std::string path = folder.path().string();
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=16k") != 0)
            return kCannotSetUp;
        std::ofstream(path + "/Init", std::ios::binary) << kOldScript;
        ::chmod((path + "/Init").c_str(), 0666);
        ::chmod(path.c_str(), 0555);
        const test::AsPlainUser user;
        if (!user.Active()) return kCannotSetUp;
        // More than the whole disk holds.
        return SaveThatFailsMidway(path, std::string(24000, 'n'), "No space left on device");
    });
    if (status == kCannotSetUp) GTEST_SKIP() << "a full disk cannot be set up here";
    EXPECT_EQ(status, 0);
}

} // namespace
} // namespace velmoran
