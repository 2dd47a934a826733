/*
 * Drives the script stream objects without any script text: a test imports a module into a state,
 * looks a member up by name, and runs it as a function or setter node. The fixture's helpers chain
 * these steps, so a read or write passes through building the call, adding arguments, Check and
 * then Eval. Results are compared through other members or through the stream's raw memory, and
 * refusals through the runtime error's code. Stream position carries over from one call to the
 * next, so the order of statements within a test matters. Two tests bypass the members and
 * exercise the native stream and its sharing between clones.
 */
#include "emu/ScriptStream.h"

#include "script/core/NoxScriptError.h"
#include "script/values/NoxScriptTypes.h"
#include "support/NoxScriptErrorCodes.h"
#include "support/NoxScriptTestState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace velmoran;
using velmoran::testing::RuntimeErrorCode;
using velmoran::testing::tTestState;

namespace {

using tArgs = std::vector<std::unique_ptr<tNoxScriptItem>>;

std::unique_ptr<tNoxScriptItem> Number(int64_t value) {
    return std::make_unique<tNoxScriptInt64Number>(value);
}

// Null arguments are skipped, so a call passes just as many parameters as it was given. The items
// are gathered through pointers because unique_ptr cannot be copied out of an initializer list.
tArgs Args(std::unique_ptr<tNoxScriptItem> a = nullptr, std::unique_ptr<tNoxScriptItem> b = nullptr,
           std::unique_ptr<tNoxScriptItem> c = nullptr) {
    tArgs args;
    for (auto* each : {&a, &b, &c})
        if (*each != nullptr) args.push_back(std::move(*each));
    return args;
}

// Streams imported as modules into states of their own, their members
// called through function nodes as a script's member accesses call them.
class ScriptStreamTest : public ::testing::Test {
protected:
    // States are held by pointer, so the references Module returns stay valid when the vector
    // grows. Members are destroyed in reverse order, which ends the calls before the states they
    // were built from.
    std::vector<std::unique_ptr<tTestState>> States;
    std::vector<std::unique_ptr<tNoxScriptFunction>> Calls; // results live as long as their calls
    std::filesystem::path Folder;

    // Runs before the fixture's members are destroyed, so a file stream may still have its file
    // open here; POSIX lets an open file be removed.
    void TearDown() override {
        if (!Folder.empty()) std::filesystem::remove_all(Folder);
    }

    tTestState& Module(const char* name) {
        // Each import gets a new state, which keeps two modules in one test from sharing members
        // or a position.
        States.push_back(std::make_unique<tTestState>());
        EXPECT_TRUE(LoadStreamModule(*States.back(), name));
        return *States.back();
    }
    static tScriptStream& StreamOf(tTestState& state) {
        return dynamic_cast<tScriptStream&>(*state.FindFunction("Object", 0));
    }
    // Builds the node but does not check it: the caller must run Check once the parameters are in,
    // and Eval after that. An unknown name throws a plain runtime_error, which is no script error,
    // instead of going on with a null call.
    std::unique_ptr<tNoxScriptFunction> NewCall(tTestState& state, const char* name, bool setter,
                                                tArgs args) {
        tNoxScriptTextToken at(name, 1);
        auto call = setter ? NewSetterNode(state, &at, 0) : NewFunctionNode(state, &at, 0);
        if (call == nullptr) throw std::runtime_error(std::string("no member ") + name);
        for (auto& arg : args) call->AddParam(std::move(arg), false);
        return call;
    }
    tNoxScriptItem* Read(tTestState& state, const char* name, tArgs args = {}) {
        auto call = NewCall(state, name, false, std::move(args));
        tNoxScriptItem* result = nullptr;
        call->Check(state, result, false);
        result = call->Eval(state);
        // The call is kept because the result may belong to it; a call that throws in Check or
        // Eval never gets here and is freed on unwinding.
        Calls.push_back(std::move(call));
        return result;
    }
    // The cast to a reference throws std::bad_cast when the member answers something other than a
    // number, so a wrong type cannot pass as a value.
    int64_t ReadInt(tTestState& state, const char* name, tArgs args = {}) {
        return dynamic_cast<const tNoxScriptNumber&>(*Read(state, name, std::move(args))).GetInt64();
    }
    void Write(tTestState& state, const char* name, std::unique_ptr<tNoxScriptItem> value, tArgs args = {}) {
        auto call = NewCall(state, name, true, std::move(args));
        // The value goes in before Check, so that Check and Eval both run with it in place.
        // Nothing is returned, so the call can end with this method.
        call->SetAssignedValue(std::move(value));
        tNoxScriptItem* result = nullptr;
        call->Check(state, result, false);
        call->Eval(state);
    }
    // Returns a copy, so a later write to the stream does not change bytes already fetched.
    std::vector<uint8_t> Bytes(tTestState& state) {
        uint8_t* memory = nullptr;
        int64_t size = 0;
        StreamOf(state).GetMemory(memory, size);
        return std::vector<uint8_t>(memory, memory + size);
    }
    std::string Fixture(const char* name, const std::string& content) {
        if (Folder.empty()) {
            // The process id and the test's name keep test processes running at the same time out
            // of each other's folders.
            Folder = std::filesystem::temp_directory_path() /
                     ("velmoran-stream-" + std::to_string(getpid()) + "-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
            std::filesystem::create_directories(Folder);
        }
        const std::string path = (Folder / name).string();
        // The temporary stream closes at the end of this statement, so the content is in the file
        // before the path is handed out.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::unique_ptr<tNoxScriptItem> Text(tTestState& state, const std::string& text) {
        auto made = state.GetValueClass(vkString, 0, false)(nullptr);
        static_cast<tNoxScriptString&>(*made).SetText(text);
        return made;
    }
};

TEST_F(ScriptStreamTest, ModuleNamesAreTrimmedAndIgnoreCase) {
    tTestState state;
    EXPECT_TRUE(LoadStreamModule(state, " memorystream "));
    EXPECT_NE(dynamic_cast<tScriptMemoryStream*>(state.FindFunction("Object", 0)), nullptr);
    EXPECT_NE(state.FindFunction("Dword", 0), nullptr);
    EXPECT_NE(state.FindSetter("Bytes", 0), nullptr);
    EXPECT_FALSE(LoadStreamModule(state, "MEMORYSTREAMS"));
    EXPECT_NE(NewStreamModuleObject("FileStream"), nullptr);
    // Two imports are two streams.
    tTestState& a = Module("MEMORYSTREAM");
    tTestState& b = Module("MEMORYSTREAM");
    Write(a, "Byte", Number(1), Args(Number(0)));
    EXPECT_EQ(ReadInt(b, "Size"), 0);
}

TEST_F(ScriptStreamTest, AMemoryStreamIsLittleEndianAndAppendsOnlyAtItsEnd) {
    tTestState& m = Module("MEMORYSTREAM");
    Write(m, "Dword", Number(0x12345678), Args(Number(0)));
    EXPECT_EQ(ReadInt(m, "Size"), 4);
    EXPECT_EQ(ReadInt(m, "Byte", Args(Number(0))), 0x78);
    EXPECT_EQ(Bytes(m), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
    // Bytes 1 and 2 are 0x56 and 0x34, low byte first, which gives 0x3456; the position then
    // stands at 1 + 2 = 3.
    EXPECT_EQ(ReadInt(m, "Word", Args(Number(1))), 0x3456);
    EXPECT_EQ(ReadInt(m, "Pos"), 3); // after the value read

    Write(m, "Byte", Number(1), Args(Number(4))); // at Size: one more byte
    EXPECT_EQ(ReadInt(m, "Size"), 5);
    // With five bytes held, writing at 6 would leave a gap at 5, and reading at 5 finds no byte.
    EXPECT_EQ(RuntimeErrorCode([&] { Write(m, "Byte", Number(1), Args(Number(6))); }), secIncorrectIndex);
    EXPECT_EQ(RuntimeErrorCode([&] { ReadInt(m, "Byte", Args(Number(5))); }), secIncorrectIndex);
    // Without an index the current position is used, short reads are 30.
    Write(m, "Pos", Number(3));
    // From position 3 of 5 just two bytes remain, fewer than the four a Dword needs.
    EXPECT_EQ(RuntimeErrorCode([&] { ReadInt(m, "Dword"); }), secIncorrectIndex);
    // Index 5 equals Size, so the eight bytes are appended and the stream holds 13.
    Write(m, "Int64", Number(-2), Args(Number(5)));
    EXPECT_EQ(ReadInt(m, "Int64", Args(Number(5))), -2);

    EXPECT_TRUE(dynamic_cast<const tNoxScriptBoolean&>(*Read(m, "Changed")).GetValue());
    // A newly made boolean is FALSE, so this assignment clears the flag.
    auto off = m.GetValueClass(vkBoolean, 0, false)(nullptr);
    Write(m, "Changed", std::move(off));
    EXPECT_FALSE(dynamic_cast<const tNoxScriptBoolean&>(*Read(m, "Changed")).GetValue());
    EXPECT_FALSE(static_cast<tScriptMemoryStream&>(StreamOf(m)).MemStream()->Changed);

    // The stream holds 13 bytes here, so 14 lies one past its end.
    EXPECT_EQ(RuntimeErrorCode([&] { Write(m, "Pos", Number(14)); }), secIncorrectParameter);
    EXPECT_EQ(RuntimeErrorCode([&] { Write(m, "Size", Number(-1)); }), secIncorrectParameter);
    EXPECT_EQ(RuntimeErrorCode([&] { Write(m, "Size", Number(tMemStream::kMaxSize + 1)); }),
              secIncorrectParameter);
    Write(m, "Pos", Number(2));
    Write(m, "Size", Number(100));
    EXPECT_EQ(ReadInt(m, "Pos"), 2); // the memory stream keeps its position
}

TEST(MemStream, GrowsBySixteenthPlusAKilobyteAndNeverTruncates) {
    tMemStream one;
    const uint8_t byte = 7;
    EXPECT_EQ(one.Write(&byte, 1), 1);
    // Capacity is the needed size plus a sixteenth plus 1024: 1 + 0 + 1024 here, and 16000 + 1000
    // + 1024 = 18024 below.
    EXPECT_EQ(one.Capacity(), 1025);
    tMemStream big;
    const std::vector<uint8_t> block(16000, 1);
    EXPECT_EQ(big.Write(block.data(), 16000), 16000);
    EXPECT_EQ(big.Capacity(), 18024);
    EXPECT_TRUE(big.SetSize(10));
    EXPECT_EQ(big.Capacity(), 10); // shrinking releases memory

    // Past what the size holds a write is refused whole.
    big.SetPosition(tMemStream::kMaxSize - 2);
    // Two of the four bytes would still fit, yet none is written: the result is 0, not 2, and the
    // size stays 10.
    EXPECT_EQ(big.Write(block.data(), 4), 0);
    EXPECT_EQ(big.GetSize(), 10);
    EXPECT_FALSE(big.SetSize(tMemStream::kMaxSize + 1));
    EXPECT_EQ(big.GetSize(), 10);
}

TEST_F(ScriptStreamTest, ReadAndWriteMoveAVariablesOwnBytes) {
    tTestState& m = Module("MEMORYSTREAM");
    tNoxScriptWordNumber word(0xBEEF);
    tNoxScriptWordNumberRef ref;
    // The reference is bound to the word's own slot, so Write takes its bytes from the variable:
    // 0xBEEF goes out as EF BE.
    ref.Bind(word.Attributes(), word.Slot());
    EXPECT_EQ(ReadInt(m, "Write", Args(ref.MakeRef(nullptr))), 2);
    EXPECT_EQ(Bytes(m), (std::vector<uint8_t>{0xEF, 0xBE}));
    // The second argument is the stream position, here the end of the two bytes already written.
    EXPECT_EQ(ReadInt(m, "Write", Args(ref.MakeRef(nullptr), Number(2))), 2); // at Size: appends
    EXPECT_EQ(ReadInt(m, "Size"), 4);

    tNoxScriptDwordNumber target(5);
    EXPECT_EQ(ReadInt(m, "Read", Args(target.MakeRef(nullptr), Number(4))), 0); // at Size: nothing
    EXPECT_EQ(target.GetInt64(), 5);
    EXPECT_EQ(ReadInt(m, "Read", Args(target.MakeRef(nullptr), Number(0))), 4);
    // The stream holds EF BE EF BE by now, and the Dword reads them unsigned, low byte first.
    EXPECT_EQ(target.GetInt64(), 0xBEEFBEEF);
    EXPECT_EQ(RuntimeErrorCode([&] { ReadInt(m, "Read", Args(Text(m, "x"))); }), secIncorrectParameter);
}

TEST_F(ScriptStreamTest, BytesWritesTheLowByteOfEveryElement) {
    tTestState& m = Module("MEMORYSTREAM");
    auto numbers = std::make_unique<tNoxScriptInt32NumberArray>();
    numbers->SetDimensionCount(1);
    numbers->SetDimension(0, {0, 2});
    numbers->SetCount(2);
    // 300 is 0x12C, so its low byte 0x2C is stored and the rest dropped.
    numbers->SetInt64At(0, 300);
    numbers->SetInt64At(1, 2);
    Write(m, "Bytes", std::move(numbers));
    EXPECT_EQ(Bytes(m), (std::vector<uint8_t>{0x2C, 0x02}));

    auto variants = std::make_unique<tNoxScriptMegaVariantArray>();
    variants->SetDimensionCount(1);
    variants->SetDimension(0, {0, 2});
    variants->SetCount(2);
    variants->SetValueAt(0, std::make_unique<tNoxScriptInt32Number>(0x1FF));
    variants->SetValueAt(1, std::make_unique<tNoxScriptInt32Number>(3));
    // Cloned before the write below takes ownership of the array; the clone serves the type error
    // further down.
    auto again = variants->Clone();
    // Starting at index 1, the first element replaces 0x02 with the low byte of 0x1FF, and the
    // second is appended, so the stream grows from two bytes to three.
    Write(m, "Bytes", std::move(variants), Args(Number(1)));
    EXPECT_EQ(Bytes(m), (std::vector<uint8_t>{0x2C, 0xFF, 0x03}));

    auto text = Text(m, "x");
    // One text among the variants is enough for the assignment to be refused.
    static_cast<tNoxScriptVariant&>(*again).SetValueAt(
        1, static_cast<const tNoxScriptVariable*>(static_cast<tNoxScriptVariable*>(text.get())));
    EXPECT_EQ(RuntimeErrorCode([&] { Write(m, "Bytes", std::move(again)); }), secIncompatibleTypes);
    EXPECT_EQ(RuntimeErrorCode([&] { Write(m, "Bytes", Number(300)); }), secIncompatibleTypes);
    EXPECT_EQ(RuntimeErrorCode([&] { Write(m, "Bytes", Number(1), Args(Number(3))); }), secIncorrectIndex);
}

// Fills a stream with a pattern and copies N bytes from Q to D within it.
TEST_F(ScriptStreamTest, CopyWithinOneStreamMovesOverlappingBytesAsMemmove) {
    constexpr int64_t kSize = 300000;
    constexpr int64_t kCount = 100000;
    // Source and target overlap in each case, since their distance is below kCount, and both
    // directions are covered. Copying 1000 to 31000 front to back in blocks would overwrite bytes
    // from 31000 on before they were read; the opposite direction fails when copied back to front.
    // The neighbouring offsets leave just one byte between the ranges.
    const struct {
        int64_t From;
        int64_t To;
    } cases[] = {{1000, 31000}, {31000, 1000},    {5000, 5001},
                 {5001, 5000},  {200000, 190000}, {190000, 200000}};
    for (const auto& each : cases) {
        tTestState& m = Module("MEMORYSTREAM");
        std::vector<uint8_t> expected(kSize);
        // The i / 251 term breaks the 256-byte period of i * 7, so a block copied from the wrong
        // place shows: offsets 0 and 256 hold 0 and 1.
        for (int64_t i = 0; i < kSize; ++i) expected[i] = static_cast<uint8_t>(i * 7 + i / 251);
        auto& stream = *StreamOf(m).Stream();
        // The stream must get the pattern before memmove changes it, as expected then becomes the
        // result to compare with.
        stream.Write(expected.data(), kSize);
        std::memmove(expected.data() + each.To, expected.data() + each.From, kCount);

        // The copy lands at the stream's own position, while the source offset is passed as the
        // third argument.
        Write(m, "Pos", Number(each.To));
        auto self = std::make_unique<tNoxScriptItemRef>(&StreamOf(m), false);
        EXPECT_EQ(ReadInt(m, "Copy", Args(std::move(self), Number(kCount), Number(each.From))), kCount);
        EXPECT_TRUE(Bytes(m) == expected) << each.From << " -> " << each.To;
    }
}

TEST_F(ScriptStreamTest, CopyBetweenStreams) {
    tTestState& source = Module("MEMORYSTREAM");
    tTestState& target = Module("MEMORYSTREAM");
    std::vector<uint8_t> data(100000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i ^ (i >> 8));
    StreamOf(source).Stream()->Write(data.data(), static_cast<int64_t>(data.size()));
    const auto from = [&] { return std::make_unique<tNoxScriptItemRef>(&StreamOf(source), false); };

    // Without a count: from the source's position to its end.
    Write(source, "Pos", Number(10));
    EXPECT_EQ(ReadInt(target, "Copy", Args(from())), 99990);
    EXPECT_TRUE(Bytes(target) == std::vector<uint8_t>(data.begin() + 10, data.end()));

    // A negative source position is the source's own; a negative count
    // copies nothing; a position beyond the source is its last byte.
    Write(target, "Pos", Number(0));
    Write(source, "Pos", Number(4));
    // Bytes 4 to 6 of the source land at 0 to 2, so the target's byte 2 is data[6]. Reading that
    // byte leaves the target at 3, where the single byte copied further down arrives.
    EXPECT_EQ(ReadInt(target, "Copy", Args(from(), Number(3), Number(-1))), 3);
    EXPECT_EQ(ReadInt(target, "Byte", Args(Number(2))), data[6]);
    EXPECT_EQ(ReadInt(target, "Copy", Args(from(), Number(-5))), 0);
    // 1048576 is past the 100000 bytes, so copying starts at 99999, where one of the five bytes
    // asked for is left.
    EXPECT_EQ(ReadInt(target, "Copy", Args(from(), Number(5), Number(1 << 20))), 1);
    EXPECT_EQ(ReadInt(target, "Byte", Args(Number(3))), data.back());

    EXPECT_EQ(RuntimeErrorCode([&] { ReadInt(target, "Copy", Args(Number(1))); }), secIncorrectParameter);
}

TEST_F(ScriptStreamTest, AFreshFileStreamIsEmptyAndReadOnly) {
    tTestState& f = Module("FILESTREAM");
    EXPECT_EQ(Read(f, "FileName")->GetText(), "");
    EXPECT_EQ(ReadInt(f, "Size"), 0);
    // The refusal is for writing as such: position 0 of an empty stream would be a valid place to
    // append in a memory stream.
    EXPECT_EQ(RuntimeErrorCode([&] { Write(f, "Byte", Number(1)); }), secForbiddenOperation);
    EXPECT_EQ(RuntimeErrorCode([&] { Write(f, "Size", Number(1)); }), secForbiddenOperation);
}

TEST_F(ScriptStreamTest, OpenPathReadsButRefusesWrites) {
    const std::string path = Fixture("rom.bin", "\x01\x02\x03");
    tTestState& f = Module("FILESTREAM");
    EXPECT_TRUE(dynamic_cast<const tNoxScriptBoolean&>(*Read(f, "OpenPath", Args(Text(f, path)))).GetValue());
    EXPECT_EQ(Read(f, "FileName")->GetText(), path);
    EXPECT_EQ(ReadInt(f, "Size"), 3);
    EXPECT_EQ(ReadInt(f, "Byte", Args(Number(2))), 3);
    EXPECT_EQ(RuntimeErrorCode([&] { Write(f, "Byte", Number(9), Args(Number(0))); }), secForbiddenOperation);
    EXPECT_EQ(RuntimeErrorCode([&] { Write(f, "Size", Number(8)); }), secForbiddenOperation);
    Write(f, "Size", Number(3)); // the same size: nothing to do
    // OpenPath answers FALSE for a file that is not there, whereas Open raises an error.
    EXPECT_FALSE(
        dynamic_cast<const tNoxScriptBoolean&>(*Read(f, "OpenPath", Args(Text(f, path + ".no")))).GetValue());
    Read(f, "Close");
    EXPECT_EQ(Read(f, "FileName")->GetText(), "");
    EXPECT_EQ(ReadInt(f, "Size"), 0);
}

TEST_F(ScriptStreamTest, OpenFindsTheFileThroughTheScriptsSearchAndWrites) {
    const std::string path = Fixture("disk.img", "abcd");
    tTestState& f = Module("FILESTREAM");
    // Open searches from the state's directory, and finds disk.img although the script names it in
    // capitals.
    f.Directory = Folder.string() + "/";
    EXPECT_TRUE(
        dynamic_cast<const tNoxScriptBoolean&>(*Read(f, "Open", Args(Text(f, "DISK.IMG")))).GetValue());
    Write(f, "Byte", Number('X'), Args(Number(1)));
    Write(f, "Size", Number(6));
    // Resizing the file leaves the position at 0, unlike a memory stream, which keeps the one it
    // had.
    EXPECT_EQ(ReadInt(f, "Pos"), 0);
    // A second stream on the same image gets it read-only.
    tTestState& g = Module("FILESTREAM");
    g.Directory = f.Directory;
    EXPECT_TRUE(
        dynamic_cast<const tNoxScriptBoolean&>(*Read(g, "Open", Args(Text(g, "disk.img")))).GetValue());
    EXPECT_EQ(RuntimeErrorCode([&] { Write(g, "Byte", Number(1), Args(Number(0))); }), secForbiddenOperation);
    // Closed before the file is read back, so that the check sees what the stream has finished
    // writing.
    Read(f, "Close");
    std::ifstream in(path, std::ios::binary);
    // The length is given because the two bytes added by the resize are zeros, at which a plain
    // literal would end.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("aXcd\0\0", 6));

    // Caught by hand because the message is checked as well as the code; it quotes the name as the
    // script wrote it.
    try {
        Read(f, "Open", Args(Text(f, "missing.img")));
        ADD_FAILURE() << "no error";
    } catch (const ENoxScriptRuntimeError& error) {
        EXPECT_EQ(error.Code, secFileNotFound);
        EXPECT_EQ(NoxScriptErrorMessage(error), "File \"missing.img\" not found");
    }
}

TEST(ScriptStreamNative, FreeingTheRegisteredStreamReleasesItsNativeOnce) {
    tTestState state;
    ASSERT_TRUE(LoadStreamModule(state, "MEMORYSTREAM"));
    auto& registered = dynamic_cast<tScriptStream&>(*state.FindFunction("Object", 0));
    // The clone shares the registered object's native stream and its right to write, but must not
    // free that stream when it goes.
    auto copy = registered.CloneForCall(false, nullptr);
    auto& stream = dynamic_cast<tScriptStream&>(*copy);
    EXPECT_EQ(stream.Stream(), registered.Stream());
    EXPECT_TRUE(stream.CanWrite);
    copy.reset();
    // Writing after the clone is gone shows that the native outlived it; the registered object
    // still uses it.
    registered.Stream()->Write("ab", 2); // still alive
    EXPECT_EQ(registered.Stream()->GetSize(), 2);
}

} // namespace
