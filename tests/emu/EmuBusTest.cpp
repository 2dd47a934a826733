// The system bus as CPUs and chips meet it: handlers installed once, then
// called through the port tables, interrupt hooks, periodic events and page
// hooks. Handlers are host members (with and without a bound object, the
// native and the script path) and plain variables.
#include "support/TestCore.h"

#include "emu/EmuBus.h"
#include "machine/EmuMemory.h"
#include "script/basic/NoxScriptBasicScript.h"
#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptHost.h"
#include "script/values/NoxScriptBoolean.h"
#include "script/values/NoxScriptString.h"
#include "script/values/NoxScriptTypedNumber.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace velmoran;

namespace {

// What a handler saw and what it answers.
struct tRecorder {
    // One entry per call, with the parameters as they arrived: the entry is stored before an out
    // parameter is overwritten, so it shows the caller's value. Booleans appear as -1 for true and
    // 0 for false.
    std::vector<std::vector<int64_t>> Calls;
    // Used for number results only; a Boolean result follows FalseAtCall and a string result
    // follows Text.
    int64_t Answer = 0;
    int64_t FalseAtCall = 0;   // answers false at that call (1-based) and after
    // A negative value means that nothing is written, so 0 can still be used as an answer.
    int64_t SetLastParam = -1; // written into the last parameter, as an out parameter
    bool Raise = false;        // raises script error 12 instead
    std::string Text;          // a string result
    bool ReenterMouse = false; // calls MouseEvent from inside
};

// Handlers without an object record here.
tRecorder ScriptRecorder;

// Brings the parameter types together as one integer, which keeps the expected lists simple.
// Fractions are lost (2.5 is recorded as 2), and a variable that is neither number nor Boolean
// counts as 0.
int64_t ReadValue(const tNoxScriptVariable& variable) {
    if (const auto* number = dynamic_cast<const tNoxScriptNumber*>(&variable)) return number->GetInt64();
    if (const auto* boolean = dynamic_cast<const tNoxScriptBoolean*>(&variable)) return boolean->GetValue();
    return 0;
}

// The one body behind all host functions here. The instance is the recorder passed to
// MakeHostFunction; without one the call is noted in ScriptRecorder. It records the parameters,
// then writes the out parameter, then fills in whichever result type the function was made with.
void Record(void* instance, tNoxScriptHostFunction& call, tNoxScriptState& /*state*/) {
    tRecorder& recorder = instance != nullptr ? *static_cast<tRecorder*>(instance) : ScriptRecorder;
    // Comes before the recording, so a raising call leaves no entry in Calls.
    if (recorder.Raise) RaiseCallError(call, secIncorrectParameter);
    std::vector<int64_t> values;
    for (int32_t i = 0; i < call.DirectParamCount(); ++i) values.push_back(ReadValue(call.Param(i)));
    recorder.Calls.push_back(values);
    // The entry is already stored at this point, so a nested call that got through would show up
    // as a second one.
    if (recorder.ReenterMouse) SystemBus.MouseEvent(9, 0, 0, 0, 0);
    if (recorder.SetLastParam >= 0 && call.DirectParamCount() > 0)
        static_cast<tNoxScriptNumber&>(call.Param(call.DirectParamCount() - 1))
            .SetInt64(recorder.SetLastParam);
    // The current call is already counted. With FalseAtCall 3 the sizes 1 and 2 answer true, while
    // 3 and above answer false.
    const bool answer =
        recorder.FalseAtCall == 0 || static_cast<int64_t>(recorder.Calls.size()) < recorder.FalseAtCall;
    tNoxScriptItem* result = call.ResultItem();
    // A procedure has no result item. The casts of a null pointer then give null, and all three
    // assignments are skipped.
    if (auto* number = dynamic_cast<tNoxScriptNumber*>(result)) number->SetInt64(recorder.Answer);
    if (auto* boolean = dynamic_cast<tNoxScriptBoolean*>(result)) boolean->SetValue(answer ? -1 : 0);
    if (auto* text = dynamic_cast<tNoxScriptString*>(result)) text->SetText(recorder.Text);
}

using tTemplates = std::vector<std::unique_ptr<tNoxScriptVariable>>;

// Builds the parameter list by moving each pointer in, because an initializer list would have to
// copy them. The fold pushes from left to right, so the arguments keep the order of the handler's
// parameters.
template <typename... T>
tTemplates Templates(std::unique_ptr<T>... made) {
    tTemplates templates;
    (templates.push_back(std::move(made)), ...);
    return templates;
}

// Each call makes a new template, since a function takes ownership of the ones it is given. The
// exact type matters: the bus refuses a handler whose widths or signs do not fit its table.
std::unique_ptr<tNoxScriptVariable> Byte() { return std::make_unique<tNoxScriptByteNumber>(); }
std::unique_ptr<tNoxScriptVariable> Word() { return std::make_unique<tNoxScriptWordNumber>(); }
std::unique_ptr<tNoxScriptVariable> Dword() { return std::make_unique<tNoxScriptDwordNumber>(); }
std::unique_ptr<tNoxScriptVariable> Int32() { return std::make_unique<tNoxScriptInt32Number>(); }
std::unique_ptr<tNoxScriptVariable> Single() { return std::make_unique<tNoxScriptSingleNumber>(); }

class EmuBus : public ::testing::Test {
protected:
    tNoxBasicScriptState state;
    // Owns the handlers a test makes, because the tests pass only raw pointers to the bus.
    // TearDown resets the bus before these items are destroyed with the fixture.
    std::vector<std::unique_ptr<tNoxScriptItem>> kept;
    // The recorder for handlers bound to an object. Being a member, it starts fresh in each test,
    // unlike ScriptRecorder, which SetUp has to clear.
    tRecorder native;

    // The test core on the bus and 4 KB of memory, initialised.
    static tCPUContext* StartTestCore() {
        tCPUContext* cpu = velmoran::test::TestCore_CreateCore();
        PhisMemory.AttachTo(*cpu);
        SystemBus.AttachTo(*cpu);
        CurrentCPU = cpu;
        // Four pages of 1 KB, numbered 0 to 3; the page hook tests count on this size.
        PhisMemory.SetSize(4096);
        cpu->Init();
        return cpu;
    }

    // Bus, memory, CurrentCPU and ScriptRecorder are shared by the whole process, so anything an
    // earlier test left there would change the answers here.
    void SetUp() override {
        SystemBus.Reset();
        PhisMemory.Clear();
        CurrentCPU = nullptr;
        ScriptRecorder = {};
    }
    // Runs while the fixture's handlers still exist, so the bus lets go of them before they are
    // freed. The clock and the error hook are cleared by hand because a test points them at its
    // own local variables.
    void TearDown() override {
        SystemBus.Reset();
        SystemBus.HostTicks = {};
        SystemBus.OnSoftIntError = {};
        CurrentCPU = nullptr;
        PhisMemory.Clear();
    }

    // Asks the state for its Boolean class and makes one value from it, where the number types
    // above are built directly.
    std::unique_ptr<tNoxScriptVariable> Boolean() {
        return state.GetValueClass(vkBoolean, 0, false)(nullptr);
    }

    // A readable host function (a bound native when Recorder is given).
    tNoxScriptItem* Function(tTemplates params, std::unique_ptr<tNoxScriptVariable> result,
                             tRecorder* recorder = nullptr) {
        // The recorder is passed as the bound object and comes back to Record as its instance;
        // null selects the path without an object.
        auto node = MakeHostFunction(state, "Handler", &Record, std::move(params), {}, {}, std::move(result),
                                     recorder, false, 0);
        kept.push_back(std::move(node));
        // The caller gets a pointer it does not own. It stays valid when the vector grows, since
        // growing moves the owning pointers and not the items.
        return kept.back().get();
    }
    // A procedure: callable, no result.
    tNoxScriptItem* Procedure(tTemplates params, tRecorder* recorder = nullptr) {
        // The null result is what makes this a procedure; the write, key and mouse tables expect
        // this shape.
        kept.push_back(MakeHostFunction(state, "Handler", &Record, std::move(params), {}, {}, nullptr,
                                        recorder, false, 0));
        return kept.back().get();
    }
    template <typename T>
    T* Variable(int64_t value) {
        auto made = std::make_unique<T>();
        made->SetInt64(value);
        // Taken before the move, after which the owning pointer is empty.
        T* raw = made.get();
        kept.push_back(std::move(made));
        return raw;
    }
};

// ---- ports ----

// Both paths: a host member bound to an object dispatches as a native, one
// without runs through RunDirect as a script function does.
class EmuBusPaths : public EmuBus, public ::testing::WithParamInterface<bool> {
protected:
    // Target and Seen have to agree: a null target sends the calls to ScriptRecorder, and that is
    // where Seen then looks.
    tRecorder* Target() { return GetParam() ? &native : nullptr; }
    tRecorder& Seen() { return GetParam() ? native : ScriptRecorder; }
};

TEST_P(EmuBusPaths, PortTakingHandlersReceiveTheFullPortUnderTheIndexMask) {
    // The mask chooses the table entry only: 0x7F8 & 0x3FF and 0xFF8 & 0x3FF are both 0x3F8, where
    // the handlers sit. The port parameter still carries the address before masking.
    SystemBus.PortIndexMask = 0x3FF;
    Seen().Answer = 0x41;
    ASSERT_TRUE(SystemBus.SetReadPortHandler(0x3F8, &state, Function(Templates(Word()), Byte(), Target())));
    ASSERT_TRUE(SystemBus.SetWritePortHandler(0x3F8, &state, Procedure(Templates(Word(), Byte()), Target())));

    uint8_t value = 0;
    SystemBus.ReadPort(0x7F8, value);
    EXPECT_EQ(value, 0x41);
    SystemBus.WritePort(0xFF8, 0x55);
    ASSERT_EQ(Seen().Calls.size(), 2u);
    EXPECT_EQ(Seen().Calls[0], std::vector<int64_t>({0x7F8}));
    EXPECT_EQ(Seen().Calls[1], std::vector<int64_t>({0xFF8, 0x55}));
}

// The port parameter is optional: this reader takes nothing and this writer takes only the value.
// The read is therefore recorded as an empty entry, and the written value is in Calls[1].
TEST_P(EmuBusPaths, HandlersOfEveryWidthWithoutThePort) {
    Seen().Answer = 0x12345678;
    ASSERT_TRUE(SystemBus.SetReadPort32Handler(0x10, &state, Function({}, Dword(), Target())));
    ASSERT_TRUE(SystemBus.SetWritePort16Handler(0x20, &state, Procedure(Templates(Word()), Target())));
    uint32_t value = 0;
    SystemBus.ReadPort32(0x10, value);
    EXPECT_EQ(value, 0x12345678u);
    SystemBus.WritePort16(0x20, 0xBEEF);
    ASSERT_EQ(Seen().Calls.size(), 2u);
    EXPECT_EQ(Seen().Calls[1], std::vector<int64_t>({0xBEEF}));
}

INSTANTIATE_TEST_SUITE_P(NativeAndScript, EmuBusPaths, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "Native" : "Script"; });

// Without a handler of its own width an access is split into bytes, lowest port first. Ports 0x60
// and 0x61 give 0x34 and 0x12, so the word is 0x1234. For the dword, 0x62 and 0x63 have no handler
// and add 0xFF each, giving 0xFFFF1234.
TEST_F(EmuBus, WideAccessesFallBackToByteHandlersAndFloatHigh) {
    ASSERT_TRUE(SystemBus.SetReadPortHandler(0x60, &state, Variable<tNoxScriptByteNumber>(0x34)));
    ASSERT_TRUE(SystemBus.SetReadPortHandler(0x61, &state, Variable<tNoxScriptByteNumber>(0x12)));
    uint16_t word = 0;
    SystemBus.ReadPort16(0x60, word);
    EXPECT_EQ(word, 0x1234);
    uint32_t dword = 0;
    SystemBus.ReadPort32(0x60, dword);
    EXPECT_EQ(dword, 0xFFFF1234u);

    SystemBus.ReadPort16(0x200, word);
    EXPECT_EQ(word, 0xFFFF);
    uint8_t byte = 0;
    SystemBus.ReadPort(0x200, byte);
    EXPECT_EQ(byte, 0xFF);

    auto* low = Variable<tNoxScriptByteNumber>(0);
    auto* high = Variable<tNoxScriptByteNumber>(0);
    ASSERT_TRUE(SystemBus.SetWritePortHandler(0x70, &state, low));
    ASSERT_TRUE(SystemBus.SetWritePortHandler(0x73, &state, high));
    // The bytes go out as DD, CC, BB and AA to ports 0x70 to 0x73. The middle two have no handler
    // and are dropped without affecting the others.
    SystemBus.WritePort32(0x70, 0xAABBCCDD);
    EXPECT_EQ(low->GetInt64(), 0xDD);
    EXPECT_EQ(high->GetInt64(), 0xAA);
}

TEST_F(EmuBus, RefusedShapesLeaveTheEntryAsItWas) {
    // The entry that has to survive: after all the refusals port 0x60 must still answer 0x65.
    ASSERT_TRUE(SystemBus.SetReadPortHandler(0x60, &state, Variable<tNoxScriptByteNumber>(0x65)));
    auto* constant = Variable<tNoxScriptByteNumber>(0);
    constant->SetConstant(true);
    struct tCase {
        const char* what;
        bool installed;
    };
    // The attempts run while this array is filled in, so all of them are over before the first
    // check. Each changes one thing about a handler, such as a width, a sign, a parameter count or
    // an index just outside the range.
    const tCase cases[] = {
        {"word result on a byte port", SystemBus.SetReadPortHandler(0x60, &state, Function({}, Word()))},
        {"two parameters on a read port",
         SystemBus.SetReadPortHandler(0x60, &state, Function(Templates(Word(), Word()), Byte()))},
        {"a signed port parameter",
         SystemBus.SetReadPortHandler(0x60, &state, Function(Templates(Int32()), Byte()))},
        {"a word variable on a byte port",
         SystemBus.SetReadPortHandler(0x60, &state, Variable<tNoxScriptWordNumber>(1))},
        {"no state", SystemBus.SetReadPortHandler(0x60, nullptr, Variable<tNoxScriptByteNumber>(1))},
        {"a port above 65535",
         SystemBus.SetReadPortHandler(65536, &state, Variable<tNoxScriptByteNumber>(1))},
        {"a negative port", SystemBus.SetReadPortHandler(-1, &state, Variable<tNoxScriptByteNumber>(1))},
        {"three parameters on a write port",
         SystemBus.SetWritePortHandler(0x60, &state, Procedure(Templates(Word(), Byte(), Byte())))},
        {"a readable function on a write port",
         SystemBus.SetWritePortHandler(0x60, &state, Function(Templates(Byte()), Byte()))},
        {"a constant on a write port", SystemBus.SetWritePortHandler(0x60, &state, constant)},
        {"an interrupt line handler answering a byte",
         SystemBus.SetIRQHandler(&state, Function(Templates(Int32(), Boolean()), Byte()))},
        {"a frequency handler with one parameter",
         SystemBus.AddFreqEvent(100, 0, &state, Function(Templates(Int32()), Boolean()))},
        {"a key handler with a result",
         SystemBus.SetKeyHandler(&state, Function(Templates(Byte(), Boolean()), Boolean()))},
        {"a software interrupt above 255", SystemBus.SetIntHandler(256, &state, Function({}, Boolean()))},
        {"a page reader without memory",
         SystemBus.SetKBReader(0, &state, Function(Templates(Dword(), Byte()), Boolean()))},
    };
    for (const tCase& c : cases) EXPECT_FALSE(c.installed) << c.what;
    uint8_t value = 0;
    SystemBus.ReadPort(0x60, value);
    EXPECT_EQ(value, 0x65);
    // The refused frequency handler must not stay behind as an event either.
    EXPECT_EQ(SystemBus.FreqEventCount(), 0);
}

// ---- peeks: debug reads change nothing ----

// A chip whose data port moves a read-ahead latch, as a video chip's does.
struct tLatchChip {
    // Added to the next answer and moved by Read alone, so a debug access that wrongly ran the
    // read would change both this count and the values after it.
    uint32_t Reads = 0;
    uint32_t Written = 0;
    // Uses the count first and raises it afterwards: at port 0x98 the first read gives 0x40 + 8 +
    // 0 = 0x48 and the second gives 0x49.
    uint32_t Read(uint32_t port) { return 0x40 + (port & 0x0F) + Reads++; }
    // Same sum as Read without the step, so it shows what the next read would return.
    uint32_t Peek(uint32_t port) const { return 0x40 + (port & 0x0F) + Reads; }
    void Write(uint32_t, uint32_t value) { Written = value; }
};

TEST_F(EmuBus, APortPeekAnswersWithoutTheReadsSideEffect) {
    tLatchChip chip;
    // The same reader goes in twice, at 0x98 with a peek and at 0x99 without one. With a script
    // function at 0x60 and a variable at 0x61, this covers the different ways a peek can be
    // answered.
    const auto read = tBusPortReader::bind<&tLatchChip::Read>(&chip);
    ASSERT_TRUE(SystemBus.SetPortReader(tBusHandler::ReadPort, 0x98, read,
                                        tBusPortReader::bind<&tLatchChip::Peek>(&chip)));
    ASSERT_TRUE(SystemBus.SetPortReader(tBusHandler::ReadPort, 0x99, read));
    ASSERT_TRUE(SystemBus.SetPortWriter(tBusHandler::WritePort16, 0x98,
                                        tBusPortWriter::bind<&tLatchChip::Write>(&chip)));
    ASSERT_TRUE(SystemBus.SetReadPortHandler(0x60, &state, Function({}, Byte())));
    ASSERT_TRUE(SystemBus.SetReadPortHandler(0x61, &state, Variable<tNoxScriptByteNumber>(0x12)));
    // Table and direction have to match, or the call is refused.
    EXPECT_FALSE(SystemBus.SetPortReader(tBusHandler::WritePort, 0x98, read)) << "a reader on a write table";

    struct tCase {
        uint32_t port;
        uint8_t peeked;
    };
    // The peek; no peek: not run, floats high; a variable: its value; nothing: high.
    const tCase cases[] = {{0x98, 0x48}, {0x99, 0xFF}, {0x60, 0xFF}, {0x61, 0x12}, {0x62, 0xFF}};
    for (const tCase& c : cases) {
        uint8_t value = 0;
        SystemBus.PeekPort(c.port, value);
        EXPECT_EQ(value, c.peeked) << c.port;
    }
    uint16_t word = 0;
    SystemBus.PeekPort16(0x60, word);
    // The low half is port 0x60, whose function is not run and gives 0xFF; the high half is the
    // variable at 0x61 with 0x12.
    EXPECT_EQ(word, 0x12FF) << "halves peeked as the reads split them";
    EXPECT_EQ(chip.Reads, 0u);
    EXPECT_TRUE(ScriptRecorder.Calls.empty());

    uint8_t value = 0;
    SystemBus.ReadPort(0x98, value);
    EXPECT_EQ(value, 0x48);
    SystemBus.ReadPort(0x98, value);
    EXPECT_EQ(value, 0x49) << "a read moves the latch";
    SystemBus.PeekPort(0x98, value);
    // Two reads have moved the count to 2, so the peek shows 0x40 + 8 + 2, and peeking again would
    // show the same.
    EXPECT_EQ(value, 0x4A);
    SystemBus.ReadPort(0x60, value);
    EXPECT_EQ(ScriptRecorder.Calls.size(), 1u) << "the read still runs the script";
    SystemBus.WritePort16(0x98, 0xBEEF);
    EXPECT_EQ(chip.Written, 0xBEEFu);

    // A script peek answers for its port until another reader replaces both.
    native.Answer = 0x77;
    // From here on the peek runs this handler, while real reads of the port still go to the
    // reader.
    ASSERT_TRUE(SystemBus.SetPortHandler(tBusHandler::PeekPort, 0x60, &state, Function({}, Byte(), &native)));
    SystemBus.PeekPort(0x60, value);
    EXPECT_EQ(value, 0x77);
    // Installing a reader drops the peek that belonged to the old one; otherwise the debugger
    // would go on showing values of a handler that is gone.
    ASSERT_TRUE(SystemBus.SetReadPortHandler(0x60, &state, Function({}, Byte())));
    SystemBus.PeekPort(0x60, value);
    EXPECT_EQ(value, 0xFF);
    // Only the first of the two peeks reached the native handler.
    EXPECT_EQ(native.Calls.size(), 1u);
}

// A disassembly and the debugger's memory view go through peeks only: a
// script page reader with a visible side effect (a count) is not run by
// them, while the core's own reads still run it.
TEST_F(EmuBus, DisassemblyOverAScriptPageReaderLeavesItUntouched) {
    using namespace velmoran::test;
    tCPUContext* cpu = StartTestCore();
    // The reader hands its byte back through the last parameter, so a core read of page 1 (0x400
    // to 0x7FF) gets the RET opcode.
    ScriptRecorder.SetLastParam = tcRET;
    ASSERT_TRUE(SystemBus.SetKBReader(1, &state, Function(Templates(Dword(), Byte()), Boolean())));

    std::string text, bytes, explain, flagsText, operand, cycles;
    uint8_t flags = 0;
    cpu->Disassemble(0x400, text, bytes, explain, flagsText, operand, cycles, flags);
    uint8_t window[4] = {};
    // Reading memory as a stream from a set position counts as a debug access: the hooked page
    // shows 0xFF, and the handler is not called.
    PhisMemory.SetPosition(0x400);
    EXPECT_EQ(PhisMemory.Read(window, 4), 4);
    EXPECT_TRUE(ScriptRecorder.Calls.empty()) << "no debug read ran the reader";
    EXPECT_EQ(window[0], 0xFF);

    // With a peek installed the debugger sees what the page holds.
    native.SetLastParam = tcRET;
    // The peek is bound to the other recorder, so it can be told apart from the reader: the text
    // comes from the peek while ScriptRecorder stays empty.
    ASSERT_TRUE(SystemBus.SetKBPeek(1, &state, Function(Templates(Dword(), Byte()), Boolean(), &native)));
    cpu->Disassemble(0x400, text, bytes, explain, flagsText, operand, cycles, flags);
    EXPECT_EQ(text, "RET");
    EXPECT_TRUE(ScriptRecorder.Calls.empty());

    // The plain read is the path the CPU takes, so here the reader does run, and it is the first
    // call recorded.
    EXPECT_EQ(PhisMemory.ReadByte(0x400), tcRET);
    EXPECT_EQ(ScriptRecorder.Calls.size(), 1u) << "the CPU's read runs the reader";

    // Beyond memory the external peek answers likewise.
    ASSERT_TRUE(SystemBus.SetExternalReader(&state, Function(Templates(Dword(), Byte()), Boolean())));
    uint8_t value = 0;
    // The address lies past the 4 KB of memory, and the last argument marks a debug read. It
    // succeeds with 0xFF because the external reader is not run; once a peek is installed, its
    // value is given.
    EXPECT_TRUE(PhisMemory.ReadByteEx(0x10000, value, true));
    EXPECT_EQ(value, 0xFF);
    ASSERT_TRUE(SystemBus.SetExternalPeek(&state, Function(Templates(Dword(), Byte()), Boolean(), &native)));
    EXPECT_TRUE(PhisMemory.ReadByteEx(0x10000, value, true));
    EXPECT_EQ(value, tcRET);
    // Still the one CPU read from before; neither external access ran the reader.
    EXPECT_EQ(ScriptRecorder.Calls.size(), 1u);
}

// ---- interrupts ----

TEST_F(EmuBus, InterruptHooksAnswerWhenAbsent) {
    // The outputs start with values the bus would not give, so the checks show that accepted and
    // result are really set to false when no handler exists. The interrupt query answers -1 for no
    // interrupt.
    uint32_t address = 7;
    EXPECT_EQ(SystemBus.GetIRQ(true, address), -1);
    bool accepted = true;
    EXPECT_FALSE(SystemBus.SetIRQ(4, true, accepted));
    EXPECT_FALSE(accepted);
    bool result = true;
    EXPECT_FALSE(SystemBus.CallEmuInt(5, result));
    EXPECT_FALSE(result);
    EXPECT_FALSE(SystemBus.KeyEvent(30, true));
    EXPECT_FALSE(SystemBus.HasMouseHandler());
    EXPECT_EQ(SystemBus.GetTitleString(), "");
}

TEST_F(EmuBus, AnAcceptedRaisedLineMakesTheCpuAsk) {
    tCPUContext cpu;
    CurrentCPU = &cpu;
    ASSERT_TRUE(SystemBus.SetIRQHandler(&state, Function(Templates(Int32(), Boolean()), Boolean(), &native)));
    bool accepted = false;
    EXPECT_TRUE(SystemBus.SetIRQ(4, false, accepted));
    EXPECT_TRUE(accepted);
    // Lowering a line can be accepted too, but it must not make the CPU look for an interrupt;
    // only the raised line below sets the check.
    EXPECT_EQ(cpu.IRQCheck, 0);
    EXPECT_TRUE(SystemBus.SetIRQ(4, true, accepted));
    EXPECT_EQ(cpu.IRQCheck, 0xFF);
    EXPECT_EQ(native.Calls[1], std::vector<int64_t>({4, -1}));

    ScriptRecorder.Answer = 8;
    // The handler changes the address through its last parameter. The recorded call still shows
    // the 5 that was passed in, and the caller sees 0x1234.
    ScriptRecorder.SetLastParam = 0x1234;
    ASSERT_TRUE(SystemBus.SetGetIRQHandler(&state, Function(Templates(Boolean(), Dword()), Int32())));
    uint32_t address = 5;
    EXPECT_EQ(SystemBus.GetIRQ(true, address), 8);
    EXPECT_EQ(address, 0x1234u);
    EXPECT_EQ(ScriptRecorder.Calls[0], std::vector<int64_t>({-1, 5}));
}

TEST_F(EmuBus, SoftInterruptsAreChargedTheHostTimeTheyTook) {
    struct tClock {
        int64_t now = 0;
        // Each look at the clock moves it on by 1000, so a handler timed with one look before and
        // one after took exactly 1000 ticks.
        int64_t Tick() { return now += 1000; }
    } clock;
    SystemBus.HostTicks = tMethod<int64_t()>::bind<&tClock::Tick>(&clock);
    // At half a cycle per tick, the 1000 ticks of one call are charged as 500 cycles.
    SystemBus.CyclesPerTick = 0.5;
    int stops = 0;
    // The hook is a plain function with a context pointer, here the counter to raise.
    SystemBus.OnSoftIntError = {[](void* count) { ++*static_cast<int*>(count); }, &stops};

    ASSERT_TRUE(SystemBus.SetIntHandler(0x21, &state, Function(Templates(Dword()), Boolean())));
    int32_t cycles = -1;
    bool flag = true;
    EXPECT_TRUE(SystemBus.CallSoftInt(0x21, 77, cycles, &flag, false));
    EXPECT_EQ(cycles, 500);
    EXPECT_FALSE(flag);
    EXPECT_EQ(ScriptRecorder.Calls[0], std::vector<int64_t>({77}));

    cycles = -1;
    // Three ways to find no handler: a number out of range, an empty entry, and the last argument
    // true, which asks the table filled by SetEmuIntHandler. Cycles must stay untouched each time.
    EXPECT_FALSE(SystemBus.CallSoftInt(256, 0, cycles, nullptr, false));
    EXPECT_FALSE(SystemBus.CallSoftInt(0x22, 0, cycles, nullptr, false));
    EXPECT_FALSE(SystemBus.CallSoftInt(0x21, 0, cycles, nullptr, true));
    EXPECT_EQ(cycles, -1);

    ScriptRecorder.Raise = true;
    // A handler that fails still counts as having taken the interrupt, but it is charged no
    // cycles, and the error hook runs once.
    EXPECT_TRUE(SystemBus.CallSoftInt(0x21, 0, cycles, nullptr, false));
    EXPECT_EQ(cycles, -1);
    EXPECT_EQ(stops, 1);

    auto* handled = Variable<tNoxScriptDwordNumber>(0);
    // This table wants a Boolean, because the value itself says whether the interrupt was handled;
    // a number variable is refused.
    EXPECT_FALSE(SystemBus.SetEmuIntHandler(3, &state, handled));
    auto boolean = Boolean();
    // True is stored as -1, so this variable answers that the interrupt was handled, and the call
    // is timed like one to a function.
    static_cast<tNoxScriptBoolean&>(*boolean).SetValue(-1);
    EXPECT_TRUE(SystemBus.SetEmuIntHandler(3, &state, boolean.get()));
    EXPECT_TRUE(SystemBus.CallSoftInt(3, 0, cycles, nullptr, true));
    EXPECT_EQ(cycles, 500);
}

// ---- periodic events ----

TEST_F(EmuBus, SyncFrequencyRoundsUpToTheMenuSteps) {
    // The answer is the number of points in a fiftieth of a second at the step chosen: 22050 / 50
    // = 441. A rate just above a step moves to the next one, so 2451 gives 147, which is 7350 /
    // 50. Zero takes the lowest step, and anything above the highest stays at 882.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 49},      {2450, 49},   {2451, 147},  {14700, 294},
                                                   {22050, 441}, {22051, 882}, {100000, 882}};
    for (const auto& [hz, points] : cases) EXPECT_EQ(SystemBus.SetSyncFrequency(hz), points) << hz;
}

TEST_F(EmuBus, AFrequencyEventRunsAtItsRateUntilItDeclines) {
    SystemBus.SetSyncFrequency(44100);
    // The third call answers false, which takes the event off the list.
    ScriptRecorder.FalseAtCall = 3;
    ASSERT_TRUE(SystemBus.AddFreqEvent(100, 7, &state, Function(Templates(Int32(), Dword()), Boolean())));
    // At 44100 ticks a second an event of 100 Hz is due every 441 ticks, so 440 ticks must pass
    // without a call and the next one brings it.
    for (int i = 0; i < 440; ++i) SystemBus.TickFreqEvents();
    EXPECT_TRUE(ScriptRecorder.Calls.empty());
    SystemBus.TickFreqEvents();
    ASSERT_EQ(ScriptRecorder.Calls.size(), 1u);
    EXPECT_EQ(ScriptRecorder.Calls[0], std::vector<int64_t>({100, 7}));
    // Long enough for five more calls, but only two come, because the event is removed when it
    // declines.
    for (int i = 0; i < 441 * 5; ++i) SystemBus.TickFreqEvents();
    EXPECT_EQ(ScriptRecorder.Calls.size(), 3u);
    EXPECT_EQ(SystemBus.FreqEventCount(), 0);
}

TEST_F(EmuBus, EventsFollowTheSyncFrequency) {
    // Added before any frequency is known, computed when it is set.
    ASSERT_TRUE(
        SystemBus.AddFreqEvent(60, 1, &state, Function(Templates(Int32(), Dword()), Boolean(), &native)));
    // A rate of 0 means once per tick, and the handler is told the sync frequency instead of 0.
    ASSERT_TRUE(SystemBus.AddFreqEvent(0, 2, &state, Function(Templates(Int32(), Dword()), Boolean())));
    SystemBus.SetSyncFrequency(44100);
    // 44100 / 60 = 735 ticks, exactly one period of the first event, while the second runs on each
    // of them.
    for (int i = 0; i < 735; ++i) SystemBus.TickFreqEvents();
    ASSERT_EQ(native.Calls.size(), 1u);
    EXPECT_EQ(native.Calls[0], std::vector<int64_t>({60, 1}));
    ASSERT_EQ(ScriptRecorder.Calls.size(), 735u);
    EXPECT_EQ(ScriptRecorder.Calls[0], std::vector<int64_t>({44100, 2}));
    EXPECT_EQ(SystemBus.FreqEventCount(), 2);
}

// ---- key, mouse, title ----

TEST_F(EmuBus, KeyMouseAndTitleHooks) {
    ASSERT_TRUE(SystemBus.SetKeyHandler(&state, Procedure(Templates(Byte(), Boolean()))));
    EXPECT_TRUE(SystemBus.KeyEvent(30, true));
    EXPECT_EQ(ScriptRecorder.Calls[0], std::vector<int64_t>({30, -1}));

    // The handler sends a mouse event of its own while it runs. The bus has to drop it, or the
    // handler would call itself without end.
    native.ReenterMouse = true;
    ASSERT_TRUE(SystemBus.SetMouseHandler(
        &state, Procedure(Templates(Byte(), Single(), Single(), Single(), Single()), &native)));
    EXPECT_TRUE(SystemBus.HasMouseHandler());
    EXPECT_TRUE(SystemBus.MouseEvent(1, 2.5f, 3, 4, 5));
    ASSERT_EQ(native.Calls.size(), 1u);
    // The event sent from inside had button value 9 and is not recorded. The 2.5 shows as 2
    // because Record keeps whole numbers.
    EXPECT_EQ(native.Calls[0], std::vector<int64_t>({1, 2, 3, 4, 5}));

    ScriptRecorder.Text = "Machine - 50%";
    // The result type is a string made by the state, and Record fills it from Text.
    ASSERT_TRUE(SystemBus.SetTitleStringHandler(
        &state, Function({}, state.GetValueClass(vkString, 0, false)(nullptr))));
    EXPECT_EQ(SystemBus.GetTitleString(), "Machine - 50%");
}

TEST_F(EmuBus, ResetEmptiesEveryTable) {
    ASSERT_TRUE(SystemBus.SetReadPortHandler(0x60, &state, Variable<tNoxScriptByteNumber>(1)));
    ASSERT_TRUE(SystemBus.SetIRQHandler(&state, Function(Templates(Int32(), Boolean()), Boolean())));
    SystemBus.SetSyncFrequency(44100);
    ASSERT_TRUE(SystemBus.AddFreqEvent(10, 0, &state, Function(Templates(Int32(), Dword()), Boolean())));
    SystemBus.PortIndexMask = 0xFF;
    SystemBus.Reset();
    uint8_t value = 0;
    SystemBus.ReadPort(0x60, value);
    EXPECT_EQ(value, 0xFF);
    bool accepted = true;
    EXPECT_FALSE(SystemBus.SetIRQ(1, true, accepted));
    EXPECT_EQ(SystemBus.FreqEventCount(), 0);
    // The mask goes back to its full 16 bits, while the sync frequency is a setting and survives
    // the reset.
    EXPECT_EQ(SystemBus.PortIndexMask, 0xFFFF);
    EXPECT_EQ(SystemBus.SyncFrequency(), 44100u);
}

// The tables keep only the pages handlers were installed in: ports at the
// edges of those pages, in pages of their own, folded by the index mask and
// installed again after a reset each answer as they should.
TEST_F(EmuBus, PortsAnswerAcrossThePagesOfTheirTable) {
    const uint32_t installed[] = {0x00FF, 0x0100, 0xFFFF};
    // Each port answers with its own low 7 bits, which can never be 0xFF, so an installed port
    // cannot be mistaken for an empty one.
    for (uint32_t port : installed)
        ASSERT_TRUE(SystemBus.SetReadPortHandler(port, &state, Variable<tNoxScriptByteNumber>(port & 0x7F)));
    struct Case {
        uint32_t port;
        uint8_t expected;
    };
    // The last port is 0x10100: the default mask of 0xFFFF folds it onto 0x0100, so it answers
    // 0x00 and not 0xFF.
    const Case cases[] = {
        {0x00FF, 0x7F}, {0x0100, 0x00},  {0xFFFF, 0x7F}, // installed
        {0x00FE, 0xFF}, {0x0101, 0xFF},  {0x01FF, 0xFF}, // neighbours in and beyond their pages
        {0x8000, 0xFF}, {0x10100, 0x00},                 // a page never used; above 16 bits
    };
    for (const Case& c : cases) {
        uint8_t value = 0;
        SystemBus.ReadPort(c.port, value);
        EXPECT_EQ(value, c.expected) << std::hex << c.port;
    }
    // The mask folds 0x12FF onto 0x00FF.
    SystemBus.PortIndexMask = 0xFF;
    uint8_t folded = 0;
    SystemBus.ReadPort(0x12FF, folded);
    EXPECT_EQ(folded, 0x7F);

    // The reset has to empty the pages in use, and the same port must then accept a handler again
    // and give the new value, not the old one.
    SystemBus.Reset();
    uint8_t value = 0;
    SystemBus.ReadPort(0x00FF, value);
    EXPECT_EQ(value, 0xFF);
    ASSERT_TRUE(SystemBus.SetReadPortHandler(0x00FF, &state, Variable<tNoxScriptByteNumber>(0x11)));
    SystemBus.ReadPort(0x00FF, value);
    EXPECT_EQ(value, 0x11);
}

// ---- memory hooks with the test core ----

TEST_F(EmuBus, APageReaderServesTheCoresReadsOfItsPage) {
    using namespace velmoran::test;
    tCPUContext* cpu = StartTestCore();
    // Loads A from 0x0810 and sends it to port 0x80, stores 0x66 at 0x0820, then loads A from
    // 0x0C20, sends it to port 0x81 and halts. Addresses are stored low byte first. The code lies
    // in page 0, which has no hooks.
    const uint8_t program[] = {tcLD_A_mem, 0x10, 0x08,       tcOUT, 0x80, tcLD_A_n, 0x66, tcST_A,
                               0x20,       0x08, tcLD_A_mem, 0x20,  0x0C, tcOUT,    0x81, tcHALT};
    std::copy(std::begin(program), std::end(program), PhisMemory.GetRAM());
    // Differs from the 0x5A the reader gives, so port 0x80 shows whether the load went to RAM or
    // to the hook.
    PhisMemory.GetRAM()[0x0810] = 0x11;
    PhisMemory.GetRAM()[0x0C20] = 0x22;

    // Memory ends with page 3, so page 4 does not exist and is refused.
    EXPECT_FALSE(SystemBus.SetKBReader(4, &state, Function(Templates(Dword(), Byte()), Boolean())));
    ScriptRecorder.SetLastParam = 0x5A;
    // Page 2 covers 0x0800 to 0x0BFF. The writer is bound to the other recorder, so reads and
    // writes are counted apart.
    ASSERT_TRUE(SystemBus.SetKBReader(2, &state, Function(Templates(Dword(), Byte()), Boolean())));
    ASSERT_TRUE(SystemBus.SetKBWriter(2, &state, Function(Templates(Dword(), Byte()), Boolean(), &native)));
    auto* port80 = Variable<tNoxScriptByteNumber>(0);
    auto* port81 = Variable<tNoxScriptByteNumber>(0);
    ASSERT_TRUE(SystemBus.SetWritePortHandler(0x80, &state, port80));
    ASSERT_TRUE(SystemBus.SetWritePortHandler(0x81, &state, port81));

    cpu->Execute(1000);
    EXPECT_EQ(port80->GetInt64(), 0x5A);
    // Page 3 has no reader: RAM. The writer took the store to page 2.
    EXPECT_EQ(port81->GetInt64(), 0x22);
    // One call only: the load from 0x0810. Fetching the program and loading from page 3 did not
    // touch the hook.
    ASSERT_EQ(ScriptRecorder.Calls.size(), 1u);
    EXPECT_EQ(ScriptRecorder.Calls[0][0], 0x0810);
    ASSERT_EQ(native.Calls.size(), 1u);
    EXPECT_EQ(native.Calls[0], std::vector<int64_t>({0x0820, 0x66}));
    // The writer replaces the store and does not merely watch it, so the RAM underneath keeps its
    // old value.
    EXPECT_EQ(PhisMemory.GetRAM()[0x0820], 0x00);
}

TEST_F(EmuBus, TheExternalReaderAnswersBeyondMemory) {
    // With 1 KB of memory the address read below lies far outside, which is the case the external
    // reader serves. No CPU is needed, since memory asks the bus itself.
    PhisMemory.SetSize(1024);
    ScriptRecorder.SetLastParam = 0x77;
    ASSERT_TRUE(SystemBus.SetExternalReader(&state, Function(Templates(Dword(), Byte()), Boolean())));
    EXPECT_EQ(PhisMemory.ReadByte(0x10000), 0x77);
    EXPECT_EQ(ScriptRecorder.Calls[0][0], 0x10000);
    SystemBus.Reset();
    // The hook is gone; memory's default answer for nothing there.
    EXPECT_EQ(PhisMemory.ReadByte(0x10000), 0xFF);
}

} // namespace
