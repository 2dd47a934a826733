// The headless driver's screenshot, as a user takes one: the demonstration
// machine run for 100 frames leaves a PNG of its last presented picture; a
// machine that presents nothing leaves no file and a failing status.
#include "support/TempFolder.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using velmoran::test::TempFolder;

struct Outcome {
    int status = -1;
    std::string output; // standard output and error
};

Outcome RunDriver(const std::string& arguments) {
    Outcome outcome;
    const std::string command = std::string(VELMORAN_HEADLESS) + " " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return outcome;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) outcome.output += buffer;
    const int status = ::pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// The last line of Text.
std::string LastLine(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);
}

TEST(HeadlessScreenshot, TheDemonstrationAfter100FramesShowsItsTitleBackdropAndMovingSprite) {
    TempFolder folder;
    const std::string png = folder.File("out.png");
    // The frame interrupts the program took, which is the moving sprite's X.
    const Outcome run = RunDriver("--machine tms-demo --frames 100 --screenshot " + png +
                                  " --console \"PRINT mem.Byte(0xC000)\"");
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
    const Outcome run = RunDriver("--machine cpm-z80 --frames 2 --screenshot " + png);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("velmoran-headless: no frame was presented; " + png + " is not written\n"),
              std::string::npos)
        << run.output;
    EXPECT_FALSE(std::filesystem::exists(png));
}

} // namespace
