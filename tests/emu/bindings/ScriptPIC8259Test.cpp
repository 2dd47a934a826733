// The 8259A and the AT pair as machine scripts meet them: imported with USE
// INTERNAL, programmed through their port members, and called as the bus
// calls a handler.
#include "emu/bindings/ScriptPIC8259.h"

#include "emu/EmuBus.h"

#include "support/ScriptModuleRun.h"

#include "script/basic/NoxScriptBasicScript.h"
#include "script/values/NoxScriptTypes.h"

#include <gtest/gtest.h>

using namespace velmoran;
using velmoran::test::RunWithModules;

namespace {

// Compares the key exactly, although one case below imports "pic8259 " in lower case with a
// trailing blank, so the key has to arrive here already trimmed and in capitals. Each call makes a
// new module, which is what lets two imports of PIC8259 act as two separate chips.
std::unique_ptr<tScriptObject> PICModules(const std::string& key) {
    if (key == "PIC8259") return NewPIC8259Module();
    if (key == "PICS8259AT") return NewPICs8259ATModule();
    return nullptr;
}

// A script that fails comes back as text too: the SetPICs test compares this result with
// ScriptErrorAt, so printed output and errors go through the same string comparison.
std::string RunScript(const std::string& text) { return RunWithModules(text, PICModules); }

// A PIC in 8086 mode with its vectors at 8, as the PC's BIOS sets it up.
const std::string kPCPic = "USE INTERNAL \"PIC8259\" AS P\n"
                           "DIM A AS DWORD\n"
                           "P.Port0 = 0x13\nP.Port1 = 0x08\nP.Port1 = 0x01\n";

struct tScriptCase {
    // Also becomes the last part of the test's name, so it must be unique in the list and hold
    // only letters, digits and underscores, as GoogleTest requires.
    const char* name;
    // A std::string and not a literal, because most cases are joined at run time from kPCPic and
    // their own lines.
    std::string text;
    const char* expected;
};

// Test names show a case by its name, not by its bytes.
void PrintTo(const tScriptCase& test, std::ostream* out) { *out << test.name; }

class PICScriptCases : public ::testing::TestWithParam<tScriptCase> {};

TEST_P(PICScriptCases, PrintsWhatTheChipAnswers) {
    EXPECT_EQ(RunScript(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    PIC8259, PICScriptCases,
    ::testing::Values(
        tScriptCase{"VectorAndAddressIn8086Mode",
                    kPCPic + "PRINT P.SetIRQ(0, TRUE); \" \"; P.IRQ0Index\n"
                             "PRINT P.GetIRQ(TRUE, A); \" \"; A\n"
                             "PRINT P.GetIRQ(TRUE, A); \" \"; A\n",
                    // Nothing left: -1, and the address stays as it was.
                    "TRUE 8\n8 32\n-1 32\n"},
        tScriptCase{"SeventeenRequestsCountSixteen",
                    kPCPic + "DIM I AS INTEGER\nDIM N AS INTEGER\n"
                             "FOR I = 1 TO 17\nIF P.SetIRQ(3, TRUE) THEN N = N + 1\nNEXT\n"
                             "PRINT N; \" \"; P.SetIRQ(3, TRUE)\n"
                             "N = 0\n"
                             "FOR I = 1 TO 16\n"
                             "IF P.GetIRQ(TRUE, A) = 11 THEN N = N + 1\n"
                             "P.Port0 = 0x20\n"
                             "NEXT\n"
                             "PRINT N; \" \"; P.HasIRQ(3); \" \"; P.HasIRQs; \" \"; P.GetIRQ(TRUE, A)\n",
                    "16 FALSE\n16 FALSE FALSE -1\n"},
        tScriptCase{"AMaskedLineCountsAndIsDeliveredWhenUnmasked",
                    kPCPic + "P.Port1 = 0x10\n"
                             "PRINT P.SetIRQ(4, TRUE); \" \"; P.HasIRQ(4); \" \"; P.GetIRQ(TRUE, A)\n"
                             "P.Port1 = 0\n"
                             "PRINT P.GetIRQ(TRUE, A); \" \"; P.Port1\n",
                    "TRUE TRUE -1\n12 0\n"},
        tScriptCase{"FullyNestedAndSpecialMask",
                    kPCPic + "P.SetIRQ(1, TRUE)\nP.GetIRQ(TRUE, A)\n"
                             "P.SetIRQ(4, TRUE)\n"
                             "PRINT P.GetIRQ(FALSE, A)\n"
                             "P.Port0 = 0x68\n" // special mask mode on
                             "PRINT P.GetIRQ(TRUE, A)\n"
                             "P.Port0 = 0x48\n" // and off again
                             "P.SetIRQ(5, TRUE)\n"
                             "PRINT P.GetIRQ(TRUE, A)\n"
                             "P.Port0 = 0x20\nP.Port0 = 0x20\n"
                             "PRINT P.GetIRQ(TRUE, A)\n",
                    "-1\n12\n-1\n13\n"},
        tScriptCase{"CallAddressIn8080Mode",
                    "USE INTERNAL \"PIC8259\" AS P\nDIM A AS DWORD\n"
                    "P.Port0 = 0x16\nP.Port1 = 0x20\n"
                    "P.SetIRQ(3, TRUE)\n"
                    "PRINT P.GetIRQ(TRUE, A); \" \"; A = 0x200C\n",
                    "3 TRUE\n"},
        tScriptCase{"RotationAndPriority",
                    kPCPic + "P.SetIRQ(3, TRUE)\nP.GetIRQ(TRUE, A)\n"
                             "P.Port0 = 0xE3\n" // rotate on specific EOI 3: line 4 highest
                             "P.SetIRQ(0, TRUE)\nP.SetIRQ(5, TRUE)\n"
                             "PRINT P.GetIRQ(FALSE, A)\n"
                             "P.Port0 = 0xC7\n" // line 7 lowest: line 0 highest
                             "PRINT P.GetIRQ(FALSE, A)\n",
                    "13\n8\n"},
        tScriptCase{"RegisterReadsAndPoll",
                    kPCPic + "P.SetIRQ(2, TRUE)\nP.SetIRQ(6, TRUE)\nP.GetIRQ(TRUE, A)\n"
                             "P.Port0 = 0x0B\nPRINT P.Port0\n"
                             "P.Port0 = 0x0A\nPRINT P.Port0\n"
                             "P.Port0 = 0x20\n"
                             "P.Port0 = 0x0C\nPRINT P.Port0\n"
                             "P.Port0 = 0x0C\nPRINT P.Port0\n",
                    // ISR 4, IRR 64, a poll that finds and takes line 6, then
                    // one that finds nothing.
                    "4\n64\n134\n0\n"},
        tScriptCase{"TwoImportsAreTwoChips",
                    "USE INTERNAL \"PIC8259\" AS P\nUSE INTERNAL \"pic8259 \" AS Q\n"
                    "P.SetIRQ(5, TRUE)\n"
                    "PRINT P.HasIRQs; \" \"; Q.HasIRQs; \" \"; Q.Port0\n",
                    "TRUE FALSE 0\n"}),
    [](const auto& test) { return std::string(test.param.name); });

// The PC/AT wiring: master vectors at 8, slave at 0x70, slave on line 2.
const std::string kATPair = "USE INTERNAL \"PIC8259\" AS M\n"
                            "USE INTERNAL \"PIC8259\" AS S\n"
                            "USE INTERNAL \"PICS8259AT\" AS AT\n"
                            "DIM A AS DWORD\n"
                            "M.Port0 = 0x11\nM.Port1 = 0x08\nM.Port1 = 0x04\nM.Port1 = 0x01\n"
                            "S.Port0 = 0x11\nS.Port1 = 0x70\nS.Port1 = 0x02\nS.Port1 = 0x01\n"
                            "M.Port0 = 0x0B\nS.Port0 = 0x0B\n";

TEST(PICsATScript, SlaveLinesArriveThroughTheCascade) {
    EXPECT_EQ(RunScript(kATPair +
                        "AT.SetPICs(M.Object, S.Object)\n"
                        "PRINT AT.SetIRQ(10, TRUE); \" \"; M.HasIRQ(2)\n"
                        "PRINT AT.GetIRQ(TRUE, A); \" \"; A; \" \"; M.Port0; \" \"; S.Port0\n"
                        "M.Port0 = 0x20\nS.Port0 = 0x20\n"
                        "PRINT AT.SetIRQ(2, TRUE); \" \"; AT.GetIRQ(TRUE, A)\n"
                        "PRINT AT.SetIRQ(0, TRUE); \" \"; AT.GetIRQ(FALSE, A); \" \"; AT.SetIRQ(16, TRUE)\n"),
              "TRUE TRUE\n114 456 4 4\nTRUE 113\nTRUE 8 FALSE\n");
}

// M and S are imported and programmed here, but only SetPICs ties them to AT. Until then a request
// is refused, GetIRQ answers -1 and leaves A at 7, and M sees nothing.
TEST(PICsATScript, BeforeSetPICsThePairAnswersSafely) {
    EXPECT_EQ(RunScript(kATPair +
                        "A = 7\n"
                        "PRINT AT.SetIRQ(3, TRUE); \" \"; AT.GetIRQ(TRUE, A); \" \"; A; \" \"; M.HasIRQs\n"),
              "FALSE -1 7 FALSE\n");
}

TEST(PICsATScript, SetPICsTakesOnlyInterruptControllers) {
    const std::string refused = test::ScriptErrorAt(15, "Incorrect parameter");
    // AT.Object is a real script object, but of the wrong kind; the next case passes a number that
    // is no object at all.
    EXPECT_EQ(RunScript(kATPair + "AT.SetPICs(M.Object, AT.Object)\n"), refused);
    EXPECT_EQ(RunScript(kATPair + "AT.SetPICs(1, S.Object)\n"), refused);
    // A refused call stores neither chip.
    EXPECT_EQ(RunScript(kATPair + "AT.SetPICs(M.Object, 2)\nPRINT AT.SetIRQ(3, TRUE)\n"), refused);
}

// ---- as the bus calls them ----
//
// The bus installs a member as a handler once, from the storage of its
// parameters and result, and then calls it by writing the arguments there
// and running the member's entry with no arguments attached.

class PICHandlerShapes : public ::testing::Test {
protected:
    // Must stay declared above Pic, whose initializer installs the module into it; members are
    // initialized in the order of their declaration.
    tNoxBasicScriptState State;
    // The module is handed over to InstallScriptObject and the fixture keeps a plain pointer that
    // it does not delete. GoogleTest builds a new fixture for each test, so each one starts with a
    // chip of its own.
    tScriptObject* Pic = InstallScriptObject(State, NewPIC8259Module());

    // A port's read and write sides are separate items under one name, so setter chooses which of
    // the two is looked up. A missing name and an item that is not a host function both end in the
    // exception, as dynamic_cast gives null for either; a reference could not report that.
    tNoxScriptHostFunction& Member(const char* name, bool setter = false) {
        tNoxScriptItem* found = setter ? State.FindSetter(name, 0) : State.FindFunction(name, 0);
        auto* host = dynamic_cast<tNoxScriptHostFunction*>(found);
        if (host == nullptr) throw std::runtime_error(std::string("no member ") + name);
        return *host;
    }
    // Uses ADD_FAILURE because GoogleTest's fatal assertions cannot be used in a function that
    // returns a value. The failure is recorded and the test goes on.
    static tNoxScriptStorage Storage(const tNoxScriptItem* item) {
        tNoxScriptStorage storage;
        const auto* variable = dynamic_cast<const tNoxScriptVariable*>(item);
        if (variable == nullptr || !variable->GetStorage(storage)) ADD_FAILURE() << "no direct storage";
        return storage;
    }
    // Width is in bytes: the casts in the direct-call test below read and write through these
    // addresses with C++ types of the same sizes.
    static void ExpectStorage(const tNoxScriptItem* item, uint8_t typeCode, int32_t width) {
        const tNoxScriptStorage storage = Storage(item);
        EXPECT_EQ(storage.TypeCode, typeCode);
        EXPECT_EQ(storage.Width, width);
    }
    // The address is untyped, so the caller has to cast it to the type of the parameter's width.
    // An index past the last parameter throws from at().
    static void* Param(tNoxScriptHostFunction& member, int32_t index) {
        return Storage(member.Signature().Params.at(index).Variable.get()).Address;
    }
    // Passes no arguments: the caller writes them through Param first and afterwards reads the
    // answer from the storage of ResultItem.
    void Call(tNoxScriptHostFunction& member) {
        member.Signature().Code(member.Signature().Instance, member, State);
    }
};

TEST_F(PICHandlerShapes, MembersHaveTheBusHandlerShapes) {
    tNoxScriptHostFunction& readPort = Member("Port0");
    EXPECT_TRUE(readPort.CanRead(0));
    EXPECT_TRUE(readPort.Signature().Params.empty());
    ExpectStorage(readPort.ResultItem(), tcUnsigned, 1);

    tNoxScriptHostFunction& writePort = Member("Port0", true);
    EXPECT_TRUE(writePort.CanWrite(0));
    // ASSERT and not EXPECT, since the next line indexes the first parameter and must not run on
    // an empty list.
    ASSERT_EQ(writePort.Signature().Params.size(), 1u);
    ExpectStorage(writePort.Signature().Params[0].Variable.get(), tcUnsigned, 1);

    tNoxScriptHostFunction& setIRQ = Member("SetIRQ");
    ASSERT_EQ(setIRQ.Signature().Params.size(), 2u);
    ExpectStorage(setIRQ.Signature().Params[0].Variable.get(), tcSigned, 4);
    ExpectStorage(setIRQ.Signature().Params[1].Variable.get(), tcBoolean, 1);
    ExpectStorage(setIRQ.ResultItem(), tcBoolean, 1);

    tNoxScriptHostFunction& getIRQ = Member("GetIRQ");
    ASSERT_EQ(getIRQ.Signature().Params.size(), 2u);
    ExpectStorage(getIRQ.Signature().Params[0].Variable.get(), tcBoolean, 1);
    ExpectStorage(getIRQ.Signature().Params[1].Variable.get(), tcUnsigned, 4);
    // Signed, so that -1 can say that nothing is to be delivered.
    ExpectStorage(getIRQ.ResultItem(), tcSigned, 4);
}

// Plays the bus's part by hand: store the arguments, call, read the result. The chip is set up
// with the same three bytes as kPCPic, so its vectors start at 8.
TEST_F(PICHandlerShapes, DirectCallsReachTheChip) {
    tNoxScriptHostFunction& writePort0 = Member("Port0", true);
    tNoxScriptHostFunction& writePort1 = Member("Port1", true);
    // The order matters, as the chip tells the two Port1 bytes apart only by their place after the
    // Port0 write. Naming std::pair in the first element gives the braced ones after it their
    // type.
    for (const auto& [member, value] :
         {std::pair{&writePort0, 0x13}, {&writePort1, 0x08}, {&writePort1, 0x01}}) {
        *static_cast<uint8_t*>(Param(*member, 0)) = static_cast<uint8_t>(value);
        Call(*member);
    }

    tNoxScriptHostFunction& setIRQ = Member("SetIRQ");
    *static_cast<int32_t*>(Param(setIRQ, 0)) = 6;
    *static_cast<uint8_t*>(Param(setIRQ, 1)) = 0xFF;
    Call(setIRQ);
    // Compared with zero and not with 1, because a true Boolean need not be stored as 1; the
    // arguments here use 0xFF for it.
    EXPECT_NE(*static_cast<uint8_t*>(Storage(setIRQ.ResultItem()).Address), 0);

    tNoxScriptHostFunction& getIRQ = Member("GetIRQ");
    // This parameter also carries a result: the call writes the vector's address into the same
    // storage, so the pointer is kept and read again afterwards.
    auto* address = static_cast<uint32_t*>(Param(getIRQ, 1));
    *static_cast<uint8_t*>(Param(getIRQ, 0)) = 0xFF;
    *address = 0;
    Call(getIRQ);
    EXPECT_EQ(*static_cast<int32_t*>(Storage(getIRQ.ResultItem()).Address), 14);
    EXPECT_EQ(*address, 56u);

    // Line 6 is in service: IRR empty, ISR bit 6.
    tNoxScriptHostFunction& readPort0 = Member("Port0");
    Call(readPort0);
    EXPECT_EQ(*static_cast<uint8_t*>(Storage(readPort0.ResultItem()).Address), 0);
    // The chip behind the same script object, so a command given to it directly shows in what the
    // Port0 member reads next.
    auto* chip = static_cast<tPIC_i8259*>(Pic->Native());
    chip->SetPort0(0x0B);
    Call(readPort0);
    EXPECT_EQ(*static_cast<uint8_t*>(Storage(readPort0.ResultItem()).Address), 0x40);
}

// Installed as port handlers, the chip's members run as port methods, and a
// debugger's peek reads the mask but never consumes a polled request.
TEST_F(PICHandlerShapes, PortsOnTheBusAndTheirPeeks) {
    // The bus is shared by the whole test program, so handlers left from elsewhere are cleared
    // before these are installed.
    SystemBus.Reset();
    ASSERT_TRUE(SystemBus.SetWritePortHandler(0x20, &State, &Member("Port0", true)));
    ASSERT_TRUE(SystemBus.SetWritePortHandler(0x21, &State, &Member("Port1", true)));
    ASSERT_TRUE(SystemBus.SetReadPortHandler(0x20, &State, &Member("Port0")));
    ASSERT_TRUE(SystemBus.SetReadPortHandler(0x21, &State, &Member("Port1")));
    // The member's parameter is one byte wide, which does not fit a 16-bit port write.
    EXPECT_FALSE(SystemBus.SetWritePort16Handler(0x20, &State, &Member("Port0", true))) << "a byte port";
    for (const auto& [port, value] : {std::pair{0x20, 0x13}, {0x21, 0x08}, {0x21, 0x01}, {0x21, 0xF0}})
        SystemBus.WritePort(port, static_cast<uint8_t>(value));
    auto* chip = static_cast<tPIC_i8259*>(Pic->Native());
    ASSERT_TRUE(chip->SetIRQ(3, true));
    SystemBus.WritePort(0x20, 0x0C); // OCW3: poll

    uint8_t value = 0;
    SystemBus.PeekPort(0x21, value);
    EXPECT_EQ(value, 0xF0) << "the mask reads without side effects: its own peek";
    SystemBus.PeekPort(0x20, value);
    // value still held 0xF0 from the peek before, so the 0xFF was put there by this call.
    EXPECT_EQ(value, 0xFF) << "a poll read acknowledges: no peek";
    SystemBus.ReadPort(0x20, value);
    // Bit 7 says a request was found and the low bits give its line: 0x80 + 3. This read
    // acknowledges it, which is why HasIRQ(3) is false afterwards.
    EXPECT_EQ(value, 0x83) << "the poll is still pending for the CPU";
    EXPECT_FALSE(chip->HasIRQ(3));
    // The handlers refer to State and its members, which go away with the fixture, so they are
    // taken off the bus first.
    SystemBus.Reset();
}

} // namespace
