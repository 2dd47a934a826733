// The 8253/8254 counters and chip as machine scripts meet them, on a clock
// the script itself moves forward.
#include "emu/bindings/ScriptTimer8253.h"

#include "support/ScriptModuleRun.h"

#include "script/basic/NoxScriptBasicScript.h"
#include "script/values/NoxScriptTypes.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

using namespace velmoran;
using velmoran::test::RunWithModules;

namespace {

// Checks the 8253 counters and chip by running short BASIC scripts and comparing what they print.
// The fixture lends one fake clock to the timer bindings and to the script object CLK, so a script
// that sets CLK.Ticks moves the time its counters see. Setting the tick only stores a number and
// notifies nobody; a counter works out its elapsed clocks when the script next asks it for Update
// or Data. Two closing tests leave scripts aside: one calls the member entries through their
// parameter storage, the other runs a counter while no clock is set.
class tFakeClock : public tEmuClock {
public:
    int64_t Ticks = 0;
    // Ticks per second: at 1,000,000 a tick is one microsecond, so a 2 MHz counter takes two
    // clocks per tick.
    int64_t Nominal = 1'000'000;

    int64_t GetEmuTicks() const override { return Ticks; }
    int64_t GetNominalFrequency() const override { return Nominal; }
    // Same value as GetEmuTicks; this one and SetTicks are the member functions whose addresses
    // the getter and setter templates below are given.
    int64_t GetTicks() const { return Ticks; }
    void SetTicks(int64_t ticks) { Ticks = ticks; }
};

// "CLK.Ticks = n" moves emulated time to tick n.
class tScriptClock : public tScriptObject {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptClock)

    explicit tScriptClock(tFakeClock* clock = nullptr) { SetBorrowedNative(clock); }

    void RegisterMembers(tNoxScriptState& state, int32_t reserved) override {
        tScriptObject::RegisterMembers(state, reserved);
        // Built on the first call and shared by later instances, so the table may hold nothing
        // that belongs to one object; the instance goes in separately as *this.
        static const std::vector<tScriptMember> members = {
            ScriptGetter<&tFakeClock::GetTicks>("Ticks"),
            ScriptSetter<&tFakeClock::SetTicks>("Ticks"),
        };
        RegisterScriptMembers(state, *this, members);
    }
};

class TimerScript : public ::testing::Test {
protected:
    // Starts at tick 0 in each test, because the framework builds a new fixture for each. Both the
    // bindings and tScriptClock hold only a pointer to it.
    tFakeClock Clock;

    // The clock is set for the bindings as a whole, not per script, and has to be in place before
    // a script imports its counters.
    void SetUp() override { SetScriptTimerClock(&Clock); }
    // Takes the pointer back before Clock is destroyed. CountersWithoutAClockStandStill also
    // depends on this, since it expects to find no clock set.
    void TearDown() override { SetScriptTimerClock(nullptr); }

    // Every import gets a newly made object, which is why C0, C1 and C2 are three counters
    // although they share one key. Other keys answer nullptr.
    std::string RunScript(const std::string& text) {
        return RunWithModules(text, [this](const std::string& key) -> std::unique_ptr<tScriptObject> {
            if (key == "TIMER8253CHANNEL") return NewTimer8253ChannelModule();
            if (key == "TIMER8253") return NewTimer8253Module();
            if (key == "CLOCK") return std::make_unique<tScriptClock>(&Clock);
            return nullptr;
        });
    }
};

// A PC's timer: three counters at 1,193,182 Hz behind one chip, counter 0
// counting towards line 0.
const std::string kPCTimer = "USE INTERNAL \"CLOCK\" AS CLK\n"
                             "USE INTERNAL \"TIMER8253CHANNEL\" AS C0\n"
                             "USE INTERNAL \"TIMER8253CHANNEL\" AS C1\n"
                             "USE INTERNAL \"TIMER8253CHANNEL\" AS C2\n"
                             "USE INTERNAL \"TIMER8253\" AS T\n"
                             "T.SetChannels(C0.Object, C1.Object, C2.Object)\n"
                             "C0.Freq = 1193182\nC0.Input = TRUE\nC0.Output = TRUE\nC0.IRQIndex = 0\n";

// Control word 0x36 picks counter 0, low byte then high byte, mode 3, so the two zero writes
// together make one count. The second period ends at 109,850.8 ticks, making 109851 the first
// whole tick that shows it. Update reports the requests still pending and does not clear them,
// hence 1 and then 2. Mode reads back the whole control word, 54, while counter 1 keeps 0 because
// the word was not addressed to it.
TEST_F(TimerScript, ACountOfZeroIsAFullPeriodOf65536Clocks) {
    // 65,536 clocks at 1,193,182 Hz take 54,925.4 ticks of a 1 MHz machine.
    EXPECT_EQ(RunScript(kPCTimer + "T.Mode = 0x36\nC0.Data = 0\nC0.Data = 0\n"
                                   "C0.IRQCount = 0\n" // the rising OUT of the load itself
                                   "CLK.Ticks = 54925\nPRINT C0.Update\n"
                                   "CLK.Ticks = 54926\nPRINT C0.Update\n"
                                   "CLK.Ticks = 109851\nPRINT C0.Update\n"
                                   "PRINT C0.Mode; \" \"; C1.Mode\n"),
              "0\n1\n2\n54 0\n");
}

// Control word 0x10 means low byte only, so a single Data write completes the count. At tick 49,
// 98 clocks have passed and 2 remain; at tick 50 the count reaches 0 and one request is pending.
TEST_F(TimerScript, ModeZeroFiresAtTheEndOfItsCount) {
    // 100 clocks at the default 2 MHz are 50 ticks.
    EXPECT_EQ(RunScript(kPCTimer + "C0.Freq = 2000000\n"
                                   "T.Mode = 0x10\nC0.Data = 100\n"
                                   "CLK.Ticks = 49\nPRINT C0.Update; \" \"; C0.Data\n"
                                   "CLK.Ticks = 50\nPRINT C0.Update; \" \"; C0.Data\n"),
              "0 2\n1 0\n");
}

// Read-back command 0xC2 latches both status and count of counter 0. At tick 100, 200 of the 1000
// clocks are gone, leaving 800 = 0x320, which reads as 32 and then 3 after the status byte. Once
// those three reads have emptied the latches, Data follows the live count: 600 = 0x258 at tick
// 200, read as 88 and 2.
TEST_F(TimerScript, ReadBackLatchesStatusThenCount) {
    EXPECT_EQ(RunScript(kPCTimer + "C0.Freq = 2000000\n"
                                   "T.Mode = 0x30\nC0.Data = 0xE8\nC0.Data = 0x03\n" // mode 0, count 1000
                                   "CLK.Ticks = 100\n"
                                   "T.Mode = 0xC2\n"
                                   "CLK.Ticks = 200\n" // latched: later counting is not seen
                                   "PRINT C0.Data; \" \"; C0.Data; \" \"; C0.Data\n"
                                   "PRINT C0.Data; \" \"; C0.Data\n"),
              // Status 0x30 (OUT low, count loaded), 800, then the live 600.
              "48 32 3\n88 2\n");
}

// Both T.IRQEvent and C0.UpdateState try to deliver, and each refusal halves what is pending: 20,
// 10, 5. The event answers TRUE even so. With IRQIndex at -1 the counter has no line to request,
// and its pending count reads 0.
TEST_F(TimerScript, PendingRequestsGoToTheBusAndAreHalvedWhenRefused) {
    // No interrupt line is installed on the bus: every delivery is refused.
    EXPECT_EQ(RunScript(kPCTimer + "C0.IRQCount = 20\n"
                                   "PRINT T.IRQEvent(100, 0); \" \"; C0.IRQCount\n"
                                   "C0.UpdateState\nPRINT C0.IRQCount\n"
                                   "C0.IRQIndex = -1\nPRINT C0.IRQCount; \" \"; C0.IRQIndex\n"),
              "TRUE 10\n5\n0 -1\n");
}

// The mode write is dropped, not kept for later: T.Mode still reads 0, and C0 is untouched because
// importing a counter does not attach it to the chip. The event answers TRUE even with nothing to
// serve.
TEST_F(TimerScript, BeforeSetChannelsTheChipIgnoresModeAndEvents) {
    EXPECT_EQ(RunScript("USE INTERNAL \"TIMER8253CHANNEL\" AS C0\n"
                        "USE INTERNAL \"TIMER8253\" AS T\n"
                        "T.Mode = 0x36\n"
                        "PRINT T.IRQEvent(100, 0); \" \"; T.Mode; \" \"; C0.Mode\n"),
              "TRUE 0 0\n");
}

TEST_F(TimerScript, SetChannelsTakesOnlyTimerCounters) {
    const std::string refused = test::ScriptErrorAt(11, "Incorrect parameter");
    EXPECT_EQ(RunScript(kPCTimer + "T.SetChannels(C0.Object, CLK.Object, C2.Object)\n"), refused);
    EXPECT_EQ(RunScript(kPCTimer + "T.SetChannels(C0.Object, C1.Object, 2)\n"), refused);
    EXPECT_EQ(RunScript(kPCTimer + "T.SetChannels(C2.Object, C2.Object, T.Object)\n"), refused);
}

// B shows the reset values: 2 MHz, no line (-1), input and output off, mode 0. A's settings must
// not reach it. These defaults are also why kPCTimer switches Input and Output on before it counts
// anything.
TEST_F(TimerScript, CountersAreIndependentAndStartInTheirResetState) {
    EXPECT_EQ(RunScript("USE INTERNAL \"TIMER8253CHANNEL\" AS A\n"
                        "USE INTERNAL \"TIMER8253CHANNEL\" AS B\n"
                        "A.Freq = 1193182\nA.IRQIndex = 8\n"
                        "PRINT A.Freq; \" \"; B.Freq; \" \"; A.IRQIndex; \" \"; B.IRQIndex; \" \";"
                        " B.Input; \" \"; B.Output; \" \"; B.Mode\n"),
              "1193182 2000000 8 -1 FALSE FALSE 0\n");
}

// The bus calls a periodic event and a port handler by writing their
// parameters' storage and running the member's entry with no arguments.
TEST(TimerHandlerShapes, IRQEventAndDataAsTheBusCallsThem) {
    tNoxBasicScriptState state;
    tFakeClock clock;
    // Set just while the counter is created and cleared right after, so an ASSERT that leaves the
    // test early cannot leave the bindings pointing at this local clock.
    SetScriptTimerClock(&clock);
    auto* counter = static_cast<tScriptObject_Timer_i8254_Channel*>(
        InstallScriptObject(state, NewTimer8253ChannelModule()));
    SetScriptTimerClock(nullptr);
    // The getter and the setter of Data share one name, so the flag decides which table is
    // searched. A missing member throws, because a lambda that returns a value cannot use ASSERT;
    // the exception fails the test.
    auto member = [&](const char* name, bool setter) {
        auto* host = dynamic_cast<tNoxScriptHostFunction*>(setter ? state.FindSetter(name, 0)
                                                                  : state.FindFunction(name, 0));
        if (host == nullptr) throw std::runtime_error(std::string("no member ") + name);
        return host;
    };
    // Finds the memory behind a parameter or result. An item without direct storage is recorded as
    // a failure and a default value is returned, so the test itself carries on.
    auto storage = [](const tNoxScriptItem* item) {
        tNoxScriptStorage found;
        const auto* variable = dynamic_cast<const tNoxScriptVariable*>(item);
        if (variable == nullptr || !variable->GetStorage(found)) ADD_FAILURE() << "no direct storage";
        return found;
    };
    // No argument list is passed: the entry takes its parameters from the storage filled in
    // beforehand and leaves its answer in the result item.
    auto call = [&](tNoxScriptHostFunction* host) {
        host->Signature().Code(host->Signature().Instance, *host, state);
    };

    tNoxScriptHostFunction* writeData = member("Data", true);
    ASSERT_EQ(writeData->Signature().Params.size(), 1u);
    const tNoxScriptStorage value = storage(writeData->Signature().Params[0].Variable.get());
    EXPECT_EQ(value.TypeCode, tcUnsigned);
    // The value is written below through a one-byte pointer, so any other width has to stop the
    // test here.
    ASSERT_EQ(value.Width, 1);
    // Set directly on the native counter, so that one byte is a complete count and one read
    // returns all of it.
    counter->Channel()->WriteControl(0x10); // LSB only, mode 0
    *static_cast<uint8_t*>(value.Address) = 77;
    call(writeData);

    tNoxScriptHostFunction* readData = member("Data", false);
    EXPECT_TRUE(readData->Signature().Params.empty());
    // The address is taken before the call and read after it, so the result must stay in the same
    // storage while the member runs.
    const tNoxScriptStorage read = storage(readData->ResultItem());
    EXPECT_EQ(read.TypeCode, tcUnsigned);
    ASSERT_EQ(read.Width, 1);
    call(readData);
    // The written count returns unchanged, as the clock is never moved from tick 0.
    EXPECT_EQ(*static_cast<uint8_t*>(read.Address), 77);

    // The chip's event, in a state of its own as a second import would be.
    tNoxBasicScriptState chipState;
    InstallScriptObject(chipState, NewTimer8253Module());
    auto* event = dynamic_cast<tNoxScriptHostFunction*>(chipState.FindFunction("IRQEvent", 0));
    ASSERT_NE(event, nullptr);
    ASSERT_EQ(event->Signature().Params.size(), 2u);
    const tNoxScriptStorage frequency = storage(event->Signature().Params[0].Variable.get());
    const tNoxScriptStorage parameter = storage(event->Signature().Params[1].Variable.get());
    const tNoxScriptStorage answer = storage(event->ResultItem());
    // The widths and signs matter because the caller writes raw memory: a signed 32-bit frequency,
    // then an unsigned 32-bit parameter. The casts give both pairs the same types to compare.
    EXPECT_EQ(std::pair(frequency.TypeCode, frequency.Width), std::pair(uint8_t(tcSigned), 4));
    EXPECT_EQ(std::pair(parameter.TypeCode, parameter.Width), std::pair(uint8_t(tcUnsigned), 4));
    EXPECT_EQ(answer.TypeCode, tcBoolean);
    *static_cast<int32_t*>(frequency.Address) = 100;
    *static_cast<uint32_t*>(parameter.Address) = 0;
    event->Signature().Code(event->Signature().Instance, *event, chipState);
    // No counters were attached with SetChannels, and the event still answers true, as it does in
    // the script test above. Any nonzero byte counts as true.
    EXPECT_NE(*static_cast<uint8_t*>(answer.Address), 0);
}

TEST(TimerClock, CountersWithoutAClockStandStill) {
    // Guards the premise: with no clock set, the bindings supply one whose nominal frequency is 0.
    ASSERT_EQ(ScriptTimerClock().GetNominalFrequency(), 0);
    tScriptObject_Timer_i8254_Channel object;
    tTimer_i8254_Channel& channel = *object.Channel();
    channel.SetGate(true);
    // Low byte then high byte, mode 2, so the two writes below load 0x0010 = 16.
    channel.WriteControl(0x34);
    channel.WriteData(0x10);
    channel.WriteData(0x00);
    channel.SetIRQIndex(0);
    channel.SetOutputEnabled(true);
    // Gate, output and line are all enabled, so the missing clock alone keeps requests from
    // arising. A frequency of 0 has to mean that no time passes.
    EXPECT_EQ(channel.PollIRQCount(), 0u);
    // The low byte of the count is still 16: not one clock was counted.
    EXPECT_EQ(channel.ReadData(), 0x10);
}

} // namespace
