// A TMS9918 in a machine built by its Init script: the guest programs it
// through the ports the script wired with pc.WritePort and pc.ReadPort, and
// the picture RenderScreen answers reaches the screen through pc.DrawScreen.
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

class VideoMachine : public tEmuScriptFixture {
protected:
    void SetUp() override {
        tEmuScriptFixture::SetUp();
        SetEmuHost(&canvasHost_);
        ASSERT_TRUE(RegisterEmuCPUModule("CPU_TEST", &TestCore_CreateCore));
        BuildingMachine("video");
        ASSERT_TRUE(RunCommand("exit", true, false)) << canvasHost_.Console();
    }
    void TearDown() override {
        UnregisterEmuModule("CPU_TEST");
        SetEmuHost(&Host);
        tEmuScriptFixture::TearDown();
    }

    // What a console command printed.
    std::string Command(const std::string& text) {
        const size_t before = canvasHost_.Console().size();
        RunConsoleCommand(text, true, false);
        return canvasHost_.Console().substr(before);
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

    tCanvasHost canvasHost_;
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
    ASSERT_EQ(canvasHost_.Canvas.draws.size(), 1u);
    const tNoxGDI32Bitmap& frame = *canvasHost_.Canvas.draws[0].bitmap;
    ASSERT_EQ(frame.Width(), 256);
    ASSERT_EQ(frame.Height(), 192);
    EXPECT_EQ(frame.GetPixel(0, 0), 0x00FF00u);
    EXPECT_EQ(frame.GetPixel(3, 0), 0x00FF00u);
    EXPECT_EQ(frame.GetPixel(4, 0), 0x0000FFu);
    EXPECT_EQ(frame.GetPixel(200, 150), 0x0000FFu);
    EXPECT_EQ(Computer.LastFrame(), &frame);
}

} // namespace
