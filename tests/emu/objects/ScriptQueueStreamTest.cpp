// The byte queue as scripts use it: pushes and pops, peeks, stream access
// from the head, and order kept across the ring's wrap-around.
#include "emu/objects/ScriptQueueStream.h"

#include "support/ScriptModuleRun.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velmoran;
using velmoran::test::RunForText;

namespace {

TEST(ScriptQueueStream, PushAndPopLittleEndian) {
    const char* prologue = "USE INTERNAL \"QUEUESTREAM\" AS Q\nQ.PushWord(0x1234)\n";
    struct tCase {
        const char* Body;
        const char* Printed;
    };
    const tCase cases[] = {
        {"PRINT Q.PopByte; \" \"; Q.PopByte; \" \"; Q.Size\n", "52 18 0\n"},
        {"PRINT Q.PopByte\nPRINT Q.PopByte\nPRINT Q.PopByte\n", "52\n18\nerror 40"},
        {"PRINT Q.PopByte(FALSE); \" \"; Q.PopByte(FALSE); \" \"; Q.Size\n", "52 52 2\n"},
        {"PRINT Q.PopDword\n", "error 40"},
        {"Q.PushDword(0xAABBCCDD)\nPRINT Q.PopWord; \" \"; Q.PopDword\n", "4660 2864434397\n"},
        {"DIM W AS WORD\nDIM B AS BYTE\nPRINT Q.Pop(B); \" \"; B; \" \"; Q.Pop(W); \" \"; W\n",
         "1 52 1 18\n"},
        {"DIM D AS DWORD = 7\nPRINT Q.Push(D); \" \"; Q.Size; \" \"; Q.Dword(2)\n", "4 6 7\n"},
        {"PRINT Q.Pop(5)\n", "error 12"},
        {"DIM B AS BYTE\nPRINT Q.Pop(B + 1)\n", "error 12"},
        {"DIM V AS VARIANT\nPRINT Q.Pop(V)\n", "error 12"},
        {"DIM S AS STRING\nPRINT Q.Push(S)\n", "error 12"},
        // The position counts from the head, which moves with each pop.
        {"Q.PushByte(0x56)\nQ.PopByte\nPRINT Q.Byte(0); \" \"; Q.Byte(1)\n", "18 86\n"},
        {"PRINT Q.Byte(2)\n", "error 30"},
        {"Q.Byte(2) = 9\nPRINT Q.Size; \" \"; Q.PopByte; Q.PopByte; Q.PopByte\n", "3 52189\n"},
        {"Q.Size = 1\nPRINT Q.Size; \" \"; Q.PopByte\n", "1 52\n"},
        {"Q.Pos = 3\n", "error 12"},
    };
    for (const tCase& test : cases)
        EXPECT_EQ(RunForText(std::string(prologue) + test.Body), test.Printed) << test.Body;
}

TEST(ScriptQueueStream, KeepsOrderAcrossTheRingsWrapAround) {
    // 3,000 pushes with a pop after every second one: the head keeps moving
    // through the ring while it grows, and every byte comes out in order.
    EXPECT_EQ(
        RunForText("USE INTERNAL \"QUEUESTREAM\" AS Q\n"
                   "DIM I AS INTEGER\nDIM NextIn AS INTEGER\nDIM NextOut AS INTEGER\nDIM Bad AS INTEGER\n"
                   "FOR I = 1 TO 3000\n"
                   "  Q.PushByte(NextIn AND 255)\n  NextIn = NextIn + 1\n"
                   "  IF (I AND 1) = 0 THEN\n"
                   "    IF Q.PopByte <> (NextOut AND 255) THEN Bad = Bad + 1\n"
                   "    NextOut = NextOut + 1\n"
                   "  END IF\n"
                   "NEXT\n"
                   "DO WHILE Q.Size > 0\n"
                   "  IF Q.PopByte <> (NextOut AND 255) THEN Bad = Bad + 1\n"
                   "  NextOut = NextOut + 1\n"
                   "LOOP\n"
                   "PRINT NextOut; \" \"; Bad\n"),
        "3000 0\n");
}

// The ring itself: pushes that wrap, then stream writes that must compact
// a wrapped queue and grow it past its old length.
TEST(ScriptQueueStream, WrappedQueueStaysWholeThroughStreamWrites) {
    tQueueStream queue;
    std::vector<uint8_t> expected;
    uint8_t next = 0;
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 97; ++i, ++next) {
            ASSERT_EQ(queue.Push(&next, 1), 1);
            expected.push_back(next);
        }
        uint8_t taken[60];
        ASSERT_EQ(queue.Pop(taken, 60, true), 60);
        EXPECT_TRUE(std::equal(taken, taken + 60, expected.begin()));
        expected.erase(expected.begin(), expected.begin() + 60);
    }
    EXPECT_GE(queue.RingLength(), queue.Count());
    // Overwrite the last 10 queued bytes and append 5000 more in one write.
    std::vector<uint8_t> tail(5010, 0xEE);
    queue.SetPosition(queue.Count() - 10);
    ASSERT_EQ(queue.Write(tail.data(), static_cast<int64_t>(tail.size())), 5010);
    expected.resize(expected.size() - 10);
    expected.insert(expected.end(), tail.begin(), tail.end());
    ASSERT_EQ(queue.Count(), static_cast<int64_t>(expected.size()));
    EXPECT_GE(queue.RingLength(), queue.Count());
    std::vector<uint8_t> all(expected.size());
    queue.SetPosition(0);
    ASSERT_EQ(queue.Read(all.data(), static_cast<int64_t>(all.size())), static_cast<int64_t>(all.size()));
    EXPECT_EQ(all, expected);
    uint8_t* memory = nullptr;
    int64_t size = 0;
    ASSERT_TRUE(queue.GetMemory(memory, size));
    EXPECT_EQ(std::vector<uint8_t>(memory, memory + size), expected);
}

} // namespace
