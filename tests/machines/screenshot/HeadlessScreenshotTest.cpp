// The headless driver's screenshot, as a user takes one: the demonstration
// machine run for 100 frames leaves a PNG of its last presented picture; a
// machine that presents nothing leaves no file and a failing status; and
// whatever the name stands for that is no regular file is never removed.
#include "support/HeadlessDriver.h"
#include "support/TempFolder.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using velmoran::test::DriverOutcome;
using velmoran::test::RunHeadless;
using velmoran::test::TempFolder;

// The last line of Text.
std::string LastLine(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);
}

TEST(HeadlessScreenshot, TheDemonstrationAfter100FramesShowsItsTitleBackdropAndMovingSprite) {
    TempFolder folder;
    const std::string png = folder.File("out.png");
    // The frame interrupts the program took, which is the moving sprite's X.
    const DriverOutcome run = RunHeadless({"--machine", "tms-demo", "--frames", "100", "--screenshot", png,
                                           "--console", "PRINT mem.Byte(0xC000)"});
    ASSERT_EQ(run.status, 0) << run.output;
    const int moverX = std::stoi(LastLine(run.output));
    ASSERT_GT(moverX, 90) << run.output; // the program set up within a few frames
    ASSERT_LT(moverX, 100) << run.output;

    const QImage image(QString::fromStdString(png), "png");
    ASSERT_EQ(image.width(), 256);
    ASSERT_EQ(image.height(), 192);
    const auto rgb = [&](int x, int y) { return image.pixel(x, y) & 0xFFFFFFu; };
    EXPECT_EQ(rgb(0, 0), 0x5455EDu);  // the backdrop, dark blue
    EXPECT_EQ(rgb(58, 8), 0xFFFFFFu); // the top bar of the title's "Z", white
    EXPECT_EQ(rgb(58, 9), 0x5455EDu); // and the backdrop below it
    // The mover, a magenta ball 8 pixels wide on lines 176-183.
    EXPECT_EQ(rgb(moverX, 179), 0xC95BBAu);
    EXPECT_EQ(rgb(moverX + 7, 179), 0xC95BBAu);
    EXPECT_EQ(rgb(moverX - 1, 179), 0x5455EDu);
    EXPECT_EQ(rgb(moverX + 8, 179), 0x5455EDu);
}

TEST(HeadlessScreenshot, AMachineThatPresentsNoFrameWritesNoFileAndFails) {
    TempFolder folder;
    const std::string png = folder.File("none.png");
    const DriverOutcome run = RunHeadless({"--machine", "cpm-z80", "--frames", "2", "--screenshot", png});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("velmoran-headless: no frame was presented; " + png + " is not written\n"),
              std::string::npos)
        << run.output;
    EXPECT_FALSE(std::filesystem::exists(png));
}

namespace fs = std::filesystem;

// Every entry of Folder, so that a file left behind shows.
std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool IsDemonstrationPicture(const std::string& path) {
    const QImage image(QString::fromStdString(path), "png");
    return image.width() == 256 && image.height() == 192 && (image.pixel(0, 0) & 0xFFFFFFu) == 0x5455EDu;
}

// The picture takes the name only from a regular file, and nothing at the
// name is ever removed: a pipe, a link, a folder or a device there is
// refused with a message and left as it is, and a file the picture cannot
// be written beside stays as it was.
TEST(HeadlessScreenshot, OnlyARegularFileIsReplacedAndNothingElseIsRemoved) {
    TempFolder folder;
    folder.Write("old.png", "the old picture");
    folder.Write("target.txt", "what the link names");
    ASSERT_EQ(::mkfifo(folder.File("pipe").c_str(), 0600), 0);
    fs::create_symlink(folder.File("target.txt"), folder.File("link"));
    fs::create_directory(folder.File("folder"));
    const std::vector<std::string> before = Entries(folder.path());
    const struct {
        const char* name;
        const char* reason; // empty: written
    } cases[] = {
        {"pipe", "Not a regular file"},
        {"link", "Is a symbolic link"},
        {"folder", "Is a directory"},
        {"old.png", ""},
        {"new.png", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File(c.name);
        const DriverOutcome run =
            RunHeadless({"--machine", "tms-demo", "--frames", "3", "--screenshot", path});
        ASSERT_TRUE(run.ended) << "the run waited: " << run.output;
        if (*c.reason == '\0') {
            EXPECT_EQ(run.status, 0) << run.output;
            EXPECT_TRUE(IsDemonstrationPicture(path));
            continue;
        }
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("velmoran-headless: " + path + " is not written: " + c.reason + "\n"),
                  std::string::npos)
            << run.output;
    }
    std::vector<std::string> after = before;
    after.push_back("new.png");
    std::sort(after.begin(), after.end());
    EXPECT_EQ(Entries(folder.path()), after);
    EXPECT_EQ(fs::status(folder.File("pipe")).type(), fs::file_type::fifo);
    EXPECT_TRUE(fs::is_symlink(folder.File("link")));
    EXPECT_EQ(velmoran::test::ReadFile(folder.File("link")), "what the link names");
    EXPECT_TRUE(fs::is_directory(folder.File("folder")));
}

// A picture that cannot be written beside the old one (a folder that takes
// no new file), or that the file size limit (ulimit -f) does not let
// through, leaves the old file as it was and nothing beside it; the limit
// fails the screenshot ("File too large") instead of ending the driver.
TEST(HeadlessScreenshot, APictureThatCannotBeWrittenLeavesTheOldFile) {
    TempFolder folder;
    folder.Write("shots/old.png", "the old picture");
    const std::string path = folder.File("shots/old.png");
    ::chmod(folder.path().c_str(), 0755);
    ::chmod(path.c_str(), 0666);
    const struct {
        const char* how;
        mode_t folderMode;
        velmoran::test::DriverLimits limits;
        const char* reason;
    } cases[] = {
        {"a folder that takes no new file", 0555, {.plainUser = true}, "Permission denied"},
        {"a file size limit of 1 KB", 0777, {.fileSize = 1024}, "File too large"},
        {"a file size limit of 0", 0777, {.fileSize = 0}, "File too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ::chmod(folder.File("shots").c_str(), c.folderMode);
        const DriverOutcome run =
            RunHeadless({"--machine", "tms-demo", "--frames", "3", "--screenshot", path}, c.limits);
        ASSERT_TRUE(run.ended) << run.output;
        EXPECT_EQ(run.signal, 0) << run.output;
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("velmoran-headless: " + path + " is not written: " + c.reason + "\n"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(velmoran::test::ReadFile(path), "the old picture");
        EXPECT_EQ(Entries(folder.File("shots")), std::vector<std::string>{"old.png"});
    }
}

} // namespace
