// The Z80 + TMS9918 demonstration as a user meets it, in process with a
// fake host: its program (assembled in the build into the machine's folder
// beside the program) runs, and keys given between frames move the key
// sprite, echo letters and change the backdrop in the presented picture.
#include "ShippedMachineFixture.h"
#include "support/FakeEmuHost.h"

#include "emu/Emu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

using namespace velmoran;
using namespace velmoran::test;

namespace {

// Where the program draws (see demo.z80).
constexpr int kWidth = 256;
constexpr int kHeight = 192;
constexpr uint32_t kDarkBlue = 0x5455ED;    // colour 4, the first backdrop
constexpr uint32_t kLightBlue = 0x7D76FC;   // colour 5, the next one
constexpr uint32_t kLightYellow = 0xE6CE80; // colour 11, the key sprite
constexpr int kKeySpriteFirstLine = 81;     // at Y 80 it covers lines 81-88
constexpr int kTextRow = 14;
constexpr int kTextColumn = 2;
constexpr int kLabelRow = 12; // "KEYBOARD ECHO" from column 2
constexpr uint8_t kRight = 39;
constexpr uint8_t kSpace = 32;

struct Picture {
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y * kWidth + x)]; }
    // The pixels of a character cell, row by row.
    std::vector<uint32_t> Cell(int column, int row) const {
        std::vector<uint32_t> cell;
        for (int y = row * 8; y < row * 8 + 8; ++y)
            for (int x = column * 8; x < column * 8 + 8; ++x) cell.push_back(At(x, y));
        return cell;
    }
    // The leftmost pixel of Colour on lines First to Last; -1 for none.
    int Leftmost(uint32_t colour, int first, int last) const {
        int leftmost = -1;
        for (int y = first; y <= last; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (At(x, y) == colour && (leftmost < 0 || x < leftmost)) leftmost = x;
        return leftmost;
    }
};

struct KeyAt {
    int64_t frame; // given after this frame
    uint8_t code;
    bool pressed;
};

class TmsDemoMachineTest : public ShippedMachineFixture {
protected:
    FakeEmuHost host;
    FakeScreenCanvas canvas;

    void SetUp() override {
        host.canvas = &canvas;
        ASSERT_NO_FATAL_FAILURE(Choose(host, VELMORAN_PROGRAM_FOLDER, "tms-demo"));
        // The desktop's default synchronisation.
        EmuSettings.SyncPointsPerFrame = 49;
    }
    void TearDown() override {
        Computer.SetFrameHook({});
        ShippedMachineFixture::TearDown();
    }

    // Runs the machine for Frames frames, giving Keys between frames, and
    // answers the picture presented last after each frame Shots names.
    std::map<int64_t, Picture> Run(int64_t frames, const std::vector<KeyAt>& keys,
                                   const std::vector<int64_t>& shots) {
        std::map<int64_t, Picture> pictures;
        Computer.SetFrameHook([&](int64_t frame) {
            for (const KeyAt& key : keys)
                if (key.frame == frame) Computer.KeyEvent(key.code, key.pressed);
            if (std::find(shots.begin(), shots.end(), frame) == shots.end()) return;
            const tNoxGDI32Bitmap* shown = Computer.LastFrame();
            if (shown == nullptr || Computer.LastWidth() != kWidth || Computer.LastHeight() != kHeight)
                return;
            Picture& picture = pictures[frame];
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) picture.pixels.push_back(shown->GetPixel(x, y) & 0xFFFFFF);
        });
        const tComputerRunResult result = Computer.RunLimited({.Frames = frames});
        EXPECT_TRUE(result.Started);
        EXPECT_FALSE(result.Faulted);
        EXPECT_TRUE(host.Messages().empty()) << host.Messages().front();
        EXPECT_EQ(pictures.size(), shots.size()) << "a picture was not presented";
        return pictures;
    }
};

TEST_F(TmsDemoMachineTest, RightHeldForTenFramesMovesTheKeySpriteTenPixelsRight) {
    auto pictures = Run(64, {{50, kRight, true}, {60, kRight, false}}, {50, 63});
    ASSERT_EQ(pictures.size(), 2u);
    const int before = pictures[50].Leftmost(kLightYellow, kKeySpriteFirstLine, kKeySpriteFirstLine + 7);
    const int after = pictures[63].Leftmost(kLightYellow, kKeySpriteFirstLine, kKeySpriteFirstLine + 7);
    ASSERT_GE(before, 0);
    EXPECT_EQ(after, before + 10);
}

TEST_F(TmsDemoMachineTest, TypingAThenBShowsTheirGlyphsInTheTextLinesFirstCells) {
    auto pictures = Run(56, {{50, 'A', true}, {50, 'A', false}, {51, 'B', true}, {51, 'B', false}}, {50, 55});
    ASSERT_EQ(pictures.size(), 2u);
    const Picture& typed = pictures[55];
    const std::vector<uint32_t> blank = pictures[50].Cell(kTextColumn, kTextRow);
    EXPECT_EQ(blank, std::vector<uint32_t>(64, kDarkBlue));
    // The same glyphs, in the same third's ink, as in "KEYBOARD ECHO" above.
    EXPECT_EQ(typed.Cell(kTextColumn, kTextRow), typed.Cell(kTextColumn + 5, kLabelRow));
    EXPECT_EQ(typed.Cell(kTextColumn + 1, kTextRow), typed.Cell(kTextColumn + 3, kLabelRow));
    EXPECT_EQ(typed.Cell(kTextColumn + 2, kTextRow), blank);
}

TEST_F(TmsDemoMachineTest, SpaceChangesTheBackdrop) {
    auto pictures = Run(54, {{50, kSpace, true}, {51, kSpace, false}}, {50, 53});
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[50].At(0, 0), kDarkBlue);
    EXPECT_EQ(pictures[53].At(0, 0), kLightBlue);
}

} // namespace
