// Video chips in a machine built by its Init script: the guest programs a
// TMS9918 through the ports the script wired with pc.WritePort and
// pc.ReadPort, and a NES picture processor through the register pages the
// script served with mem.KBReader and mem.KBWriter; the picture RenderScreen
// answers reaches the screen through pc.DrawScreen.
#include "support/EmuScriptTestKit.h"
#include "support/TestCore.h"

#include "emu/Emu.h"
#include "emu/EmuModules.h"
#include "gfx/NoxBitmap.h"

#include <initializer_list>
#include <utility>
#include <vector>

using namespace velmoran;
using namespace velmoran::test;

namespace {

class VideoMachine : public tScreenMachineFixture {
protected:
    void SetUp() override {
        tScreenMachineFixture::SetUp();
        ASSERT_TRUE(RegisterEmuCPUModule("CPU_TEST", &TestCore_CreateCore));
        ASSERT_NO_FATAL_FAILURE(BuildMachine("video"));
    }
    void TearDown() override {
        UnregisterEmuModule("CPU_TEST");
        tScreenMachineFixture::TearDown();
    }

    // Runs the test core from address 0 with Program there.
    static void RunCore(const std::vector<uint8_t>& program) {
        auto lock = Computer.LockMachine();
        std::copy(program.begin(), program.end(), PhisMemory.GetRAM());
        CurrentCPU->Init();
        CurrentCPU->Execute(2000);
    }

    // LD A, value; OUT (port), A for each pair.
    static std::vector<uint8_t> Outs(std::initializer_list<std::pair<uint8_t, uint8_t>> writes) {
        std::vector<uint8_t> code;
        for (const auto& [port, value] : writes) code.insert(code.end(), {tcLD_A_n, value, tcOUT, port});
        return code;
    }

    // LD A, value; LD (address), A for each pair.
    static std::vector<uint8_t> Stores(std::initializer_list<std::pair<uint16_t, uint8_t>> writes) {
        std::vector<uint8_t> code;
        for (const auto& [address, value] : writes)
            code.insert(code.end(), {tcLD_A_n, value, tcST_A, uint8_t(address), uint8_t(address >> 8)});
        return code;
    }
};

TEST_F(VideoMachine, TheGuestDrawsThroughThePortsAndTheScriptPresentsThePicture) {
    // Graphics II with interrupts, names at 1800h, colours at 2000h; name 1
    // at the top left, its row 0 pattern F0h in colour 7 on backdrop 4.
    std::vector<uint8_t> program = Outs(
        {{0x99, 0x02}, {0x99, 0x80}, {0x99, 0x60}, {0x99, 0x81}, {0x99, 0x06}, {0x99, 0x82}, {0x99, 0xFF},
         {0x99, 0x83}, {0x99, 0x03}, {0x99, 0x84}, {0x99, 0x04}, {0x99, 0x87}, {0x99, 0x00}, {0x99, 0x58},
         {0x98, 0x01}, {0x99, 0x08}, {0x99, 0x40}, {0x98, 0xF0}, {0x99, 0x08}, {0x99, 0x60}, {0x98, 0x70}});
    program.push_back(tcHALT);
    RunCore(program);
    EXPECT_EQ(Command("PRINT VDP.Changed; \" \"; VDP.IRQAllowed"), "TRUE TRUE\n");

    // The frame flag, read by the guest through the status port.
    Command("VDP.VBLANK = TRUE");
    RunCore({tcIN, 0x99, tcST_A, 0x00, 0x02, tcIN, 0x99, tcST_A, 0x01, 0x02, tcHALT});
    EXPECT_EQ(PhisMemory.GetRAM()[0x200], 0x80);
    EXPECT_EQ(PhisMemory.GetRAM()[0x201], 0x00);

    EXPECT_EQ(Command("pc.DrawScreen(VDP.RenderScreen)\nPRINT VDP.Changed"), "FALSE\n");
    ASSERT_EQ(ScreenHost.Canvas.draws.size(), 1u);
    const tNoxGDI32Bitmap& frame = *ScreenHost.Canvas.draws[0].bitmap;
    ASSERT_EQ(frame.Width(), 256);
    ASSERT_EQ(frame.Height(), 192);
    EXPECT_EQ(frame.GetPixel(0, 0), 0x00FF00u);
    EXPECT_EQ(frame.GetPixel(3, 0), 0x00FF00u);
    EXPECT_EQ(frame.GetPixel(4, 0), 0x0000FFu);
    EXPECT_EQ(frame.GetPixel(200, 150), 0x0000FFu);
    EXPECT_EQ(Computer.LastFrame(), &frame);
}

TEST_F(VideoMachine, TheGuestProgramsTheNesRegistersThroughTheirPages) {
    // The backdrop (palette entry 0 and its mirrors) := 21h, entry 1 := 2Ch,
    // name 1 at the top left, both layers shown.
    std::vector<uint8_t> program = Stores({{0x2006, 0x3F},
                                           {0x2006, 0x00},
                                           {0x2007, 0x21},
                                           {0x2006, 0x3F},
                                           {0x2006, 0x01},
                                           {0x2007, 0x2C},
                                           {0x2006, 0x20},
                                           {0x2006, 0x00},
                                           {0x2007, 0x01},
                                           {0x2001, 0x18}});
    program.push_back(tcHALT);
    RunCore(program);
    const uint8_t* ram = PhisMemory.GetRAM();
    EXPECT_EQ(ram[0x8000 + 0x3F00], 0x21);
    EXPECT_EQ(ram[0x8000 + 0x3F1C], 0x21);
    EXPECT_EQ(ram[0x8000 + 0x3F01], 0x2C);
    EXPECT_EQ(ram[0x8000 + 0x2000], 0x01);
    // Pattern 1's row 0: the left half colour 1.
    PhisMemory.GetRAM()[0x8010] = 0xF0;

    // Only the low three bits count: 200Ah is the status register.
    Command("PPU.VBLANK = TRUE");
    RunCore({tcLD_A_mem, 0x0A, 0x20, tcST_A, 0x00, 0x02, tcLD_A_mem, 0x02, 0x20, tcST_A, 0x01, 0x02, tcHALT});
    EXPECT_EQ(ram[0x200], 0xC0);
    EXPECT_EQ(ram[0x201], 0x40);

    EXPECT_EQ(Command("PRINT PPU.Changed; \" \"; PPU.MemoryStart; \" \"; PPU.NMIAllowed"),
              "TRUE 32768 FALSE\n");
    EXPECT_EQ(Command("pc.DrawScreen(PPU.RenderScreen)\nPRINT PPU.Changed"), "FALSE\n");
    ASSERT_EQ(ScreenHost.Canvas.draws.size(), 1u);
    const tNoxGDI32Bitmap& frame = *ScreenHost.Canvas.draws[0].bitmap;
    ASSERT_EQ(frame.Width(), 256);
    ASSERT_EQ(frame.Height(), 240);
    EXPECT_EQ(frame.GetPixel(0, 0) & 0xFFFFFF, 0x00AA00u);
    EXPECT_EQ(frame.GetPixel(4, 0) & 0xFFFFFF, 0x123456u);
    EXPECT_EQ(frame.GetPixel(0, 1) & 0xFFFFFF, 0x123456u);
    EXPECT_EQ(frame.GetPixel(255, 239) & 0xFFFFFF, 0x123456u);
}

} // namespace
