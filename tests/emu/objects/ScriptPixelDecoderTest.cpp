// The pixel decoder as scripts use it: a program of bit positions and masks
// decoding a stream into a bitmap stream.
#include "support/ScriptModuleRun.h"

#include <gtest/gtest.h>

#include <string>

using namespace velmoran;
using velmoran::test::RunForText;

namespace {

// Eight one-bit pixels, most significant bit first, palette 0 black and 1
// white, over a source holding A5 3C; a 4 x 4 bitmap.
const char* kOneBitDecoder =
    "USE INTERNAL \"PIXELDECODER\" AS D\nUSE INTERNAL \"MEMORYSTREAM\" AS M\nUSE INTERNAL \"BITMAP\" AS B\n"
    "DIM I AS INTEGER\nDIM Row AS STRING\n"
    "B.Width = 4\nB.Height = 4\nM.Byte(0) = 0xA5\nM.Byte(1) = 0x3C\nM.Pos = 0\n"
    "D.PixelCount = 8\nD.Palette(0) = 0\nD.Palette(1) = 0xFFFFFF\n"
    "FOR I = 0 TO 7\nD.PixelOffset(I) = 7 - I\nD.PixelMask(I) = 1\nNEXT\n";

// The bitmap's first 12 pixels, 1 for white, 0 for black, 2 for the grey
// the bitmap was filled with.
const char* kPrintPixels = "Row = \"\"\nFOR I = 0 TO 11\n"
                           "IF B.Pixel(I AND 3, I / 4 - (I AND 3) / 4) = 0xFFFFFF THEN\nRow = Row + \"1\"\n"
                           "ELSEIF B.Pixel(I AND 3, I / 4 - (I AND 3) / 4) = 0 THEN\nRow = Row + \"0\"\n"
                           "ELSE\nRow = Row + \"2\"\nEND IF\nNEXT\nPRINT Row\n";

std::string Decode(const std::string& body) {
    return RunForText(std::string(kOneBitDecoder) +
                      "FOR I = 0 TO 15\nB.Pixel(I AND 3, I / 4 - (I AND 3) / 4) = 0x808080\nNEXT\n" + body +
                      kPrintPixels);
}

TEST(ScriptPixelDecoder, DecodesBitsIntoPixels) {
    struct tCase {
        const char* Body;
        const char* Printed;
    };
    const tCase cases[] = {
        {"D.Execute(M.Object, B.Object, 0)\n", "101001012222\n"},
        {"D.Offset = 8\nD.Execute(M.Object, B.Object, 0)\n", "001111002222\n"},
        // The source's position is where bit 0 lies.
        {"M.Pos = 1\nD.Execute(M.Object, B.Object, 0)\n", "001111002222\n"},
        // Starting on the last row wraps to row 0 after it.
        {"D.Execute(M.Object, B.Object, 3)\nPRINT B.Pixel(0, 3); B.Pixel(3, 3)\n",
         "167772150\n010122222222\n"},
        // A bit position in the last byte takes its high bits from the
        // first: index 4 (white) comes only from A5's low bit.
        {"D.PixelOffset(0) = 14\nD.PixelMask(0) = 6\nD.Palette(4) = 0xFFFFFF\n"
         "D.Execute(M.Object, B.Object, 0)\n",
         "101001012222\n"},
        // A palette mask lets index 1 change only the green channel.
        {"D.PaletteMask(1) = 0xFF00\nD.Execute(M.Object, B.Object, 0)\nPRINT B.Pixel(0, 0); B.Pixel(1, 0)\n",
         "84540160\n202002022222\n"},
        {"D.Reset\nPRINT D.PixelCount; D.Offset\nD.Execute(M.Object, B.Object, 0)\n", "00\n222222222222\n"},
        {"D.Execute(M.Object, B.Object, 4)\n", "error 12"},
        {"D.Execute(B.Object, M.Object, 0)\n", "error 12"},
    };
    for (const tCase& test : cases) EXPECT_EQ(Decode(test.Body), test.Printed) << test.Body;
}

TEST(ScriptPixelDecoder, ProgramLimitsAndChangedFlag) {
    EXPECT_EQ(RunForText("USE INTERNAL \"PIXELDECODER\" AS D\n"
                         "PRINT D.Changed; D.PixelMask(0); D.PixelOffset(5)\n"
                         "D.Changed = FALSE\nD.PixelCount = 2000000\nPRINT D.PixelCount; D.Changed\n"
                         "D.PixelOffset(1) = 0x1FFFFFF\nD.PixelMask(1) = 0x81\n"
                         "PRINT D.PixelOffset(1); D.PixelMask(1); D.PaletteMask(9)\n"),
              "TRUE00\n1000000TRUE\n16777215129" + std::to_string(0xFFFFFFFFu) + "\n");
}

// A bitmap stream enlarged behind its back offers no block, so the decoder
// reads it through the stream.
TEST(ScriptPixelDecoder, DecodesFromAStreamWithoutABlock) {
    EXPECT_EQ(Decode("USE INTERNAL \"BITMAP\" AS S\nS.Width = 1\nS.Height = 1\nS.Byte(0) = 0xA5\nS.Pos = 0\n"
                     "D.Execute(S.Object, B.Object, 0)\n"),
              "101001012222\n");
}

} // namespace
