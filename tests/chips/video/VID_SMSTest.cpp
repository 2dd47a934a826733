// The Master System's video processor as a game meets it: port sequences
// and what they read back, then mode 4 and Graphics II pictures from video
// memory built in a few lines, checked at chosen pixels.
#include "chips/video/VID_SMS.h"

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

// The ports: C control write, D data write, d data read, s status read, v
// and h counter reads, Y the VSYNC line set to Value.
class SmsPorts : public ::testing::TestWithParam<tPortCase> {};

// Each step's port letter becomes one chip call. Read ports return the byte that the step's value
// is held against, while writes return nullopt because they yield nothing to compare.
TEST_P(SmsPorts, ReadBackWhatTheSequenceLeaves) {
    tTestVideoMemory memory;
    // Every byte names the low half of its own address: address 0 holds 5Ah, 1 holds 5Bh and 11h
    // holds 6Bh, so a value read back shows where the address pointer stood.
    for (size_t i = 0; i < memory.Bytes.size(); ++i) memory.Bytes[i] = static_cast<uint8_t>(0x5A + i);
    tVID_SMS chip;
    chip.SetMemory(memory.Source());
    RunPortSteps(GetParam().Steps, [&](const tPortStep& s) -> std::optional<uint8_t> {
        switch (s.Port) {
        case 'C': chip.SetControlPort(s.Value); break;
        case 'D': chip.SetDataPort(s.Value); break;
        case 'Y': chip.set_VSYNC(s.Value != 0); break;
        case 'd': return chip.GetDataPort();
        case 's': return chip.GetStatePort();
        case 'v': return chip.GetVIndexPort();
        case 'h': return chip.GetHIndexPort();
        default: ADD_FAILURE() << "no port " << s.Port;
        }
        return std::nullopt;
    });
}

// In the write case the pointer goes back to 10h, so the reads give the stored 99h and then 6Bh
// from 11h. In the counter case the reads are numbered across both ports: V steps on reads 2 and
// 5, H on read 8. H is first read sixth, so it returns 0 twice; with a divider of its own it would
// step on its second read.
INSTANTIATE_TEST_SUITE_P(
    Sms, SmsPorts,
    ::testing::Values(
        // The read set-up loads the read-ahead byte from 0 and moves on to 1.
        tPortCase{"ReadAheadAfterReset", {{'d', 0xFF}, {'C', 0x00}, {'C', 0x00}, {'d', 0x5A}, {'d', 0x5B}}},
        tPortCase{
            "WriteSetUpStoresAtItsAddress",
            {{'C', 0x10}, {'C', 0x40}, {'D', 0x99}, {'C', 0x10}, {'C', 0x00}, {'d', 0x99}, {'d', 0x6B}}},
        // One divider serves both counters.
        tPortCase{"CountersStepEveryThirdRead",
                  {{'v', 0}, {'v', 1}, {'v', 1}, {'v', 1}, {'v', 2}, {'h', 0}, {'h', 0}, {'h', 1}, {'h', 1}}},
        tPortCase{"FrameFlagClearedByTheRead", {{'Y', 1}, {'s', 0x80}, {'s', 0x00}}}),
    PortCaseName);

// A control word takes two writes, low byte first. The second byte's top bits choose its meaning:
// 87h stores the first byte in register 7, and C0h points the data port at CRAM.
TEST(SmsPortsTest, ControlWordsWriteRegistersAndChooseCram) {
    tTestVideoMemory memory;
    tVID_SMS chip;
    chip.SetMemory(memory.Source());
    EXPECT_EQ(chip.Mode(), tVID_SMS::kMode4) << "power-on";
    chip.SetControlPort(0x12);
    chip.SetControlPort(0x87);
    EXPECT_EQ(chip.Register(7), 0x12);

    // All registers are kept and compared, so that a write to number 11 that folded onto an
    // existing register would show up.
    std::array<uint8_t, tVID_SMS::kRegisterCount> before;
    for (int32_t i = 0; i < tVID_SMS::kRegisterCount; ++i) before[i] = chip.Register(i);
    chip.SetControlPort(0x34);
    chip.SetControlPort(0x8B); // register 11 does not exist
    for (int32_t i = 0; i < tVID_SMS::kRegisterCount; ++i) EXPECT_EQ(chip.Register(i), before[i]) << i;

    chip.SetControlPort(0x05);
    chip.SetControlPort(0xC0);
    chip.SetDataPort(0x2A);
    EXPECT_EQ(chip.Cram(5), 0x2A);
    EXPECT_EQ(memory.Bytes[5], 0) << "CRAM, not video memory";
}

// SetMemory is not called here. The write moves the address from 0 to 1 and leaves its byte in the
// read-ahead buffer, which both reads then return.
TEST(SmsPortsTest, WithoutMemoryTheDataPortOnlyMovesTheAddress) {
    tVID_SMS chip;
    chip.SetDataPort(0x44);
    EXPECT_EQ(chip.Address(), 1);
    EXPECT_EQ(chip.GetDataPort(), 0x44) << "the read-ahead byte, not refilled";
    EXPECT_EQ(chip.GetDataPort(), 0x44);
}

// ---- pictures ----

class SmsPicture : public ::testing::Test {
protected:
    // Declared before Chip, so it is destroyed after the chip that was given its source.
    tTestVideoMemory Memory;
    tVID_SMS Chip;
    tTestFrame Frame;
    std::array<uint32_t, 256> Palette = TestPalette<256>();

    // These two addresses must agree with registers 2 and 5 as the constructor sets them, since
    // the helpers below write straight to memory.
    static constexpr uint32_t kNames = 0x3800;
    static constexpr uint32_t kSprites = 0x3F00;
    // Sprite pixels carry this mark on top of their colour, which tells them from a background
    // pixel of the same palette entry.
    static constexpr uint32_t kMark = tVID_SMS::kSpriteMark;

    // Mode 4, display on, names at 3800h, sprites at 3F00h with patterns
    // at 0; CRAM entry i holds i, so a pixel names its CRAM entry.
    SmsPicture() {
        Chip.SetMemory(Memory.Source());
        SetRegisters({{0, 0x04}, {1, 0x40}, {2, 0xFF}, {5, 0xFF}, {6, 0xFB}});
        Chip.SetControlPort(0x00);
        Chip.SetControlPort(0xC0);
        // The address advances with each data write, so a single set-up at CRAM address 0 serves
        // all 32 entries.
        for (uint8_t i = 0; i < 32; ++i) Chip.SetDataPort(i);
        // Without an end marker, the zeroed sprite table would count as a list of sprites at y 0.
        EndSprites(0);
    }

    void SetRegisters(std::initializer_list<std::pair<uint8_t, uint8_t>> values) {
        for (const auto& [index, value] : values) {
            // The value must go first, because the second write carries the register number and
            // completes the word.
            Chip.SetControlPort(value);
            Chip.SetControlPort(0x80 | index);
        }
    }
    bool Render() { return Chip.Render(Palette, Frame.Rows.data()); }
    uint32_t At(int32_t x, int32_t y) const { return Frame.At(x, y); }

    // Mode 4 tile pattern rows: four bit-planes each.
    void TileRow(uint32_t tile, uint32_t row, std::initializer_list<uint8_t> planes) {
        // A tile takes 32 bytes, four per row. The first plane is bit 0 of the colour and bit 7 is
        // the leftmost pixel, so {0x80, 0, 0, 0} gives pixel 0 colour 1.
        Memory.Put(32 * tile + 4 * row, planes);
    }
    void TileRows(uint32_t tile, std::initializer_list<uint8_t> planes) {
        for (uint32_t row = 0; row < 8; ++row) TileRow(tile, row, planes);
    }
    void Name(uint32_t row, uint32_t column, uint16_t entry) {
        // Entries are two bytes, low byte first, 32 to a row: row 1, column 2 lies at 3844h.
        Memory.Put(kNames + 64 * row + 2 * column, {uint8_t(entry), uint8_t(entry >> 8)});
    }
    void Sprite(uint8_t entry, uint8_t y, uint8_t x, uint8_t tile) {
        Memory.Put(kSprites + entry, {y});
        Memory.Put(kSprites + 128 + 2 * entry, {x, tile});
    }
    // A Y of D0h ends the list at this entry. A later Sprite call for the same entry overwrites
    // the marker, so call this last.
    void EndSprites(uint8_t entry) { Memory.Put(kSprites + entry, {0xD0}); }
};

// With both flips, pixel 0 of row 0 lands at (7, 7) and pixel 7 of row 7 at (0, 0). The second
// palette adds 16, so colours 1 and 2 become 17 and 18. Column 1 shows the same tile unflipped for
// comparison.
TEST_F(SmsPicture, TilesFlipAndSelectTheSpritePalette) {
    TileRow(1, 0, {0x80, 0, 0, 0}); // pixel 0 of row 0: colour 1
    TileRow(1, 7, {0, 0x01, 0, 0}); // pixel 7 of row 7: colour 2
    Name(0, 0, 0x0E01);             // both flips and the second palette
    Name(0, 1, 0x0001);
    EXPECT_TRUE(Render());
    EXPECT_EQ(At(0, 0), Entry(18));
    EXPECT_EQ(At(7, 7), Entry(17));
    EXPECT_EQ(At(1, 0), Entry(16)) << "colour 0 of the second palette";
    EXPECT_EQ(At(8, 0), Entry(1));
    EXPECT_EQ(At(15, 7), Entry(2));
    EXPECT_EQ(At(9, 0), Entry(0));
}

TEST_F(SmsPicture, ScrollMovesTheBackgroundAndRowsWrapAt224) {
    TileRows(2, {0xFF, 0, 0, 0});
    Name(0, 1, 2);
    SetRegisters({{8, 8}, {9, 220}});
    Render();
    // Background column 1 (x 8-15) at screen x 16-23; row 0 at lines 4-11.
    EXPECT_EQ(At(16, 4), Entry(1));
    EXPECT_EQ(At(23, 11), Entry(1));
    EXPECT_EQ(At(15, 4), Entry(0));
    EXPECT_EQ(At(24, 4), Entry(0));
    EXPECT_EQ(At(16, 3), Entry(0));
    EXPECT_EQ(At(16, 12), Entry(0));
}

TEST_F(SmsPicture, PriorityTilesCoverSpritesOnlyWhereTheirColourIsNotZero) {
    TileRows(3, {0xFF, 0, 0, 0}); // sprite: colour 1 throughout
    TileRows(4, {0xF0, 0, 0, 0}); // background: colour 1, then colour 0
    Name(1, 2, 0x1004);           // with priority, lines 8-15
    Name(2, 2, 0x0004);           // without, lines 16-23
    Sprite(0, 9, 16, 3);          // x 16-23, lines 10-17
    EndSprites(1);
    Render();
    EXPECT_EQ(At(16, 10), Entry(1)) << "priority, colour 1";
    EXPECT_EQ(At(20, 10), Entry(17) | kMark) << "priority, colour 0";
    EXPECT_EQ(At(16, 16), Entry(17) | kMark) << "no priority";
    EXPECT_EQ(At(24, 10), Entry(0));
}

TEST_F(SmsPicture, TheBlankedLeftColumnShowsTheBackdropOverEverything) {
    TileRows(3, {0xFF, 0, 0, 0});
    Name(0, 0, 0x1003);
    Sprite(0, 0xFF, 0, 3); // 255: the top line onwards
    EndSprites(1);
    // 24h keeps the mode 4 bit (04h) and adds the column blanking (20h). The backdrop colour 3
    // comes from the second palette: 16 + 3 = 19.
    SetRegisters({{0, 0x24}, {7, 0x03}});
    Render();
    EXPECT_EQ(At(0, 0), Entry(19));
    EXPECT_EQ(At(7, 3), Entry(19));
    EXPECT_EQ(At(8, 0), Entry(0));
}

TEST_F(SmsPicture, NineSpritesOnALineDrawEight) {
    TileRows(3, {0xFF, 0, 0, 0});
    // The sprites are 16 pixels apart and 8 wide, so none touch and only the overflow flag can be
    // set. The ninth starts at x 128.
    for (uint8_t entry = 0; entry < 9; ++entry) Sprite(entry, 9, uint8_t(16 * entry), 3);
    EndSprites(9);
    Render();
    EXPECT_EQ(At(112, 10), Entry(17) | kMark);
    EXPECT_EQ(At(128, 10), Entry(0)) << "the ninth";
    EXPECT_EQ(Chip.GetStatePort() & 0xE0, tVID_SMS::kOverflow);
    EXPECT_EQ(Chip.PeekStatus() & 0xE0, 0) << "mode 4 reads clear bits 7 to 5";

    EndSprites(8);
    Render();
    EXPECT_EQ(Chip.PeekStatus() & tVID_SMS::kOverflow, 0);
}

TEST_F(SmsPicture, ZoomDoublesSpritePixels) {
    TileRow(5, 0, {0x80, 0, 0, 0});
    Sprite(0, 9, 50, 5);
    EndSprites(1);
    SetRegisters({{1, 0x41}});
    Render();
    EXPECT_EQ(At(50, 10), Entry(17) | kMark);
    EXPECT_EQ(At(51, 11), Entry(17) | kMark);
    EXPECT_EQ(At(52, 10), Entry(0));
    EXPECT_EQ(At(50, 12), Entry(0));
}

TEST_F(SmsPicture, SpritesCollideOnlyWhereBothHaveColour) {
    TileRows(3, {0xFF, 0, 0, 0});
    TileRows(7, {0xF0, 0, 0, 0}); // pixels 4-7 transparent
    struct tCase {
        const char* Name;
        uint8_t SecondX;
        bool Collision;
    };
    // The first sprite covers x 100-107. At 102 the second has colour on 102-105, inside it; at 96
    // its colour ends at 99 and only its transparent half overlaps.
    const tCase cases[] = {
        {"coloured pixels meet", 102, true},
        {"only transparent pixels over the first", 96, false},
    };
    for (const tCase& c : cases) {
        Sprite(0, 9, 100, 3);
        Sprite(1, 9, c.SecondX, 7);
        EndSprites(2);
        // The read clears a collision left by the previous case.
        Chip.GetStatePort();
        Render();
        EXPECT_EQ((Chip.PeekStatus() & tVID_SMS::kCollision) != 0, c.Collision) << c.Name;
        EXPECT_EQ(At(102, 10), Entry(17) | kMark) << c.Name << ": the first sprite stays in front";
    }
}

TEST_F(SmsPicture, DisplayOffShowsEntryZero) {
    Frame = tTestFrame(7);
    SetRegisters({{1, 0x00}});
    EXPECT_TRUE(Render());
    EXPECT_EQ(At(0, 0), Entry(0));
    EXPECT_EQ(At(255, 191), Entry(0));
}

// Graphics II: names at 1800h, colours at 0, patterns at 2000h, sprites at
// 1B00h with their patterns at 0 (names from F0h on, clear of the colours used).
class SmsGraphics2 : public SmsPicture {
protected:
    SmsGraphics2() {
        // The base constructor has already run, so register 1 still has the display on. Its end
        // marker at 3F00h lies outside the new sprite table, so each test must end its own list.
        SetRegisters({{0, 0x02}, {2, 0x06}, {3, 0x7F}, {4, 0x07}, {5, 0x36}, {6, 0x00}, {7, 0x06}});
    }
    // This and the two helpers below hide the base class's versions, whose table layout is
    // different.
    static constexpr uint32_t kSprites = 0x1B00;
    void Sprite(uint8_t entry, uint8_t y, uint8_t x, uint8_t name, uint8_t colour) {
        Memory.Put(kSprites + 4 * entry, {y, x, name, colour});
    }
    void EndSprites(uint8_t entry) { Memory.Put(kSprites + 4 * entry, {0xD0}); }
};

TEST_F(SmsGraphics2, TheBackgroundTakesPaletteEntriesFrom240) {
    ASSERT_EQ(Chip.Mode(), tVID_SMS::kGraphics2);
    EndSprites(0);
    Memory.Put(0x1800 + 32 + 2, {5});
    Memory.Put(0x2000 + 5 * 8, {0xF0});
    Memory.Put(5 * 8, {0x4A});
    Memory.Put(0x1800 + 32 + 3, {6});
    Memory.Put(0x2000 + 6 * 8, {0xFF});
    Memory.Put(6 * 8, {0x0A});
    Render();
    EXPECT_EQ(At(16, 8), Entry(244));
    EXPECT_EQ(At(20, 8), Entry(250));
    EXPECT_EQ(At(24, 8), Entry(246)) << "colour 0: the backdrop";
}

TEST_F(SmsGraphics2, SpritesFollowTheTmsRules) {
    // Eight solid rows for name F0h, so any overlap of two drawn sprites is a collision.
    Memory.Fill(0xF0 * 8, 8, 0xFF);
    for (uint8_t entry = 0; entry < 5; ++entry)
        Sprite(entry, 9, uint8_t(20 * entry), 0xF0, uint8_t(2 + entry));
    Sprite(5, 9, 2, 0xF0, 0x00); // a sixth, transparent, over the first
    EndSprites(6);
    Render();
    for (int32_t entry = 0; entry < 4; ++entry) EXPECT_EQ(At(20 * entry, 10), Entry(2 + entry) | kMark);
    EXPECT_EQ(At(80, 10), Entry(246)) << "the fifth is not drawn";
    EXPECT_EQ(Chip.PeekStatus() & 0x60, tVID_SMS::kOverflow) << "the sixth is not drawn: no collision";
    EXPECT_EQ(Chip.GetStatePort() & 0x60, tVID_SMS::kOverflow);

    // Entry 1 now covers x 4-11 and meets the first sprite's 0-7, and both are among the four
    // drawn. The status read then clears overflow but leaves the collision bit, unlike in mode 4.
    Sprite(1, 9, 4, 0xF0, 3); // now over the first
    Render();
    EXPECT_EQ(Chip.GetStatePort() & 0x60, 0x60);
    EXPECT_EQ(Chip.PeekStatus() & 0xE0, tVID_SMS::kCollision) << "TMS-mode reads keep the collision bit";
}

} // namespace
