// The VGA in a machine built by its Init script: a Z80 guest sets the mode
// and the DAC through the 16-bit ports the script wired to "Ports", reads
// them back, and the picture "RenderScreen" answers reaches the screen
// through pc.DrawScreen.
#include "support/EmuScriptTestKit.h"

#include "cpu/CPU_Modules.h"
#include "emu/Emu.h"
#include "emu/video/VideoModules.h"
#include "gfx/NoxBitmap.h"

#include <vector>

using namespace velmoran;
using namespace velmoran::test;

namespace {

class VGAMachine : public tEmuScriptFixture {
protected:
    void SetUp() override {
        tEmuScriptFixture::SetUp();
        SetEmuHost(&canvasHost_);
        RegisterCPUModules();
        RegisterVideoModules();
        BuildingMachine("vga");
        ASSERT_TRUE(RunCommand("exit", true, false)) << canvasHost_.Console();
    }
    void TearDown() override {
        SetEmuHost(&Host);
        tEmuScriptFixture::TearDown();
    }

    std::string Command(const std::string& text) {
        const size_t before = canvasHost_.Console().size();
        RunConsoleCommand(text, true, false);
        return canvasHost_.Console().substr(before);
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

    tCanvasHost canvasHost_;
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
    ASSERT_EQ(canvasHost_.Canvas.draws.size(), 1u);
    const tNoxGDI32Bitmap& frame = *canvasHost_.Canvas.draws[0].bitmap;
    ASSERT_EQ(frame.Width(), 640);
    ASSERT_EQ(frame.Height(), 200);
    EXPECT_EQ(frame.GetPixel(8, 8), 0xFC8000u) << "the block in the guest's colour";
    EXPECT_EQ(frame.GetPixel(15, 15), 0xFC8000u);
    EXPECT_EQ(frame.GetPixel(16, 8), 0u) << "the cleared page: blank on black";
}

} // namespace
