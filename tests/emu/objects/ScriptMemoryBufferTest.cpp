// Memory buffers as machines meet them: a window of physical memory served
// by the buffer, and the "MEMORYBUFFER" module's members in BASIC scripts.
#include "emu/objects/ScriptMemoryBuffer.h"

#include "support/ScriptModuleRun.h"

#include "machine/EmuMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace velmoran;

namespace {

// 16 KB of video memory behind a 128 KB window at A0000, mirrored by the mask.
void MakeVideoWindow(tMemoryBuffer& buffer) {
    ASSERT_TRUE(buffer.SetSize(16384));
    uint8_t* data = nullptr;
    int64_t size = 0;
    ASSERT_TRUE(buffer.GetMemory(data, size));
    // The factor 7 gives neighbouring bytes different values, so a read that is off by one shows
    // up; the pattern repeats only every 256 bytes.
    for (int64_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    buffer.SetBaseAddress(0xA0000);
    buffer.SetAddressRange(0x20000);
    // 0x3FFF keeps the low 14 bits, which repeats the 16 KB eight times across the 128 KB window.
    buffer.SetAddressMask(0x3FFF);
}

TEST(MemoryBuffer, TheWindowServesOnlyAddressesInsideTheBuffer) {
    tMemoryBuffer buffer;
    MakeVideoWindow(buffer);
    struct tCase {
        uint32_t Mask;
        uint32_t Address;
        bool Served;
        uint8_t Value;
    };
    // Two tests decide whether an address is served: it must lie in the window, and its masked
    // offset must lie in the buffer. A4001 masked with 3FFF gives byte 1; masked with FFFF it
    // gives 0x4001 = 16385, past the 16384 bytes held.
    const tCase cases[] = {
        {0x3FFF, 0xA4001, true, 1 * 7 + 3},               // mirrored onto byte 1
        {0x3FFF, 0xA0000, true, 3},                       //
        {0x3FFF, 0xBFFFF, true, (0x3FFF * 7 + 3) & 0xFF}, // the window's last byte
        {0x3FFF, 0xC0000, false, 0},                      // past the window
        {0x3FFF, 0x9FFFF, false, 0},                      // below it
        {0xFFFF, 0xA4001, false, 0},                      // byte 16,385 is beyond the buffer
    };
    for (const tCase& c : cases) {
        buffer.SetAddressMask(c.Mask);
        // A marker value: a refused read must leave the caller's variable as it was.
        uint8_t value = 0xEE;
        EXPECT_EQ(buffer.ReadMemory(c.Address, value), c.Served) << std::hex << c.Address;
        EXPECT_EQ(value, c.Served ? c.Value : 0xEE) << std::hex << c.Address;
        // The write follows the read, and the served rows reach bytes 1, 0 and 0x3FFF, one each,
        // so the 0x55 does not disturb the value a later row expects.
        EXPECT_EQ(buffer.WriteMemory(c.Address, 0x55), c.Served) << std::hex << c.Address;
    }
    // Base, range and mask let address 0 through here, so the refusal can only come from the
    // buffer having no bytes.
    tMemoryBuffer empty;
    empty.SetBaseAddress(0);
    empty.SetAddressRange(0xFFFFFFFF);
    empty.SetAddressMask(0xFFFFFFFF);
    uint8_t value = 0;
    EXPECT_FALSE(empty.ReadMemory(0, value));
    EXPECT_FALSE(empty.WriteMemory(0, 1));
}

TEST(MemoryBuffer, InstalledAsPageHandlersItServesPhysicalMemory) {
    tMemoryBuffer buffer;
    MakeVideoWindow(buffer);
    PhisMemory.Clear();
    PhisMemory.SetSize(0x100000);
    // Pages are 1024 bytes, so this covers pages 640 to 767, the whole window and nothing beyond
    // it.
    for (uint32_t page = 0xA0000 / 1024; page < 0xC0000 / 1024; ++page) {
        PhisMemory.SetPageReader(page, buffer.PageReader(), buffer.PageReader());
        PhisMemory.SetPageWriter(page, buffer.PageWriter());
    }
    EXPECT_EQ(PhisMemory.ReadByte(0xA4001), 1 * 7 + 3);
    uint8_t peeked = 0;
    EXPECT_TRUE(PhisMemory.ReadByteEx(0xA4001, peeked, true));
    EXPECT_EQ(peeked, 1 * 7 + 3) << "reading the buffer changes nothing: its reader is its own peek";
    PhisMemory.WriteByte(0xA8002, 0x99); // the third mirror of byte 2
    uint8_t* data = nullptr;
    int64_t size = 0;
    buffer.GetMemory(data, size);
    EXPECT_EQ(data[2], 0x99);
    EXPECT_EQ(PhisMemory.GetRAM()[0xA8002], 0) << "a served write leaves RAM alone";

    // Past the window, and where the mask points beyond the buffer, RAM answers.
    PhisMemory.GetRAM()[0xA4001] = 0x42;
    // The handlers stay installed, but A4001 now leads to byte 16385. The buffer declines, and the
    // memory falls back to the 0x42 in RAM.
    buffer.SetAddressMask(0xFFFF);
    EXPECT_EQ(PhisMemory.ReadByte(0xA4001), 0x42);
    // C0000 starts page 768, the first one without a handler.
    PhisMemory.GetRAM()[0xC0000] = 0x24;
    EXPECT_EQ(PhisMemory.ReadByte(0xC0000), 0x24);
    // PhisMemory is shared with other tests, while the handlers work on this test's local buffer,
    // so it is cleared before that buffer goes.
    PhisMemory.Clear();
}

TEST(MemoryBuffer, StreamTransfersWrapAtTheEnd) {
    tMemoryBuffer buffer;
    ASSERT_TRUE(buffer.SetSize(8));
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    buffer.SetPosition(6);
    // From position 6, bytes 1 and 2 go to places 6 and 7, then 3 to 10 fill places 0 to 7 and
    // overwrite them. The position ends at (6 + 10) mod 8 = 0.
    EXPECT_EQ(buffer.Write(bytes, 10), 10) << "the whole count goes, wrapping twice over";
    EXPECT_EQ(buffer.GetSize(), 8) << "writes never grow a buffer";
    EXPECT_EQ(buffer.GetPosition(), 0);
    uint8_t read[8] = {};
    EXPECT_EQ(buffer.Read(read, 8), 8);
    const uint8_t expected[8] = {3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(std::basic_string<uint8_t>(read, 8), std::basic_string<uint8_t>(expected, 8));
    EXPECT_EQ(buffer.GetPosition(), 0) << "a transfer ending at the end leaves the position at 0";

    tMemoryBuffer empty;
    // The flag is lowered first to show that it is up again after transfers that moved nothing.
    empty.Changed = false;
    EXPECT_EQ(empty.Write(bytes, 4), 0);
    EXPECT_EQ(empty.Read(read, 4), 0);
    EXPECT_TRUE(empty.Changed);
}

// What the script printed, or its error text; "MEMORYBUFFER" is imported
// first as B.
std::string RunScript(const std::string& text) {
    return test::RunWithModules("USE INTERNAL \"MEMORYBUFFER\" AS B\n" + text,
                                [](const std::string& key) -> std::unique_ptr<tScriptObject> {
                                    if (key != "MEMORYBUFFER") return nullptr;
                                    return std::make_unique<tScriptMemoryBuffer>();
                                });
}

TEST(MemoryBufferScript, MembersWrapWhereAMemoryStreamWouldRefuse) {
    struct tCase {
        const char* Text;
        std::string Outcome;
    };
    // 305419896 is 0x12345678, stored low byte first: 0x78 and 0x56 fill the last two bytes, 0x34
    // and 0x12 wrap to bytes 0 and 1, and the position follows to 2. Position 40000 becomes 40000
    // - 2 * 16384 = 7232, yet one equal to the size stands. Negative positions are refused, and an
    // empty buffer has nothing to wrap into, so any index fails.
    const tCase cases[] = {
        {"B.Size = 16384\nB.Dword(16382) = 305419896\n"
         "PRINT B.Pos; \" \"; B.Byte(16382); \" \"; B.Byte(16383); \" \"; B.Byte(0); \" \"; B.Byte(1)\n",
         "2 120 86 52 18\n"},
        {"B.Size = 16384\nB.Pos = 40000\nPRINT B.Pos\n", "7232\n"},
        {"B.Size = 16384\nB.Pos = 16384\nPRINT B.Pos\n", "16384\n"},
        {"B.Size = 4\nB.Byte(6) = 9\nPRINT B.Byte(2); \" \"; B.Size\n", "9 4\n"},
        {"B.Size = 16384\nB.Pos = -1\n", test::ScriptErrorAt(3, "Incorrect parameter")},
        {"PRINT B.Byte(0)\n", test::ScriptErrorAt(2, "Incorrect index")},
        {"B.Word = 1\n", test::ScriptErrorAt(2, "Incorrect index")},
    };
    for (const tCase& c : cases) EXPECT_EQ(RunScript(c.Text), c.Outcome) << c.Text;
}

TEST(MemoryBufferScript, TheWindowThroughItsMembers) {
    // In decimal these are the numbers of the video window: base A0000, length 20000h, mask 3FFF.
    // 671745 is A4001 and reads byte 1; the AddressOffset of 77 is kept but does not shift it.
    // 786432 is C0000, just past the window, so v keeps its 5. Writing 300 stores its low byte,
    // 300 - 256 = 44.
    EXPECT_EQ(RunScript("B.Size = 16384\n"
                        "B.BaseAddress = 655360\nB.AddressRange = 131072\nB.AddressMask = 16383\n"
                        "B.AddressOffset = 77\n"
                        "B.Byte(1) = 201\n"
                        "DIM v AS BYTE\n"
                        "PRINT B.ReadMemory(671745, v); \" \"; v; \" \"; B.AddressOffset\n"
                        "v = 5\n"
                        "PRINT B.ReadMemory(786432, v); \" \"; v\n"
                        "PRINT B.WriteMemory(671746, 300); \" \"; B.Byte(2)\n"),
              "TRUE 201 77\nFALSE 5\nTRUE 44\n");
}

TEST(MemoryBufferScript, WindowChangesResetAndWritesMarkItChanged) {
    // The flag is lowered before each step so that every PRINT shows the effect of one action. The
    // write to 1025 is still served after Reset, so Reset leaves the window in place. Address 0
    // lies outside 1024 to 1039, and a refused write does not raise the flag.
    EXPECT_EQ(RunScript("B.Size = 16\nB.AddressRange = 16\nB.AddressMask = 15\n"
                        "B.Changed = FALSE\nPRINT B.Changed\n"
                        "B.BaseAddress = 1024\nPRINT B.Changed\n"
                        "B.Changed = FALSE\nB.Reset\nPRINT B.Changed\n"
                        "B.Changed = FALSE\nB.WriteMemory(1025, 1)\nPRINT B.Changed\n"
                        "B.Changed = FALSE\nB.WriteMemory(0, 1)\nPRINT B.Changed\n"),
              "FALSE\nTRUE\nTRUE\nTRUE\nFALSE\n");
}

} // namespace
