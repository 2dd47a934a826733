// The NES picture processor as a game meets it: register sequences and what
// they leave in its memory or read back, then pictures from memory built in
// a few lines, checked at chosen pixels.
#include "chips/video/VID_NES.h"

#include "support/VideoChipKit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

using namespace velmoran;
using namespace velmoran::test;

namespace {

class NesRegisters : public ::testing::Test {
protected:
    tTestNesMemory Memory;
    tVID_NES Chip;

    // The chip reaches its picture and sprite memory through this binding, so it comes before the
    // first register access.
    NesRegisters() { Memory.BindTo(Chip); }

    void Write(uint32_t index, uint8_t value) { Chip.WriteMemory(0x2000 + index, value); }
    uint8_t Read(uint32_t index) {
        // Starts from a value that the tests do not expect, so a read that leaves it untouched
        // shows up.
        uint8_t value = 0xEE;
        EXPECT_TRUE(Chip.ReadMemory(0x2000 + index, value));
        return value;
    }
    // The high byte goes first. The write toggle is shared with the scroll register, so this needs
    // it to be at its first half.
    void SetAddress(uint16_t address) {
        Write(6, uint8_t(address >> 8));
        Write(6, uint8_t(address));
    }
};

TEST_F(NesRegisters, DataWritesLandWhereThePictureSpaceMirrorsThem) {
    struct tCase {
        uint16_t Address;
        std::vector<uint32_t> Stored;
    };
    // The backdrop is one colour kept in eight places: a write to 3F00 or 3F10 fills them all.
    // Other palette addresses repeat every 32 bytes, so 3FE5 lands at 3F05, and 3000-3EFF lands
    // 1000h lower.
    const tCase cases[] = {
        {0x3F10, {0x3F00, 0x3F04, 0x3F08, 0x3F0C, 0x3F10, 0x3F14, 0x3F18, 0x3F1C}},
        {0x3F00, {0x3F00, 0x3F04, 0x3F08, 0x3F0C, 0x3F10, 0x3F14, 0x3F18, 0x3F1C}},
        {0x3F05, {0x3F05}},
        {0x3FE5, {0x3F05}},
        {0x3000, {0x2000}},
        {0x3EFF, {0x2EFF}},
        {0x2123, {0x2123}},
        {0x0042, {0x0042}},
    };
    for (const tCase& c : cases) {
        // A new memory and chip for each case, so the nonzero bytes found below come from this one
        // write.
        tTestNesMemory memory;
        tVID_NES chip;
        memory.BindTo(chip);
        chip.WriteMemory(6, uint8_t(c.Address >> 8));
        chip.WriteMemory(6, uint8_t(c.Address));
        chip.WriteMemory(7, 0x21);
        std::vector<uint32_t> stored;
        for (uint32_t a = 0; a < memory.Bytes.size(); ++a)
            if (memory.Bytes[a] != 0) stored.push_back(a);
        EXPECT_EQ(stored, c.Stored) << std::hex << c.Address;
        for (uint32_t a : stored) EXPECT_EQ(memory.Bytes[a], 0x21);
        // The address advances as it was set, not as it was mirrored: 3F10 becomes 3F11, and 3EFF
        // becomes 3F00.
        EXPECT_EQ(chip.Address(), (c.Address + 1) & 0x3FFF);
    }
}

TEST_F(NesRegisters, StatusReadsCountDownTheSpriteHitAndResetTheToggle) {
    Chip.set_VBLANK(true);
    EXPECT_TRUE(Chip.get_VBLANK());
    Write(6, 0x3F); // the first half of an address
    // Bit 7 is the vertical blank and bit 6 the sprite hit. The hit shows in 20 reads, this one
    // and the 19 below, and is gone in the next.
    EXPECT_EQ(Read(2), 0xC0);
    EXPECT_FALSE(Chip.get_VBLANK()) << "the read clears every bit";
    EXPECT_FALSE(Chip.WriteToggle());
    for (int32_t i = 0; i < 19; ++i) EXPECT_EQ(Read(2), 0x40) << i;
    EXPECT_EQ(Read(2), 0x00);
    // The next address write starts a new pair.
    Write(6, 0x21);
    Write(6, 0x08);
    EXPECT_EQ(Chip.Address(), 0x2108);

    Chip.set_VBLANK(true);
    Chip.set_VBLANK(false);
    EXPECT_EQ(Read(2), 0x40) << "the countdown outlives the line";
}

TEST_F(NesRegisters, ScrollTakesTwoWritesAndDropsRowsPastTheScreen) {
    Write(5, 10);
    Write(5, 240);
    EXPECT_EQ(Chip.ScrollX(), 10);
    // 240 is past the last row, 239, so the old value stays. The toggle still has to flip, or the
    // next X would be taken for Y.
    EXPECT_EQ(Chip.ScrollY(), 0);
    EXPECT_FALSE(Chip.WriteToggle()) << "flipped all the same";
    Write(5, 20);
    Write(5, 239);
    EXPECT_EQ(Chip.ScrollX(), 20);
    EXPECT_EQ(Chip.ScrollY(), 239);
}

TEST_F(NesRegisters, DataReadsAnswerTheBufferAndLoadTheNext) {
    Memory.Put(0x3F05, {0xFF});
    Memory.Put(0x2005, {0x77});
    SetAddress(0x3F05);
    EXPECT_EQ(Read(7), 0xFF) << "the buffer's power-on value";
    // Palette bytes go through the buffer like the others, and FF comes back as FF & 3F.
    EXPECT_EQ(Read(7), 0x3F) << "the palette byte, six bits of it";
    SetAddress(0x3005); // mirrors 2005h
    // This read returns the byte buffered earlier and fetches the one at 2005h for the next.
    Read(7);
    EXPECT_EQ(Read(7), 0x77);
    // The address stays in the mirror: two reads take 3005h to 3007h.
    EXPECT_EQ(Chip.Address(), 0x3007);

    // Bit 2 of the control register selects the step, which applies to reads and writes alike:
    // 2000h, 2020h, 2040h.
    Write(0, 0x04); // steps of 32
    SetAddress(0x2000);
    Read(7);
    EXPECT_EQ(Chip.Address(), 0x2020);
    Write(7, 1);
    EXPECT_EQ(Chip.Address(), 0x2040);
}

TEST_F(NesRegisters, SpriteMemoryAdvancesOnReadsAndWrites) {
    Memory.Put(tTestNesMemory::kOAM + 0x11, {0x5C});
    Write(3, 0x10);
    Write(4, 0xAB);
    EXPECT_EQ(Memory.Bytes[tTestNesMemory::kOAM + 0x10], 0xAB);
    EXPECT_EQ(Chip.OAMAddress(), 0x11);
    // The write moved the address from 10h to 11h, and the read moves it on as well.
    EXPECT_EQ(Read(4), 0x5C);
    EXPECT_EQ(Chip.OAMAddress(), 0x12);
}

TEST_F(NesRegisters, NoSequenceReachesBeyondItsMemory) {
    SetAddress(0xFFFF); // fourteen bits: 3FFFh
    EXPECT_EQ(Chip.Address(), 0x3FFF);
    // The step from 3FFFh wraps at fourteen bits, so the reads that follow start at address 0.
    Write(7, 1); // a palette entry, then 0 again
    Read(7);
    Read(7);
    Write(3, 0xFF);
    Write(4, 2);
    Write(4, 3); // wraps to OAM byte 0
    Read(4);
    EXPECT_EQ(Memory.Bytes[tTestNesMemory::kOAM + 0xFF], 2);
    EXPECT_EQ(Memory.Bytes[tTestNesMemory::kOAM], 3);
    EXPECT_EQ(Memory.Strays, 0);
    uint8_t value = 0;
    for (uint32_t index : {3u, 5u, 6u}) {
        EXPECT_TRUE(Chip.ReadMemory(index, value));
        EXPECT_EQ(value, 0) << index;
    }
}

TEST_F(NesRegisters, ControlAndMaskDecodeTheirBits) {
    EXPECT_TRUE(Chip.get_Changed());
    // The flag starts set, so it has to be cleared by hand before a later change can be seen.
    Chip.set_Changed(false);
    SetAddress(0x2000);
    EXPECT_FALSE(Chip.get_Changed()) << "an address moves nothing on screen";
    Write(0, 0x80);
    EXPECT_TRUE(Chip.get_NMIAllowed());
    EXPECT_TRUE(Chip.get_Changed());
    struct tCase {
        uint8_t Mask;
        uint32_t Fill;
    };
    // One colour bit alone gives a full blue, green or red fill, while a combination gives black.
    // The 0x1E added below sets other mask bits, which must not affect the fill.
    for (const tCase c :
         {tCase{0x20, 0x0000FF}, {0x40, 0x00FF00}, {0x80, 0xFF0000}, {0x60, 0}, {0xE0, 0}, {0, 0}}) {
        Write(1, c.Mask | 0x1E);
        EXPECT_EQ(Chip.FillColour(), c.Fill) << int(c.Mask);
        EXPECT_EQ(Read(1), c.Mask | 0x1E);
    }
}

// ---- pictures ----

class NesPicture : public ::testing::Test {
protected:
    tTestNesMemory Memory;
    tVID_NES Chip;
    tTestFrame Frame{0, tVID_NES::kScreenHeight};
    std::array<uint32_t, 64> Palette = TestPalette<64>();

    // Palette memory entry i holds i, so a pixel names its entry; both
    // layers shown, patterns at 0, the first name table.
    NesPicture() {
        Memory.BindTo(Chip);
        for (uint8_t i = 0; i < 32; ++i) Memory.Put(0x3F00 + i, {i});
        // Bits 3 and 4 of the mask show the background and the sprites.
        Chip.WriteMemory(1, 0x18);
    }

    bool Render() { return Chip.Render(Palette, Frame.Rows.data()); }
    uint32_t At(int32_t x, int32_t y) const { return Frame.At(x, y); }
    // A background pixel of colour number U shows entry U and holds U in byte 3.
    static uint32_t Background(uint32_t u) { return Entry(u) | u << 24; }

    // Every row of a tile's two planes.
    void Tile(uint32_t address, uint8_t low, uint8_t high = 0) {
        // A tile is 16 bytes, eight rows of the low plane and then eight of the high one, and a
        // pixel's colour is its low bit plus twice its high bit. Tile 1 is therefore at address 16
        // and tile 2 at 32.
        for (uint32_t row = 0; row < 8; ++row)
            Memory.Put(address + row, {low}), Memory.Put(address + 8 + row, {high});
    }
    void Sprite(uint32_t entry, uint8_t y, uint8_t tile, uint8_t attributes, uint8_t x) {
        Memory.Put(tTestNesMemory::kOAM + 4 * entry, {y, tile, attributes, x});
    }
    void HideSprites() {
        // A Y of FF puts the first line at 256, below the screen. This has to run before a test
        // places its own sprites, since it overwrites all 64 entries.
        for (uint32_t entry = 0; entry < 64; ++entry) Sprite(entry, 0xFF, 0, 0, 0);
    }
};

TEST_F(NesPicture, ScrollXShiftsTilesAndColumn32IsTheNextNameTable) {
    Tile(16, 0xFF);
    Memory.Put(0x2000, {1}); // row 0, column 0 of table 0
    Memory.Put(0x2400, {1}); // row 0, column 0 of table 1
    // Scrolled by 3, column 0 covers pixels 0-4, and column 32 begins at 256 - 3 = 253 with the
    // first tile of table 1.
    Chip.WriteMemory(5, 3);
    Chip.WriteMemory(5, 0);
    EXPECT_TRUE(Render());
    EXPECT_EQ(At(0, 0), Background(1));
    EXPECT_EQ(At(4, 0), Background(1));
    EXPECT_EQ(At(5, 0), Background(0));
    EXPECT_EQ(At(252, 0), Background(0));
    EXPECT_EQ(At(253, 0), Background(1));
    EXPECT_EQ(At(255, 7), Background(1));
    EXPECT_EQ(At(255, 8), Background(0));
    EXPECT_FALSE(Render()) << "nothing changed";
}

TEST_F(NesPicture, ScrollYPastTheLastRowContinuesInTheTableBelow) {
    Tile(16, 0xFF);
    Memory.Put(0x2800, {1});
    Chip.WriteMemory(5, 0);
    Chip.WriteMemory(5, 16);
    Render();
    EXPECT_EQ(At(0, 223), Background(0));
    EXPECT_EQ(At(0, 224), Background(1));
    EXPECT_EQ(At(7, 231), Background(1));
}

TEST_F(NesPicture, AttributeQuadrantsPickThePalette) {
    Tile(16, 0xFF);
    // A quadrant is two tiles wide and high, so cells 0, 2, 64 and 66 are the top-left tiles of
    // the four.
    for (uint32_t cell : {0u, 2u, 64u, 66u}) Memory.Put(0x2000 + cell, {1});
    // Read from the lowest pair of bits up, the quadrants get palettes 0, 1, 2 and 3. Colour 1 of
    // palette p is entry 4p + 1: 1, 5, 9 and 13.
    Memory.Put(0x23C0, {0b11100100});
    Render();
    EXPECT_EQ(At(0, 0), Background(1));
    EXPECT_EQ(At(16, 0), Background(5));
    EXPECT_EQ(At(0, 16), Background(9));
    EXPECT_EQ(At(23, 23), Background(13));
    EXPECT_EQ(At(8, 0), Background(0)) << "colour 0 stays the backdrop";
}

TEST_F(NesPicture, SpritesStartALineBelowTheirYAndStopAtTheScreen) {
    HideSprites();
    Tile(32, 0xFF); // tile 2: colour 1
    // The first line is Y + 1, so 238 leaves one line visible and 239 leaves none.
    Sprite(0, 238, 2, 0, 10);
    Sprite(1, 239, 2, 0, 30);
    // Four of the eight columns fit before the right edge. Sprite palettes start at entry 10h, so
    // palette 3 with colour 1 is 10h + 12 + 1 = 1Dh.
    Sprite(2, 9, 2, 3, 252);
    Render();
    EXPECT_EQ(At(10, 239), Entry(0x11));
    EXPECT_EQ(At(10, 238), Background(0));
    EXPECT_EQ(At(30, 239), Background(0));
    EXPECT_EQ(At(252, 10), Entry(0x1D));
    EXPECT_EQ(At(255, 17), Entry(0x1D));
    EXPECT_EQ(At(252, 18), Background(0));
    EXPECT_EQ(At(252, 9), Background(0));
}

TEST_F(NesPicture, FlipsMirrorShortAndTallSprites) {
    HideSprites();
    // Tile 3: its top-left pixel colour 1. Tiles 4 and 5 (a tall pair): the
    // top-left pixel colour 1, the bottom-right colour 2.
    Memory.Put(48, {0x80});
    Memory.Put(64, {0x80});
    // Tile 5 starts at 80. Adding 8 reaches its high plane and 7 its last row, and bit 0 is the
    // rightmost pixel.
    Memory.Put(80 + 8 + 7, {0x01});
    struct tCase {
        uint8_t Attributes;
        int32_t FirstX, LastX; // where colour 1 and (tall) colour 2 land
        int32_t FirstY, LastY;
    };
    const tCase cases[] = {
        {0x00, 0, 7, 0, 15},
        {0x40, 7, 0, 0, 15},
        {0x80, 0, 7, 15, 0},
        {0xC0, 7, 0, 15, 0},
    };
    for (const tCase& c : cases) {
        Chip.WriteMemory(0, 0x00);
        Sprite(0, 9, 3, c.Attributes, 40);
        Render();
        const int32_t shortY = 10 + (c.FirstY == 0 ? 0 : 7);
        EXPECT_EQ(At(40 + c.FirstX, shortY), Entry(0x11)) << "short " << int(c.Attributes);

        // Bit 5 of the control register makes sprites 16 lines high. A vertical flip then also
        // swaps the two tiles, which takes colour 1 from the first line to the last.
        Chip.WriteMemory(0, 0x20);
        Sprite(0, 9, 4, c.Attributes, 40);
        Render();
        EXPECT_EQ(At(40 + c.FirstX, 10 + c.FirstY), Entry(0x11)) << "tall " << int(c.Attributes);
        EXPECT_EQ(At(40 + c.LastX, 10 + c.LastY), Entry(0x12)) << "tall " << int(c.Attributes);
    }
    // An odd tall tile takes the pair at 1000h.
    Memory.Put(0x1000 + 64 + 3, {0x10});
    // Tile 5 is odd, so its pair starts at tile 4 of the upper patterns. Row 3 with bit 4 set is
    // pixel 3, hence (43, 13).
    Sprite(0, 9, 5, 0, 40);
    Render();
    EXPECT_EQ(At(43, 13), Entry(0x11));
}

TEST_F(NesPicture, BehindSpritesShowOverColourZeroAndEntryZeroIsInFront) {
    HideSprites();
    Tile(16, 0xF0); // background: colour 1 then colour 0
    Memory.Put(0x2000 + 2 * 32 + 2, {1});
    Tile(32, 0xFF);
    Sprite(0, 15, 2, 0x20, 16); // behind, lines 16-23
    Sprite(1, 40, 2, 0x00, 16); // in front of entry 2
    Sprite(2, 40, 2, 0x01, 16);
    Sprite(3, 60, 2, 0x20, 16); // behind, over entry 4 (byte 3 is 0 there)
    Sprite(4, 60, 2, 0x01, 16);
    Render();
    // The tile is colour 1 in pixels 16-19 and colour 0 in 20-23, so the sprite behind it appears
    // from 20 on.
    EXPECT_EQ(At(16, 16), Background(1));
    EXPECT_EQ(At(20, 16), Entry(0x11));
    EXPECT_EQ(At(16, 41), Entry(0x11));
    // The lower entry wins before priority is considered. Entry 3 hides entry 4 although it is
    // behind the background, which is colour 0 here.
    EXPECT_EQ(At(16, 61), Entry(0x11));
}

TEST_F(NesPicture, HiddenLayers) {
    HideSprites();
    Tile(16, 0xFF);
    Memory.Put(0x2000, {1});
    Tile(32, 0xFF);
    Sprite(0, 99, 2, 0x20, 100);
    // Bit 4 keeps the sprites on, bit 3 is clear, and bit 5 picks the blue that fills the screen
    // in place of the tiles.
    Chip.WriteMemory(1, 0x30); // background hidden, blue fill
    Render();
    EXPECT_EQ(At(0, 0), 0x0000FFu);
    EXPECT_EQ(At(200, 200), 0x0000FFu);
    EXPECT_EQ(At(100, 100), Entry(0x11)) << "behind a hidden background";
    Chip.WriteMemory(1, 0x08); // sprites hidden
    Render();
    EXPECT_EQ(At(0, 0), Background(1));
    EXPECT_EQ(At(100, 100), Background(0));
}

} // namespace
