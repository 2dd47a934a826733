// The VGA as machine scripts meet it: imported with USE INTERNAL
// "VGAVIDEO" (or "SVGAVIDEO", the second VGA), programmed through "Ports"
// and its memory members, and drawn with "RenderScreen".
#include "emu/bindings/ScriptVGA.h"

#include "support/ScriptModuleRun.h"

#include <gtest/gtest.h>

#include <string>

using namespace velmoran;
using velmoran::test::RunWithModules;

namespace {

// Runs BASIC scripts against the two VGA modules and compares their printed answers. A
// parameterised test feeds a table of scripts through RunScript, which looks up each import here;
// other keys answer nullptr. Two further tests cover RenderScreen: one holds the chip object
// directly and inspects the returned picture, the other checks how the script language accepts the
// member.
std::unique_ptr<tScriptObject> Modules(const std::string& key) {
    if (key == "VGAVIDEO") return NewVGAVideoModule();
    if (key == "SVGAVIDEO") return NewSVGAVideoModule();
    return nullptr;
}

// Registration is repeated before every script, so it has to tolerate being called many times in
// one process.
std::string RunScript(const std::string& text) {
    RegisterScriptObjectModules();
    return RunWithModules(text, Modules);
}

struct tScriptCase {
    const char* Name;
    std::string Text;
    std::string Expected;
};

// The test framework picks this up by its name and argument types, and labels a failing case with
// it instead of dumping the struct's contents.
void PrintTo(const tScriptCase& test, std::ostream* out) { *out << test.Name; }

class VGAScripts : public ::testing::TestWithParam<tScriptCase> {};

TEST_P(VGAScripts, PrintWhatTheChipAnswers) { EXPECT_EQ(RunScript(GetParam().Text), GetParam().Expected); }

// Declares the first VGA as V. The last case leaves it out and imports the second VGA alone.
const std::string kVga = "USE INTERNAL \"VGAVIDEO\" AS V\n";

// Most registers are reached in two steps: an index written to one port, then the value to the
// next, as with 0x3C4 and 0x3C5. In the case with both chips, 0x67 written to 0x3C2 returns from
// 0x3CC as 103, while 0x3C2 itself reads 16 on S and 0 on V. The mask at 0x3C6 reads back 15 on S
// but 255 on V. Mode 9 at 0x3D8 widens S from 320 to 640 and leaves V alone, so the chips share no
// state.
INSTANTIATE_TEST_SUITE_P(
    Video, VGAScripts,
    ::testing::Values(
        tScriptCase{"EachImportMakesAChip",
                    kVga + "USE INTERNAL \"VGAVIDEO\" AS W\n"
                           "V.Ports(0x3D8) = 9\n"
                           "PRINT V.Width; \" \"; W.Width; \" \"; V.Height\n",
                    "640 320 200\n"},
        tScriptCase{"UnlistedPortsReadFFAndIgnoreWrites",
                    kVga + "V.Ports(0x3B0) = 5\nPRINT V.Ports(0x3B0); \" \"; V.Ports(0x3C5)\n"
                           "V.Ports(0x3C4) = 2\nV.Ports(0x3C5) = 15\nPRINT V.Ports(0x3C5)\n",
                    "255 0\n15\n"},
        tScriptCase{"MemoryBelowTheWindowIsNotServed",
                    kVga + "DIM B AS BYTE\nB = 7\n"
                           "PRINT V.ReadMemory(0x9FFFF, B); \" \"; B\n"
                           "PRINT V.WriteMemory(0xA0005, 99); \" \"; V.ReadMemory(0xA0005, B); \" \"; B\n",
                    "FALSE 7\nTRUE TRUE 99\n"},
        tScriptCase{"CursorFlagOnlyForAVisibleBlinkingCursor",
                    kVga + "V.Ports(0x3D8) = 0x0A\nV.CursorFlag = TRUE\nPRINT V.CursorFlag\n"
                           "V.Ports(0x3D8) = 9\n"
                           "V.Ports(0x3D4) = 10\nV.Ports(0x3D5) = 6\n"
                           "V.Ports(0x3D4) = 11\nV.Ports(0x3D5) = 7\n"
                           "V.CursorFlag = TRUE\nV.Changed = FALSE\n"
                           "V.CursorFlag = FALSE\nPRINT V.CursorFlag; \" \"; V.Changed\n",
                    "FALSE\nFALSE TRUE\n"},
        tScriptCase{"ChangedIsSetByWritesAndClearedByTheScript",
                    kVga + "V.Changed = FALSE\nPRINT V.Changed\n"
                           "V.Ports(0x3CE) = 6\nV.Ports(0x3CF) = 0x0C\nPRINT V.Changed\n"
                           "V.Changed = FALSE\n"
                           "PRINT V.WriteMemory(0xB8000, 0xDB); \" \"; V.Changed\n",
                    "FALSE\nTRUE\nTRUE TRUE\n"},
        tScriptCase{"TheSecondVGABesideTheFirstAnswersItsOwnPorts",
                    kVga + "USE INTERNAL \"SVGAVIDEO\" AS S\n"
                           "S.Ports(0x3C2) = 0x67\nV.Ports(0x3C2) = 0x67\n"
                           "PRINT S.Ports(0x3C2); \" \"; S.Ports(0x3CC); \" \"; V.Ports(0x3C2)\n"
                           "S.Ports(0x3C6) = 15\nV.Ports(0x3C6) = 15\n"
                           "PRINT S.Ports(0x3C6); \" \"; V.Ports(0x3C6)\n"
                           "S.Ports(0x3D8) = 9\nPRINT S.Width; \" \"; V.Width\n",
                    "16 103 0\n15 255\n640 320\n"},
        tScriptCase{"TheSecondVGAsMembersAreTheFirstOnes",
                    "USE INTERNAL \"SVGAVIDEO\" AS S\nDIM B AS BYTE\n"
                    "S.Changed = FALSE\nPRINT S.Changed\n"
                    "PRINT S.WriteMemory(0xA0005, 99); \" \"; S.ReadMemory(0xA0005, B); \" \"; B; \" \"; "
                    "S.Changed\n"
                    "S.CursorFlag = TRUE\nPRINT S.CursorFlag; \" \"; S.Width; \" \"; S.Height\n",
                    "FALSE\nTRUE TRUE 99 TRUE\nFALSE 320 200\n"}));

// The picture RenderScreen answers, seen from the object itself: right after
// creation, 40 x 25 empty cells on black, the cursor hidden.
TEST(VGAScript, RenderScreenAnswersABlackPictureAtFirst) {
    tScriptObject_VGA vga;
    tScriptBitmapStream* picture = vga.RenderScreen();
    ASSERT_NE(picture, nullptr);
    // 40 cells of 8 pixels across and 25 cells of 8 lines down.
    ASSERT_EQ(picture->Width(), 320);
    ASSERT_EQ(picture->Height(), 200);
    // ASSERT stops at the first wrong pixel; EXPECT could report up to 64,000 of them.
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 320; ++x) ASSERT_EQ(picture->BitmapStream()->get_Pixel(x, y), 0u);
    EXPECT_EQ(vga.RenderScreen(), picture) << "one picture, drawn again";
    // The chip's Changed flag is passed on to the picture in both directions, set and cleared, so
    // whoever holds the picture can tell that it is out of date.
    vga.set_Changed(true);
    EXPECT_TRUE(picture->GetChanged());
    vga.set_Changed(false);
    EXPECT_FALSE(picture->GetChanged());
}

// On a line of its own the member is refused, since its answer would go unused. The chips bound
// with InitInternal differ: their scripts call RenderScreen as a statement.
TEST(VGAScript, RenderScreenIsAValueOnly) {
    const std::string outcome = RunScript(kVga + "V.RenderScreen\n");
    // Searches for the error text alone, so the rest of the message may change without failing the
    // test.
    EXPECT_NE(outcome.find("(Syntax error)"), std::string::npos) << outcome;
}

} // namespace
