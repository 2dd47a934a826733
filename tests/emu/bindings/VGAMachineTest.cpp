// Either VGA in a machine built by its Init script: a Z80 guest sets the
// mode and the DAC through the 16-bit ports the script wired to "Ports",
// reads them back, and the picture "RenderScreen" answers reaches the
// screen through pc.DrawScreen.
#include "support/EmuScriptTestKit.h"

#include "emu/Emu.h"
#include "emu/bindings/CPU_Modules.h"
#include "emu/bindings/VideoModules.h"
#include "gfx/NoxBitmap.h"

#include <utility>
#include <vector>

using namespace velmoran;
using namespace velmoran::test;

namespace {

// The test machine Name, "vga" or "svga": a Z80 whose port numbers reach
// the chip's ports.
class PCVideoMachine : public tScreenMachineFixture {
protected:
    void Build(const std::string& name) {
        RegisterCPUModules();
        RegisterVideoModules();
        BuildMachine(name);
    }

    static void RunGuest(const std::vector<uint8_t>& program) {
        auto lock = Computer.LockMachine();
        std::copy(program.begin(), program.end(), PhisMemory.GetRAM());
        CurrentCPU->Init();
        CurrentCPU->Reset();
        CurrentCPU->Execute(4000);
    }

    // LD BC, port; LD A, value; OUT (C), A.
    static void Out(std::vector<uint8_t>& code, uint16_t port, uint8_t value) {
        code.insert(code.end(), {0x01, uint8_t(port), uint8_t(port >> 8), 0x3E, value, 0xED, 0x79});
    }
    // LD BC, port; IN A, (C); LD (address), A.
    static void In(std::vector<uint8_t>& code, uint16_t port, uint16_t address) {
        code.insert(code.end(), {0x01, uint8_t(port), uint8_t(port >> 8), 0xED, 0x78, 0x32, uint8_t(address),
                                 uint8_t(address >> 8)});
    }
};

class VGAMachine : public PCVideoMachine {
protected:
    void SetUp() override {
        PCVideoMachine::SetUp();
        ASSERT_NO_FATAL_FAILURE(Build("vga"));
    }
};

class SVGAMachine : public PCVideoMachine {
protected:
    void SetUp() override {
        PCVideoMachine::SetUp();
        ASSERT_NO_FATAL_FAILURE(Build("svga"));
    }
};

TEST_F(VGAMachine, TheGuestSetsTheModeAndColoursThroughThePorts) {
    std::vector<uint8_t> program;
    Out(program, 0x3D8, 0x09); // 80 x 25 text
    Out(program, 0x3CE, 6);    // the window at B8000
    Out(program, 0x3CF, 0x0C);
    Out(program, 0x3DA, 0x00);
    In(program, 0x3DA, 0x8000); // resets the attribute flip-flop
    Out(program, 0x3C0, 0x0E);  // attribute 14 := 3Eh
    Out(program, 0x3C0, 0x3E);
    Out(program, 0x3C8, 0x3E); // DAC entry 3Eh := (63, 32, 0)
    Out(program, 0x3C9, 63);
    Out(program, 0x3C9, 32);
    Out(program, 0x3C9, 0);
    Out(program, 0x3C7, 0x3E);
    In(program, 0x3C9, 0x8001);
    In(program, 0x3C9, 0x8002);
    In(program, 0x3B0, 0x8004); // no port there
    program.push_back(0x76);
    RunGuest(program);
    const uint8_t* ram = PhisMemory.GetRAM();
    EXPECT_EQ(ram[0x8001], 63);
    EXPECT_EQ(ram[0x8002], 32);
    EXPECT_EQ(ram[0x8004], 0xFF);
    EXPECT_EQ(Command("PRINT VGA.Width; \" \"; VGA.Height; \" \"; VGA.Changed"), "640 200 TRUE\n");

    Command("VGA.WriteMemory(0xB8000 + 162, 0xDB)\nVGA.WriteMemory(0xB8000 + 163, 0x1E)");
    EXPECT_EQ(Command("pc.DrawScreen(VGA.RenderScreen)\nVGA.Changed = FALSE\nPRINT VGA.Changed"), "FALSE\n");
    ASSERT_EQ(ScreenHost.Canvas.draws.size(), 1u);
    const tNoxGDI32Bitmap& frame = *ScreenHost.Canvas.draws[0].bitmap;
    ASSERT_EQ(frame.Width(), 640);
    ASSERT_EQ(frame.Height(), 200);
    EXPECT_EQ(frame.GetPixel(8, 8), 0xFC8000u) << "the block in the guest's colour";
    EXPECT_EQ(frame.GetPixel(15, 15), 0xFC8000u);
    EXPECT_EQ(frame.GetPixel(16, 8), 0u) << "the cleared page: blank on black";
}

TEST_F(SVGAMachine, TheGuestSetsA256ColourModeWhereTheSecondVGAPartsFromTheFirst) {
    std::vector<uint8_t> program;
    // 320 x 400, 256 colours: CRTC 9 = 41h leaves double scan off, and a
    // line offset of 160 still steps one byte a pixel.
    Out(program, 0x3CE, 5);
    Out(program, 0x3CF, 0x40);
    Out(program, 0x3CE, 6);
    Out(program, 0x3CF, 0x05);
    for (const auto& [index, value] :
         {std::pair<uint8_t, uint8_t>{1, 79}, {9, 0x41}, {18, 0x8F}, {7, 0x1F}, {19, 40}, {23, 0x00}}) {
        Out(program, 0x3D4, index);
        Out(program, 0x3D5, value);
    }
    // DAC entries 1 := (63, 32, 0) and 2 := (0, 0, 63), read back through
    // the one phase both directions share.
    Out(program, 0x3C8, 1);
    Out(program, 0x3C9, 63);
    Out(program, 0x3C9, 32);
    Out(program, 0x3C9, 0);
    Out(program, 0x3C9, 0);
    Out(program, 0x3C9, 0);
    Out(program, 0x3C9, 63);
    In(program, 0x3C7, 0x8000); // 0: the DAC was last set for writing
    Out(program, 0x3C7, 1);
    In(program, 0x3C7, 0x8001); // 3: now for reading
    In(program, 0x3C9, 0x8002);
    In(program, 0x3C9, 0x8003);
    Out(program, 0x3C2, 0x67);
    In(program, 0x3CC, 0x8004);
    In(program, 0x3C2, 0x8005);
    Out(program, 0x3C4, 2);
    Out(program, 0x3C5, 0x1F);
    In(program, 0x3C5, 0x8006);
    Out(program, 0x3CE, 4);
    Out(program, 0x3CF, 0xFF);
    In(program, 0x3CF, 0x8007);
    Out(program, 0x3C6, 0x3C);
    In(program, 0x3C6, 0x8008);
    program.push_back(0x76);
    RunGuest(program);
    const uint8_t* ram = PhisMemory.GetRAM();
    EXPECT_EQ(ram[0x8000], 0);
    EXPECT_EQ(ram[0x8001], 3);
    EXPECT_EQ(ram[0x8002], 63);
    EXPECT_EQ(ram[0x8003], 32);
    EXPECT_EQ(ram[0x8004], 0x67);
    EXPECT_EQ(ram[0x8005], 0x10);
    EXPECT_EQ(ram[0x8006], 0x0F);
    EXPECT_EQ(ram[0x8007], 0x03);
    EXPECT_EQ(ram[0x8008], 0x3C);
    EXPECT_EQ(Command("PRINT SVGA.Width; \" \"; SVGA.Height; \" \"; VGA.Width; \" \"; VGA.Height"),
              "320 400 320 200\n");

    // Row 0 pixels 0 and 1, row 1 pixel 0 (320 bytes on): the memory a
    // first VGA would show on row 0 with double scan.
    Command("SVGA.WriteMemory(0xA0000, 1)\nSVGA.WriteMemory(0xA0001, 2)\nSVGA.WriteMemory(0xA0000 + 320, 2)");
    EXPECT_EQ(Command("pc.DrawScreen(SVGA.RenderScreen)\nSVGA.Changed = FALSE\nPRINT SVGA.Changed"),
              "FALSE\n");
    ASSERT_EQ(ScreenHost.Canvas.draws.size(), 1u);
    const tNoxGDI32Bitmap& frame = *ScreenHost.Canvas.draws[0].bitmap;
    ASSERT_EQ(frame.Width(), 320);
    ASSERT_EQ(frame.Height(), 400);
    EXPECT_EQ(frame.GetPixel(0, 0), 0xFC8000u);
    EXPECT_EQ(frame.GetPixel(1, 0), 0x0000FCu);
    EXPECT_EQ(frame.GetPixel(0, 1), 0x0000FCu);
    EXPECT_EQ(frame.GetPixel(2, 0), 0u);

    // The first VGA beside it answers its own picture: 40 x 25 empty text.
    EXPECT_EQ(Command("pc.DrawScreen(VGA.RenderScreen)"), "");
    ASSERT_EQ(ScreenHost.Canvas.draws.size(), 2u);
    const tNoxGDI32Bitmap& text = *ScreenHost.Canvas.draws[1].bitmap;
    EXPECT_NE(&text, &frame);
    EXPECT_EQ(text.Height(), 200);
    EXPECT_EQ(text.GetPixel(0, 0), 0u);
}

} // namespace
