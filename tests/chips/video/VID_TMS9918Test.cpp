// The TMS9918 as a machine's program meets it: port sequences and what they
// read back, then pictures drawn from video memory built in a few lines and
// checked at chosen pixels.
#include "chips/video/VID_TMS9918.h"

#include "support/PortSteps.h"
#include "support/VideoChipKit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

using namespace velmoran;
using namespace velmoran::test;

namespace {

// ---- ports ----

// The ports: C control write, D data write, d data read, s status read,
// V the VBLANK line set to Value.
class TmsPorts : public ::testing::TestWithParam<tPortCase> {};

TEST_P(TmsPorts, ReadBackWhatTheSequenceLeaves) {
    tTestVideoMemory memory;
    tVID_TMS9918 chip;
    chip.SetMemory(memory.Source());
    RunPortSteps(GetParam().Steps, [&](const tPortStep& s) -> std::optional<uint8_t> {
        switch (s.Port) {
        case 'C': chip.SetRegPort(s.Value); break;
        case 'D': chip.SetMemPort(s.Value); break;
        case 'V': chip.set_VBLANK(s.Value != 0); break;
        case 'd': return chip.GetMemPort();
        case 's': return chip.GetStatePort();
        default: ADD_FAILURE() << "no port " << s.Port;
        }
        return std::nullopt;
    });
}

INSTANTIATE_TEST_SUITE_P(
    Tms9918, TmsPorts,
    ::testing::Values(
        // Bit 6 (write set-up) makes no difference to the address.
        tPortCase{"WriteSetUpAddressesZero",
                  {{'C', 0x34},
                   {'C', 0x52},
                   {'D', 0x11},
                   {'C', 0x00},
                   {'C', 0x40},
                   {'D', 0x22},
                   {'C', 0x00},
                   {'C', 0x00},
                   {'d', 0x22},
                   {'C', 0x34},
                   {'C', 0x12},
                   {'d', 0x11}}},
        tPortCase{"RegisterSevenTakesFive", {{'C', 0x05}, {'C', 0x87}}},
        // Were the latch still full after the data write, 10h would end the
        // pair and the read would come from 1000h.
        tPortCase{"DataAccessEmptiesTheLatch",
                  {{'C', 0x10},
                   {'C', 0x40},
                   {'D', 0x77},
                   {'C', 0x00},
                   {'D', 0x66},
                   {'C', 0x10},
                   {'C', 0x00},
                   {'d', 0x77}}},
        tPortCase{
            "TheAddressWrapsAt16K",
            {{'C', 0xFF}, {'C', 0x7F}, {'D', 0x01}, {'D', 0x02}, {'C', 0x00}, {'C', 0x00}, {'d', 0x02}}},
        tPortCase{"FrameFlagWithInterruptsEnabled",
                  {{'C', 0x20}, {'C', 0x81}, {'V', 1}, {'s', 0x80}, {'s', 0x00}}},
        tPortCase{"NoFrameFlagWithInterruptsDisabled", {{'C', 0x00}, {'C', 0x81}, {'V', 1}, {'s', 0x00}}}),
    PortCaseName);

TEST(Tms9918Ports, RegisterWritesLandAndMarkTheChipChanged) {
    tVID_TMS9918 chip;
    EXPECT_EQ(chip.Register(1), 0x80) << "power-on";
    chip.set_Changed(false);
    chip.SetRegPort(0x05);
    chip.SetRegPort(0x87);
    EXPECT_EQ(chip.Register(7), 0x05);
    EXPECT_TRUE(chip.get_Changed());
    chip.SetRegPort(0x20);
    chip.SetRegPort(0x81);
    EXPECT_TRUE(chip.get_IRQAllowed());
}

TEST(Tms9918Ports, WithoutMemoryWritesGoNowhereAndReadsAnswerZero) {
    tVID_TMS9918 chip;
    chip.SetMemPort(0x55);
    EXPECT_EQ(chip.GetMemPort(), 0);
    tTestVideoMemory memory;
    memory.Bytes.resize(0x100); // shorter than the chip addresses
    chip.SetMemory(memory.Source());
    chip.SetRegPort(0x00);
    chip.SetRegPort(0x41); // 0100h: just past the end
    chip.SetMemPort(0x55);
    EXPECT_EQ(memory.Bytes.size(), 0x100u);
    tTestFrame frame(7);
    const auto palette = TestPalette<16>();
    EXPECT_FALSE(chip.Render(palette, frame.Rows.data()));
    EXPECT_EQ(frame.At(0, 0), 7u) << "nothing drawn from a short memory";
}

// ---- pictures ----

class TmsPicture : public ::testing::Test {
protected:
    tTestVideoMemory Memory;
    tVID_TMS9918 Chip;
    tTestFrame Frame{0x123456};
    std::array<uint32_t, 16> Palette = TestPalette<16>();

    TmsPicture() { Chip.SetMemory(Memory.Source()); }

    void SetRegisters(std::initializer_list<std::pair<uint8_t, uint8_t>> values) {
        for (const auto& [index, value] : values) {
            Chip.SetRegPort(value);
            Chip.SetRegPort(0x80 | index);
        }
    }
    bool Render() { return Chip.Render(Palette, Frame.Rows.data()); }
    uint32_t At(int32_t x, int32_t y) const { return Frame.At(x, y); }

    // Graphics II, names at 1800h, colours at 2000h and patterns at 0000h,
    // both tables full size; sprites at 1B00h with patterns at 3800h.
    void Graphics2() {
        SetRegisters({{0, 0x02}, {1, 0x40}, {2, 0x06}, {3, 0xFF}, {4, 0x03}, {5, 0x36}, {6, 0x07}});
    }
    static constexpr uint32_t kSprites = 0x1B00;
    static constexpr uint32_t kSpritePatterns = 0x3800;
    void Sprite(uint8_t entry, uint8_t y, uint8_t x, uint8_t name, uint8_t colour) {
        Memory.Put(kSprites + 4 * entry, {y, x, name, colour});
    }
    void EndSprites(uint8_t entry) { Memory.Put(kSprites + 4 * entry, {0xD0}); }
    // Pattern Name of 8 x 8 sprites: every row Bits.
    void SpritePattern(uint8_t name, uint8_t bits) { Memory.Fill(kSpritePatterns + 8 * name, 8, bits); }
};

TEST_F(TmsPicture, Graphics1TakesColoursFromTheNamesGroup) {
    // Names at 1800h, colours at 2000h, patterns at 0000h.
    SetRegisters({{0, 0x00}, {1, 0x40}, {2, 0x06}, {3, 0x80}, {4, 0x00}, {7, 0x01}});
    Memory.Put(0x1800 + 2 * 32 + 3, {0x41});
    Memory.Put(0x2000 + (0x41 >> 3), {0x4A});
    Memory.Put(0x41 * 8 + 5, {0x81});
    EXPECT_TRUE(Render());
    EXPECT_EQ(At(24, 21), Entry(4));
    EXPECT_EQ(At(25, 21), Entry(10));
    EXPECT_EQ(At(31, 21), Entry(4));
    EXPECT_EQ(At(25, 20), Entry(10)) << "a clear pattern bit";
    EXPECT_EQ(At(24, 24), Entry(1)) << "name 0, colour byte 0: the backdrop";
}

// Each third of the screen takes its own part of the tables as far as
// registers 4 (patterns) and 3 (colours) let it.
TEST_F(TmsPicture, Graphics2ThirdsFollowTheTableMasks) {
    struct tCase {
        uint8_t R3, R4;
        int32_t Third;
        uint32_t PatternThird, ColourThird;
    };
    const tCase cases[] = {
        {0xFF, 0x03, 0, 0, 0}, {0xFF, 0x03, 1, 1, 1},
        {0xFF, 0x03, 2, 2, 2}, {0xFF, 0x00, 2, 0, 2}, // one pattern third for all
        {0x9F, 0x03, 1, 1, 0},                        // one colour third for all
        {0xFF, 0x01, 2, 0, 2},                        // the third's bit 1 masked away: the first
    };
    for (const tCase& c : cases) {
        Memory.Bytes.assign(kVideoMemorySize, 0);
        Graphics2();
        SetRegisters({{3, c.R3}, {4, c.R4}});
        const int32_t y = 64 * c.Third + 8 + 3;
        Memory.Put(0x1800 + (y / 8) * 32 + 5, {7});
        for (uint32_t third = 0; third < 3; ++third) {
            Memory.Put(third * 0x800 + 7 * 8 + 3, {static_cast<uint8_t>(0xF0 >> third)});
            Memory.Put(0x2000 + third * 0x800 + 7 * 8 + 3, {static_cast<uint8_t>(0x21 + 0x11 * third)});
        }
        Render();
        // Pattern third t sets pixels from x = 40 + t to 43 + t; colour third t
        // gives foreground 2 + t and background 1 + t.
        const uint32_t foreground = Entry(2 + c.ColourThird);
        const uint32_t background = Entry(1 + c.ColourThird);
        for (int32_t x = 40; x < 48; ++x) {
            const bool set = x >= 40 + int32_t(c.PatternThird) && x < 44 + int32_t(c.PatternThird);
            EXPECT_EQ(At(x, y), set ? foreground : background)
                << "R3 " << int(c.R3) << " R4 " << int(c.R4) << " third " << c.Third << " x " << x;
        }
    }
}

TEST_F(TmsPicture, TextCellsAreSixPixelsAndTheRightEdgeKeepsItsContent) {
    // Text, names at 0, patterns at 0800h, text colour 15 on backdrop 4.
    SetRegisters({{1, 0x50}, {2, 0x00}, {4, 0x01}, {7, 0xF4}});
    Memory.Put(1, {2});
    Memory.Put(0x800 + 2 * 8 + 0, {0xA8}); // 101010: the two low bits are not shown
    Render();
    EXPECT_EQ(At(6, 0), Entry(15));
    EXPECT_EQ(At(7, 0), Entry(4));
    EXPECT_EQ(At(10, 0), Entry(15));
    EXPECT_EQ(At(11, 0), Entry(4));
    EXPECT_EQ(At(239, 100), Entry(4));
    EXPECT_EQ(At(240, 100), 0x123456u);
    EXPECT_EQ(At(255, 0), 0x123456u);
}

TEST_F(TmsPicture, MulticolourBlocksAreFourPixelsSquare) {
    SetRegisters({{1, 0x48}, {2, 0x00}, {4, 0x01}, {7, 0x06}});
    Memory.Put(0, {2});
    Memory.Put(0x800 + 2 * 8, {0x3C, 0x50});
    Render();
    EXPECT_EQ(At(0, 0), Entry(3));
    EXPECT_EQ(At(3, 3), Entry(3));
    EXPECT_EQ(At(4, 0), Entry(12));
    EXPECT_EQ(At(7, 3), Entry(12));
    EXPECT_EQ(At(0, 4), Entry(5));
    EXPECT_EQ(At(4, 4), Entry(6)) << "colour 0 shows the backdrop";
}

TEST_F(TmsPicture, BackdropZeroShowsEntryOneWithTheDisplayOnAndOff) {
    SetRegisters({{1, 0x00}, {7, 0x00}});
    EXPECT_TRUE(Render());
    EXPECT_EQ(At(0, 0), Entry(1));
    EXPECT_EQ(At(255, 191), Entry(1));
    EXPECT_FALSE(Render()) << "nothing new to store";
    SetRegisters({{7, 0x05}});
    Render();
    EXPECT_EQ(At(128, 96), Entry(5));

    Graphics2();
    SetRegisters({{7, 0x00}});
    Render();
    EXPECT_EQ(At(128, 96), Entry(1)) << "tile colour 0 on backdrop 0";
}

// ---- sprites ----

TEST_F(TmsPicture, ASpriteCoversTheLinesBelowItsPosition) {
    Graphics2();
    SpritePattern(1, 0xFF);
    Sprite(0, 0, 100, 1, 9);
    Sprite(1, 0xFC, 20, 1, 9); // -4: sliding in from the top
    EndSprites(2);
    Render();
    EXPECT_NE(At(100, 0), Entry(9));
    EXPECT_EQ(At(100, 1), Entry(9));
    EXPECT_EQ(At(100, 8), Entry(9));
    EXPECT_NE(At(100, 9), Entry(9));
    EXPECT_EQ(At(20, 0), Entry(9));
    EXPECT_EQ(At(20, 4), Entry(9)) << "its last row";
    EXPECT_NE(At(20, 5), Entry(9));
}

TEST_F(TmsPicture, SpritesAreCutAtTheEdgesAndTheEarlyClockMovesThem) {
    Graphics2();
    SpritePattern(1, 0xFF);
    Sprite(0, 9, 250, 1, 9);
    Sprite(1, 29, 40, 1, 0x8A); // early clock: x = 8
    Sprite(2, 49, 28, 1, 0x8B); // early clock: x = -4, four columns left
    EndSprites(3);
    Render();
    EXPECT_EQ(At(250, 10), Entry(9));
    EXPECT_EQ(At(255, 10), Entry(9));
    EXPECT_NE(At(0, 10), Entry(9)) << "nothing wraps to the left edge";
    EXPECT_NE(At(7, 30), Entry(10));
    EXPECT_EQ(At(8, 30), Entry(10));
    EXPECT_EQ(At(15, 30), Entry(10));
    EXPECT_EQ(At(0, 50), Entry(11));
    EXPECT_EQ(At(3, 50), Entry(11));
    EXPECT_NE(At(4, 50), Entry(11));
}

TEST_F(TmsPicture, LargeSpritesTakeFourQuartersFromAMultipleOfFour) {
    Graphics2();
    SetRegisters({{1, 0x42}});
    // Quarters 4 to 7 each set one pixel of every row.
    for (uint8_t quarter = 0; quarter < 4; ++quarter) SpritePattern(4 + quarter, 0x80 >> quarter);
    Sprite(0, 9, 100, 5, 9); // name 5 counts as 4
    EndSprites(1);
    Render();
    EXPECT_EQ(At(100, 10), Entry(9)) << "upper left: quarter 4";
    EXPECT_EQ(At(101, 18), Entry(9)) << "lower left: quarter 5";
    EXPECT_EQ(At(110, 10), Entry(9)) << "upper right: quarter 6";
    EXPECT_EQ(At(111, 18), Entry(9)) << "lower right: quarter 7";
    EXPECT_NE(At(100, 18), Entry(9));
    EXPECT_NE(At(108, 10), Entry(9));
}

TEST_F(TmsPicture, FiveOnALineDrawFourAndReportTheFifth) {
    Graphics2();
    SpritePattern(1, 0xFF);
    for (uint8_t entry = 0; entry < 5; ++entry) Sprite(entry, 9, uint8_t(20 * entry), 1, uint8_t(2 + entry));
    EndSprites(5);
    Render();
    for (int32_t entry = 0; entry < 4; ++entry) EXPECT_EQ(At(20 * entry, 10), Entry(2 + entry));
    EXPECT_NE(At(80, 10), Entry(6));
    EXPECT_EQ(Chip.PeekStatus() & 0x5F, 0x44) << "fifth sprite: entry 4";
    EXPECT_EQ(Chip.GetStatePort() & 0xE0, 0x40);
    EXPECT_EQ(Chip.PeekStatus() & 0xE0, 0) << "a status read clears bits 7 to 5";

    EndSprites(4); // four alone
    Render();
    EXPECT_EQ(Chip.PeekStatus() & 0x5F, 0x04) << "no fifth; the scan stopped at the terminator";
}

TEST_F(TmsPicture, TheLowestEntryIsInFrontAndCollisionsNeedTouchingPixels) {
    Graphics2();
    SpritePattern(1, 0xF0);
    SpritePattern(2, 0x0F);
    struct tCase {
        const char* Name;
        uint8_t SecondX, SecondName, SecondColour;
        bool Collision;
    };
    const tCase cases[] = {
        {"same pixels", 100, 1, 5, true},
        {"boxes overlap, pixels do not", 100, 2, 5, false},
        {"transparent sprites collide too", 102, 1, 0, true},
        {"apart", 120, 1, 5, false},
    };
    for (const tCase& c : cases) {
        Sprite(0, 9, 100, 1, 9);
        Sprite(1, 9, c.SecondX, c.SecondName, c.SecondColour);
        EndSprites(2);
        Chip.GetStatePort();
        Render();
        EXPECT_EQ((Chip.PeekStatus() & 0x20) != 0, c.Collision) << c.Name;
        EXPECT_EQ(At(100, 10), Entry(9)) << c.Name;
    }
}

} // namespace
