// The bitmap stream as scripts use it: sizing, pixels, palette, mask
// drawing and picture files, and the stream view of an enlarged picture.
#include "emu/objects/ScriptBitmap.h"

#include "support/ScriptModuleRun.h"
#include "support/TestPictures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace velmoran;
using velmoran::test::RunForText;

namespace {

// At four bytes a pixel this picture holds 320 * 200 * 4 = 256000 bytes. A row takes 1280 of them,
// and the last pixel starts at byte 255996; the cases below rely on these numbers.
const char* kSized = "USE INTERNAL \"BITMAP\" AS B\nB.Width = 320\nB.Height = 200\n";

struct tCase {
    const char* Body;
    const char* Printed;
};

// The prologue goes in front of every body and each case is its own RunForText call, so no case
// builds on the object of an earlier one. Printed is either the script's output or the text of the
// error that stopped it.
void RunCases(const char* prologue, std::initializer_list<tCase> cases) {
    for (const tCase& test : cases)
        EXPECT_EQ(RunForText(std::string(prologue) + test.Body), test.Printed) << test.Body;
}

TEST(ScriptBitmap, SizesPixelsAndPalette) {
    // A width above the limit is cut to 16384 instead of refused, and with no height yet the size
    // stays 0. Palette indexes wrap: 513 lands on entry 1, which is why it reads back the 7.
    RunCases("USE INTERNAL \"BITMAP\" AS B\n",
             {
                 {"B.Width = 20000\nPRINT B.Width; \" \"; B.Height; \" \"; B.Size\n", "16384 0 0\n"},
                 {"B.Width = 320\nB.Height = 200\nPRINT B.Width; \" \"; B.Height; \" \"; B.Size\n",
                  "320 200 256000\n"},
                 {"B.Palette(1) = 7\nPRINT B.Palette(513); \" \"; B.Palette(2)\n", "7 0\n"},
             });
    // Pixel (5, 1) lies at byte (1 * 320 + 5) * 4 = 1300, so Dword(1300) reads the same value.
    // Pixels outside the picture are ignored on writing and read as 0, while stream access past
    // byte 255999 raises error 30. In WritePalPixels the index -1 writes nothing and does not
    // advance: 3 and 7 fill pixels 0 and 1, leaving the position at 8. Setting one side to 0 drops
    // the other as well.
    RunCases(kSized, {
                         {"B.Pixel(5, 1) = 0x123456\nPRINT B.Pixel(5, 1); \" \"; B.Dword(1300)\n",
                          "1193046 1193046\n"},
                         {"B.Pixel(-1, 0) = 9\nB.Pixel(320, 0) = 9\nB.Pixel(0, 200) = 9\n"
                          "PRINT B.Pixel(-1, 0); B.Pixel(320, 0); B.Pixel(0, -1); B.Pixel(0, 200)\n",
                          "0000\n"},
                         {"B.Palette(3) = 33\nB.Palette(7) = 77\nB.WritePalPixels(3, -1, 7)\n"
                          "PRINT B.Pos; \" \"; B.Pixel(0, 0); \" \"; B.Pixel(1, 0)\n",
                          "8 33 77\n"},
                         {"B.Pos = 255996\nB.WritePalPixels(1, 2)\n", "error 30"},
                         // The picture's size stands: only 0 (no picture) is accepted.
                         {"B.Size = 5\n", "error 12"},
                         {"B.Size = 0\nPRINT B.Width; \" \"; B.Height; \" \"; B.Size\n", "0 0 0\n"},
                         {"B.Dword(256000) = 1\n", "error 30"},
                         {"B.Width = 0\nPRINT B.Width; \" \"; B.Height; \" \"; B.Size\n", "0 0 0\n"},
                     });
}

TEST(ScriptBitmap, DrawBitMaskUsesEveryBitOnce) {
    // Each script prints the number of mask bits used, then sample pixels: 1 where a bit was set,
    // 2 where it was clear, 0 where nothing was drawn. The lowest bit comes first, so mask 255
    // over 8 x 8 sets row 0 and clears the rest. A negative side draws backwards from the start:
    // width -8 from x = 10 covers 10 down to 3, and height -3 from y = 10 covers rows 10 to 8. The
    // huge height with width 0 must end at once with 0.
    RunCases(
        kSized,
        {
            {"PRINT B.DrawBitMask(0, 0, 8, 8, 255, 1, 2); B.Pixel(7, 0); B.Pixel(0, 1); B.Pixel(7, 7); "
             "B.Pixel(0, 8)\n",
             "641220\n"},
            {"PRINT B.DrawBitMask(0, 0, 8, 16, 0, 1, 2); B.Pixel(0, 7); B.Pixel(0, 8)\n", "6420\n"},
            {"PRINT B.DrawBitMask(10, 0, -8, 1, 1, 1, 2); B.Pixel(10, 0); B.Pixel(3, 0); B.Pixel(2, 0)\n",
             "8120\n"},
            {"PRINT B.DrawBitMask(0, 10, 2, -3, 63, 1, 2); B.Pixel(1, 10); B.Pixel(1, 8); B.Pixel(1, 11)\n",
             "6110\n"},
            // Bits of clipped pixels are used up and counted, so the
            // drawing ends after 64 bits: row 7 is the last one drawn.
            {"PRINT B.DrawBitMask(-4, 0, 8, 10, 0, 1, 2); B.Pixel(3, 7); B.Pixel(0, 8)\n", "6420\n"},
            {"PRINT B.DrawBitMask(0, 0, 8, 0, 255, 1, 2); B.Pixel(0, 0)\n", "00\n"},
            {"PRINT B.DrawBitMask(0, 0, 0, 2000000000, 255, 1, 2)\n", "0\n"},
        });
}

// A picture enlarged by its owner (as a presentation does) keeps the
// stream's visible size, and the stream then works row by row.
TEST(ScriptBitmap, EnlargedPictureKeepsTheStreamsView) {
    tScriptBitmapStream object;
    tBitmapStream& stream = *object.BitmapStream();
    stream.set_Width(320);
    stream.set_Height(200);
    ASSERT_NE(object.Bitmap(), nullptr);
    stream.set_Pixel(0, 1, 0x00ABCDEF);
    // The resize goes to the bitmap itself, not through the stream's set_Width and set_Height, so
    // the stream still counts 320 x 200 while the rows in memory are 512 pixels long. The pixels
    // are set again below, so the checks do not rest on what SetSize keeps.
    ASSERT_TRUE(object.Bitmap()->SetSize(512, 256, 0, false));
    EXPECT_EQ(object.Width(), 320);
    EXPECT_EQ(object.Height(), 200);
    EXPECT_TRUE(stream.RowsApart());
    // Still 320 * 200 * 4, not the 512 * 256 * 4 of the enlarged bitmap.
    EXPECT_EQ(stream.GetSize(), 256000);
    object.Bitmap()->SetPixel(0, 1, 0x00ABCDEF);
    object.Bitmap()->SetPixel(319, 0, 0x00123456);
    uint8_t bytes[8] = {};
    // 1276 = 319 * 4, so eight bytes from here span the end of one visible row and the start of
    // the next.
    stream.SetPosition(1276);
    ASSERT_EQ(stream.Read(bytes, 8), 8);
    EXPECT_EQ(bytes[0], 0x56); // the last pixel of row 0
    EXPECT_EQ(bytes[4], 0xEF); // then the first of row 1, not row 0's hidden part
    uint8_t* memory = nullptr;
    int64_t size = 0;
    // The visible rows no longer lie end to end, so there is no single block to hand out.
    EXPECT_FALSE(stream.GetMemory(memory, size));
    const uint32_t white = 0xFFFFFF;
    // Room for exactly one pixel is left: the first write fills (319, 199), and the second finds
    // the end and moves nothing, since the stream does not grow.
    stream.SetPosition(255996);
    EXPECT_EQ(stream.Write(&white, 4), 4);
    EXPECT_EQ(stream.Write(&white, 4), 0);
    EXPECT_EQ(object.Bitmap()->GetPixel(319, 199), white);
}

class ScriptBitmapFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test processes running at the same time out of each
        // other's folder, which TearDown deletes whole.
        folder_ =
            std::filesystem::path(::testing::TempDir()) / ("velmoran-bitmap-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a script opens it.
        std::ofstream(folder_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::string Run(const std::string& body) {
        // The script's path places it in the test folder, which lets bodies name their pictures
        // without a directory. No test.bas is written; only its location matters.
        return RunForText("USE INTERNAL \"BITMAP\" AS B\n" + body, (folder_ / "test.bas").string());
    }

    std::filesystem::path folder_;
};

TEST_F(ScriptBitmapFiles, LoadsPicturesTopLineFirst) {
    // A bottom-up 24-bit BMP: the file's first row is the picture's last.
    test::tBmpSpec spec;
    // Two 3-byte pixels make 6 bytes, and BMP rows are padded to a multiple of 4, hence the two
    // zeros ending each row.
    spec.pixelBytes = {
        0x03, 0x00, 0x00, 0x04, 0x00, 0x00, 0, 0, // bottom line: blue 3, blue 4
        0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0, 0, // top line: blue 1, blue 2
    };
    Write("pic.bmp", test::MakeBmp(spec));
    EXPECT_EQ(Run("PRINT B.LoadFromFile(\"pic.bmp\"); \" \"; B.Width; B.Height; \" \"; B.Dword(0); "
                  "B.Pixel(1, 0); B.Pixel(0, 1); B.Pixel(1, 1); \" \"; B.Size\n"),
              "TRUE 22 1234 16\n");
    // A sized stream takes the loaded picture's sides as well.
    EXPECT_EQ(Run("B.Width = 320\nB.Height = 200\nPRINT B.LoadFromFile(\"pic.bmp\"); B.Width; B.Height\n"),
              "TRUE22\n");

    std::vector<uint32_t> colours(64);
    for (int i = 0; i < 64; ++i) colours[i] = i < 32 ? 0xFF0000 : 0x0000FF; // red above blue
    Write("pic.jpg", test::MakeJpeg(8, 8, colours));
    // JPEG is lossy, so the colours are compared with limits instead of exact values. Rows 1 and 6
    // are sampled because they keep clear of the red and blue border between rows 3 and 4.
    EXPECT_EQ(Run("PRINT B.LoadFromFile(\"pic.jpg\"); B.Width; B.Height\n"
                  "PRINT (B.Pixel(3, 1) AND 0xFF0000) > 0xE00000; (B.Pixel(3, 1) AND 0xFF) < 0x20; "
                  "(B.Pixel(3, 6) AND 0xFF) > 0xE0; (B.Pixel(3, 6) AND 0xFF0000) < 0x200000\n"),
              "TRUE88\nTRUETRUETRUETRUE\n");
}

TEST_F(ScriptBitmapFiles, RefusesWhatIsNoPicture) {
    Write("notes.bmp", {'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't', '\n'});
    Write("notes.txt", {'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't', '\n'});
    // A file that exists but holds no picture answers FALSE and also drops the picture already
    // there: the 4 x 4 bitmap ends with width and size 0. A missing file, checked next, raises
    // error 32 instead of answering FALSE.
    EXPECT_EQ(
        Run("B.Width = 4\nB.Height = 4\nPRINT B.LoadFromFile(\"notes.bmp\"); B.LoadFromFile(\"notes.txt\"); "
            "B.Width; B.Size\n"),
        "FALSEFALSE00\n");
    EXPECT_EQ(Run("PRINT B.LoadFromFile(\"missing.bmp\")\n"), "error 32");
}

} // namespace
