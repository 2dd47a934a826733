// The TMS9918 and Master System video chips as machine scripts meet them:
// imported with USE INTERNAL, bound to a memory buffer and a bitmap with
// "InitInternal", programmed through their port members, and drawn with
// "RenderScreen".
#include "emu/bindings/ScriptNES.h"
#include "emu/bindings/ScriptSMD.h"
#include "emu/bindings/ScriptSMS.h"
#include "emu/bindings/ScriptTMS9918.h"
#include "emu/bindings/ScriptVIC.h"

#include "support/ScriptModuleRun.h"

#include <gtest/gtest.h>

#include <string>

using namespace velmoran;
using velmoran::test::RunWithModules;
using velmoran::test::ScriptErrorAt;

namespace {

// Runs BASIC scripts against five video chips and compares what they print. Most scripts open with
// lines from Bound or BoundToBitmap, which import a chip T and tie it to a bitmap B, and for some
// chips to a memory buffer V as well. Port writes then change the chip's registers or V,
// RenderScreen draws into B, and the script reads the result back from B, V and T. A separate test
// covers what InitInternal refuses and at which script line the error is reported.
std::unique_ptr<tScriptObject> VideoModules(const std::string& key) {
    if (key == "TMS9918") return NewTMS9918Module();
    if (key == "SMSVIDEO") return NewSMSVideoModule();
    if (key == "NESPPU") return NewNESVideoModule();
    if (key == "VICIIVIDEO") return NewVICVideoModule();
    if (key == "SMDVIDEO") return NewSMDVideoModule();
    if (key == "MEMORYBUFFER") return std::make_unique<tScriptMemoryBuffer>();
    return nullptr;
}

// The object modules are registered before the script runs. VideoModules answers nullptr for
// BITMAP, so that import depends on something other than this lookup.
std::string RunScript(const std::string& text) {
    RegisterScriptObjectModules();
    return RunWithModules(text, VideoModules);
}

// A chip (T) bound to 16 KB of video memory (V) and a bitmap (B): lines
// 1 to 5, so a script's own lines start at 6.
std::string Bound(const char* module) {
    // V gets its size before InitInternal, which refuses a buffer under 16,384 bytes. Adding or
    // removing a line here shifts the error lines of scripts built on it.
    return std::string("USE INTERNAL \"") + module +
           "\" AS T\n"
           "USE INTERNAL \"MEMORYBUFFER\" AS V\n"
           "USE INTERNAL \"BITMAP\" AS B\n"
           "V.Size = 16384\n"
           "T.InitInternal(V.Object, B.Object)\n";
}

struct tScriptCase {
    // Serves as the label in failure messages and as the test's own name, so it must be unique in
    // the table and made of letters, digits or underscores.
    const char* Name;
    std::string Text;
    std::string Expected;
};

// Found by the test framework through the argument type; a failure then shows the case name, not
// the raw struct.
void PrintTo(const tScriptCase& test, std::ostream* out) { *out << test.Name; }

class VideoChipScripts : public ::testing::TestWithParam<tScriptCase> {};

TEST_P(VideoChipScripts, PrintWhatTheChipAnswers) {
    EXPECT_EQ(RunScript(GetParam().Text), GetParam().Expected);
}

const std::string kTms = Bound("TMS9918");
// In the SMS case, two zero writes to ControlPort set the video address to 0, so DataPort then
// returns the byte the script put in V: 0x42 = 66. The frame flag reads as 128 in StatePort, and
// that read clears it, so VSYNC is FALSE afterwards.
const std::string kSms = Bound("SMSVIDEO");
// HVPort(0) moves on by one with each read, giving 0, 1, 2, while DataPort reads 0 even after a
// write. RenderScreen leaves the bitmap's size and pixel alone but does clear Changed.
const std::string kSmd = Bound("SMDVIDEO");
// Chips that take the bitmap alone: lines 1 to 3.
std::string BoundToBitmap(const char* module) {
    // InitInternal has one argument here, so a script's own lines start at 4.
    return std::string("USE INTERNAL \"") + module +
           "\" AS T\n"
           "USE INTERNAL \"BITMAP\" AS B\n"
           "T.InitInternal(B.Object)\n";
}
// The NES register case reads 0x200A, a mirror of 0x2002. The first read gives 192 = 128 + 64 and
// clears the frame bit, so VBLANK is FALSE and the next read gives 64. Changed starts TRUE for
// this chip, and MemoryStart at 0.
const std::string kNes = BoundToBitmap("NESPPU");
// Unlike the SMD, this chip's RenderScreen leaves Changed set as well. Its ReadMemory answers
// FALSE and leaves the variable passed to it as it was.
const std::string kVic = BoundToBitmap("VICIIVIDEO");
// A bitmap the placeholders must leave as it is.
const std::string kDrawn =
    "B.Width = 10\nB.Height = 4\nB.Pixel(3, 3) = 77\nT.Changed = TRUE\nT.RenderScreen\n"
    "PRINT B.Width; \" \"; B.Height; \" \"; B.Pixel(3, 3); \" \"; T.Changed\n";

// TMS9918 registers take two writes to RegPort: the value, then 0x80 plus the register number, so
// 0x05, 0x87 puts 5 in register 7. A video address goes low byte first, then the high part plus
// 0x40: 0x00, 0x58 means 0x1800. In the memory case register 2 = 6 puts the name table at 6 x
// 0x400 = 0x1800. Name 1 takes its pattern from byte 8 and its colours from 0x2008, where 0x40
// means colour 4 on 0; palette entry 4 is 0xFF00 = 65280.
INSTANTIATE_TEST_SUITE_P(
    Video, VideoChipScripts,
    ::testing::Values(
        // Display off, backdrop 5: every pixel shows palette entry 5.
        tScriptCase{
            "TmsRenderScreenAnswersThePicture",
            kTms + "B.Palette(5) = 0x123456\n"
                   "T.RegPort = 0x05\nT.RegPort = 0x87\n"
                   "PRINT B.Width; \" \"; T.Changed\n"
                   "T.RenderScreen\n"
                   "PRINT B.Width; \" \"; B.Height; \" \"; B.Pixel(255, 191) = 0x123456; \" \"; T.Changed\n",
            "0 TRUE\n256 192 TRUE FALSE\n"},
        // Name 1 at the top left cell, its pattern row 0 all set in colour 4.
        tScriptCase{"TmsPortsWriteVideoMemory",
                    kTms + "B.Palette(4) = 0xFF00\n"
                           "T.RegPort = 0x02\nT.RegPort = 0x80\nT.RegPort = 0x40\nT.RegPort = 0x81\n"
                           "T.RegPort = 0x06\nT.RegPort = 0x82\nT.RegPort = 0xFF\nT.RegPort = 0x83\n"
                           "T.RegPort = 0x03\nT.RegPort = 0x84\n"
                           "T.RegPort = 0x00\nT.RegPort = 0x58\nT.MemPort = 1\n"
                           "T.RegPort = 0x08\nT.RegPort = 0x40\nT.MemPort = 0xFF\n"
                           "T.RegPort = 0x08\nT.RegPort = 0x60\nT.MemPort = 0x40\n"
                           "PRINT V.Byte(0x1800); \" \"; V.Byte(8); \" \"; V.Byte(0x2008)\n"
                           "T.RenderScreen\nPRINT B.Pixel(0, 0); \" \"; B.Pixel(8, 0)\n",
                    "1 255 64\n65280 0\n"},
        tScriptCase{"TmsFrameFlagAndInterrupt",
                    kTms + "T.VBLANK = TRUE\nPRINT T.VBLANK; \" \"; T.IRQAllowed\n"
                           "T.RegPort = 0x20\nT.RegPort = 0x81\nT.VBLANK = TRUE\n"
                           "PRINT T.VBLANK; \" \"; T.IRQAllowed; \" \"; T.StatePort; \" \"; T.StatePort\n",
                    "FALSE FALSE\nTRUE TRUE 128 0\n"},
        // The chip's Changed marks the bitmap too.
        tScriptCase{"ChangedMarksTheBitmap",
                    kTms + "T.RenderScreen\nPRINT B.Changed; \" \"; V.Changed\n"
                           "T.Changed = TRUE\nPRINT B.Changed; \" \"; T.Changed\n",
                    "FALSE FALSE\nTRUE TRUE\n"},
        tScriptCase{
            "SmsPortsAfterReset",
            kSms + "PRINT T.DataPort; \" \"; T.VIndexPort; T.VIndexPort; T.VIndexPort; T.VIndexPort; "
                   "T.VIndexPort; \" \"; T.IRQAllowed\n"
                   "V.Byte(0) = 0x42\nT.ControlPort = 0\nT.ControlPort = 0\n"
                   "PRINT T.DataPort\nT.VSYNC = TRUE\nPRINT T.VSYNC; \" \"; T.StatePort; \" \"; T.VSYNC\n",
            "255 01112 TRUE\n66\nTRUE 128 FALSE\n"},
        // Display off shows palette entry 0.
        tScriptCase{"SmsRenderScreenAnswersThePicture",
                    kSms + "B.Palette(0) = 0x0000AA\nT.RenderScreen\n"
                           "PRINT B.Width; \" \"; B.Height; \" \"; B.Pixel(0, 0)\n",
                    "256 192 170\n"},
        // Without physical memory every byte reads FFh: palette entry 63.
        tScriptCase{
            "NesRenderScreenAnswersThePicture",
            kNes +
                "B.Palette(63) = 0x0000AA\nPRINT T.Changed; \" \"; T.MemoryStart\n"
                "T.MemoryStart = 0x8000\nT.Changed = FALSE\nPRINT T.MemoryStart; \" \"; B.Changed\n"
                "T.WriteMemory(0x2001, 0x08)\nT.RenderScreen\n"
                "PRINT B.Width; \" \"; B.Height; \" \"; B.Pixel(255, 239) AND 0xFFFFFF; \" \"; T.Changed\n",
            "TRUE 0\n32768 FALSE\n256 240 170 FALSE\n"},
        tScriptCase{"NesRegistersAsFunctions",
                    kNes + "DIM V AS BYTE\nDIM W AS INTEGER\nT.VBLANK = TRUE\nT.WriteMemory(0x2000, 0x80)\n"
                           "PRINT T.ReadMemory(0x200A, V); \" \"; V; \" \"; T.NMIAllowed; \" \"; T.VBLANK\n"
                           "PRINT T.ReadMemory(0x2002, W); \" \"; W\n",
                    "TRUE 192 TRUE FALSE\nTRUE 64\n"},
        tScriptCase{"SmdPortsAnswerFixedValues",
                    kSmd + "PRINT T.HVPort(0); T.HVPort(0); T.HVPort(0); \" \"; T.HVPort(1); \" \"; "
                           "T.HVPort(2); \" \"; T.StatePort(2)\n"
                           "T.DataPort(0) = 0x1234\nT.ControlPort(0) = 0x5678\nT.VSYNC = TRUE\n"
                           "PRINT T.DataPort(0); \" \"; T.VSYNC; \" \"; T.IRQAllowed\n",
                    "012 0 1024 0\n0 FALSE FALSE\n"},
        tScriptCase{"SmdRenderScreenDrawsNothing", kSmd + kDrawn, "10 4 77 FALSE\n"},
        tScriptCase{"VicRenderScreenDrawsNothing", kVic + kDrawn, "10 4 77 TRUE\n"},
        tScriptCase{"VicServesNoAddress",
                    kVic + "DIM V AS BYTE\nV = 5\nPRINT T.ReadMemory(0xD000, V); \" \"; V; \" \"; "
                           "T.WriteMemory(0xD000, 1)\n",
                    "FALSE 5 FALSE\n"},
        tScriptCase{"TwoImportsAreTwoChips",
                    kTms + "USE INTERNAL \"TMS9918\" AS U\n"
                           "T.RegPort = 0x20\nT.RegPort = 0x81\n"
                           "PRINT T.IRQAllowed; \" \"; U.IRQAllowed\n",
                    "TRUE FALSE\n"},
        // Nothing to draw with: the reference is to no bitmap yet.
        tScriptCase{"RenderScreenBeforeInitInternal",
                    "USE INTERNAL \"TMS9918\" AS T\nT.RenderScreen\nT.RegPort = 0x05\nT.RegPort = 0x87\n"
                    "PRINT T.Changed; \" \"; T.StatePort; \" \"; T.MemPort\n",
                    "TRUE 0 0\n"},
        // A buffer cut below 16 KB after binding: nothing is drawn from it.
        tScriptCase{"ABufferCutShortDrawsNothing",
                    kTms + "T.RenderScreen\nB.Pixel(3, 3) = 77\nV.Size = 100\n"
                           "T.RegPort = 0x00\nT.RegPort = 0x41\nT.MemPort = 9\n"
                           "T.RenderScreen\nPRINT B.Pixel(3, 3); \" \"; V.Size\n",
                    "77 100\n"}),
    [](const auto& test) { return std::string(test.param.Name); });

TEST(VideoChipScript, InitInternalTakesAWholeBufferAndABitmap) {
    // Name is streamed into the failure message, as the cases below share one loop and one source
    // line.
    struct tCase {
        const char* Name;
        std::string Text;
        std::string Expected;
    };
    const std::string imports = "USE INTERNAL \"TMS9918\" AS T\n"
                                "USE INTERNAL \"MEMORYBUFFER\" AS V\n"
                                "USE INTERNAL \"BITMAP\" AS B\n";
    const tCase cases[] = {
        {"8 KB", imports + "V.Size = 8192\nT.InitInternal(V.Object, B.Object)\n",
         ScriptErrorAt(5, "Incorrect parameter")},
        {"a bitmap for the memory", imports + "V.Size = 16384\nT.InitInternal(B.Object, B.Object)\n",
         ScriptErrorAt(5, "Incorrect parameter")},
        {"a buffer for the bitmap", imports + "V.Size = 16384\nT.InitInternal(V.Object, V.Object)\n",
         ScriptErrorAt(5, "Incorrect parameter")},
        {"SMS alike",
         "USE INTERNAL \"SMSVIDEO\" AS T\nUSE INTERNAL \"MEMORYBUFFER\" AS V\n"
         "USE INTERNAL \"BITMAP\" AS B\nT.InitInternal(V.Object, B.Object)\n",
         ScriptErrorAt(4, "Incorrect parameter")},
        {"16 KB and more", imports + "V.Size = 20000\nT.InitInternal(V.Object, B.Object)\nPRINT T.Changed\n",
         "TRUE\n"},
    };
    // EXPECT lets the remaining cases run after one fails.
    for (const tCase& c : cases) EXPECT_EQ(RunScript(c.Text), c.Expected) << c.Name;
    // The NES picture processor takes the bitmap alone.
    EXPECT_EQ(RunScript(imports + "V.Size = 16384\nUSE INTERNAL \"NESPPU\" AS N\nN.InitInternal(V.Object)\n"),
              ScriptErrorAt(6, "Incorrect parameter"));
    // Argument counts and kinds are checked when the script compiles.
    EXPECT_EQ(RunScript(imports + "T.InitInternal(V.Object)\n"), ScriptErrorAt(4, "Not enough parameters"));
    // The chip is not bound yet, but the surplus argument is rejected before the script gets to
    // run.
    EXPECT_EQ(RunScript(imports + "T.RenderScreen(1)\n"), ScriptErrorAt(4, "Too many parameters"));
    // A number where an object belongs is a compile error with its own text, "Incorrect parameter
    // type". An object of the wrong kind passes the compiler and fails only when the call runs, as
    // "Incorrect parameter". V has no size here either, yet the type error is the one reported,
    // because compiling comes first.
    EXPECT_EQ(RunScript(imports + "T.InitInternal(1, B.Object)\n"),
              ScriptErrorAt(4, "Incorrect parameter type"));
}

} // namespace
