// The "mem." object as machine scripts use it: sizing once per run, page
// access and remapping, stream access before any CPU exists, and page
// readers written in script serving a CPU's reads.
#include "support/ScriptModuleRun.h"
#include "support/TestCore.h"

#include "emu/EmuBus.h"
#include "emu/ScriptPhisMemory.h"
#include "machine/EmuMemory.h"
#include "script/core/NoxScriptHost.h"
#include "script/values/NoxScriptBoolean.h"
#include "script/values/NoxScriptNumber.h"
#include "script/values/NoxScriptTypedNumber.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace velmoran;

namespace {

// A page reader written as a host member: the byte is the address's low
// byte plus 1, and every address read is counted.
int ReaderCalls = 0;
// The handler contract in short: the address comes in as the first parameter, the byte goes out
// through the second, and the Boolean result is set to true (-1).
void PageReader(void*, tNoxScriptHostFunction& call, tNoxScriptState&) {
    ++ReaderCalls;
    const int64_t addr = static_cast<tNoxScriptNumber&>(call.Param(0)).GetInt64();
    static_cast<tNoxScriptNumber&>(call.Param(1)).SetInt64((addr & 0xFF) + 1);
    static_cast<tNoxScriptBoolean&>(*call.ResultItem()).SetValue(-1);
}

// A peek: the address's low byte plus 0x40, counting nothing.
void PagePeek(void*, tNoxScriptHostFunction& call, tNoxScriptState&) {
    // For address 2050 (0x802) this gives 2 + 0x40 = 66. The offset differs from PageReader's, so
    // a printed value tells which routine served it.
    const int64_t addr = static_cast<tNoxScriptNumber&>(call.Param(0)).GetInt64();
    static_cast<tNoxScriptNumber&>(call.Param(1)).SetInt64((addr & 0xFF) + 0x40);
    static_cast<tNoxScriptBoolean&>(*call.ResultItem()).SetValue(-1);
}

// Adds the host functions a script can name as handlers. PageReader and PagePeek take a dword
// address and a byte; OneParam has the address alone, so that a handler with too few parameters
// can be tried.
void AddReaders(tNoxScriptState& state) {
    for (const auto& [name, routine] : {std::pair{"PageReader", &PageReader}, {"PagePeek", &PagePeek}}) {
        std::vector<std::unique_ptr<tNoxScriptVariable>> params;
        params.push_back(std::make_unique<tNoxScriptDwordNumber>());
        params.push_back(std::make_unique<tNoxScriptByteNumber>());
        AddFunctions(state, std::unique_ptr<tNoxScriptFunction>(MakeHostFunction(
                                state, name, routine, std::move(params), {}, {},
                                state.GetValueClass(vkBoolean, 0, false)(nullptr), nullptr, false, 0)));
    }
    // It shares PageReader's routine, which uses a second parameter, so it has to be refused when
    // assigned and never called.
    std::vector<std::unique_ptr<tNoxScriptVariable>> one;
    one.push_back(std::make_unique<tNoxScriptDwordNumber>());
    AddFunctions(state, std::unique_ptr<tNoxScriptFunction>(MakeHostFunction(
                            state, "OneParam", &PageReader, std::move(one), {}, {},
                            state.GetValueClass(vkBoolean, 0, false)(nullptr), nullptr, false, 0)));
}

class ScriptPhisMemory : public ::testing::Test {
protected:
    // CPU pointer, bus and memory are globals that outlive a test, so they are reset on both sides
    // of each one.
    void SetUp() override { StartMachine(); }
    void TearDown() override { StartMachine(); }

    // What a machine start does to the bus and memory.
    static void StartMachine() {
        // A test may have pointed this at a CPU of its own, even a local variable.
        CurrentCPU = nullptr;
        SystemBus.Reset();
        PhisMemory.Clear();
        ReaderCalls = 0;
    }

    // What the script printed, or its error text; the memory object is
    // imported first as "MEMTEST", as the emulator's library module does.
    // While still compiled, After runs (its handlers live as long as the
    // script).
    static std::string Run(const std::string& text, const std::function<void()>& after = {}) {
        // The factory knows one key and answers null for others. It stays set until the modules
        // are freed at the end of Run.
        test::tModuleTestScript::Modules = [](const std::string& key) -> std::unique_ptr<tScriptObject> {
            return key == "MEMTEST" ? std::make_unique<tScriptPhisMemory>("mem.") : nullptr;
        };
        // Modules left from an earlier run are dropped, so this script gets a newly made memory
        // object.
        FreeModules();
        test::tScriptOutcome outcome;
        {
            test::tTestScriptRun run;
            AddReaders(run.State());
            outcome = run.CompileAndRun("USE INTERNAL \"MEMTEST\"\n" + text, after);
            // Handlers assigned by the script may still be attached to the bus. They are dropped
            // here, while the script that owns them is alive, because the run object is destroyed
            // at the closing brace.
            SystemBus.Reset();
        }
        FreeModules();
        test::tModuleTestScript::Modules = nullptr;
        // Output printed before an error is not returned; only the error text is.
        return outcome.ErrorText.empty() ? outcome.Output : outcome.ErrorText;
    }
};

TEST_F(ScriptPhisMemory, MemoryIsSizedOncePerRun) {
    // The limit is the last valid address, so it is one less than the size.
    EXPECT_EQ(Run("mem.Size = 65536\n"
                  "PRINT mem.Size; \" \"; mem.Limit; \" \"; mem.Changed\n"),
              "65536 65535 TRUE\n");
    EXPECT_EQ(Run("mem.Size = 1024\n"), test::ScriptErrorAt(2, "Forbidden operation"));
    StartMachine();
    EXPECT_EQ(Run("mem.Size = 1024\n"
                  "mem.Size = 1024\n"),
              test::ScriptErrorAt(3, "Forbidden operation"));
    StartMachine();
    // A negative size on cleared memory is a bad value, not a forbidden second sizing.
    EXPECT_EQ(Run("mem.Size = -1\n"), test::ScriptErrorAt(2, "Incorrect parameter"));
}

TEST_F(ScriptPhisMemory, StreamAccessWorksWithoutACpu) {
    // 305419896 is 0x12345678, stored low byte first. Byte 256 is 0x78 = 120, and the word at 257
    // is 0x3456 = 13398, which leaves the position at 259. Reading mem.Byte without an index takes
    // the byte there, 0x12 = 18, and moves on to 260.
    EXPECT_EQ(
        Run("mem.Size = 65536\n"
            "mem.Dword(256) = 305419896\n"
            "mem.Byte(1023) = 171\n"
            "PRINT mem.Byte(256); \" \"; mem.Word(257); \" \"; mem.Pos; \" \"; mem.Byte; \" \"; mem.Pos\n"),
        "120 13398 259 18 260\n");
    EXPECT_EQ(PhisMemory.GetRAM()[0x100], 0x78);
    EXPECT_EQ(PhisMemory.GetRAM()[1023], 171);
    // Memory is still sized from the first script, so 70000 fails for lying beyond 65536. A read
    // calls it a bad index, a position a bad parameter.
    EXPECT_EQ(Run("PRINT mem.Byte(70000)\n"), test::ScriptErrorAt(2, "Incorrect index"));
    EXPECT_EQ(Run("mem.Pos = 70000\n"), test::ScriptErrorAt(2, "Incorrect parameter"));
}

TEST_F(ScriptPhisMemory, PageAccessAndRemapping) {
    // Pages are 1024 bytes, so 3072 starts page 3. With access 0 the write to 3073 is lost and
    // reads give 255, while untouched page 2 reports 3. Remapping only the reads of page 4 makes
    // KBIndex(4) answer -1, as its read and write pages differ. KBIndex(6) = 5 maps both, so 4096
    // and 6144 both show the 55 stored at 5120.
    EXPECT_EQ(
        Run("mem.Size = 65536\n"
            "mem.Byte(3072) = 7\n"
            "mem.KBAccess(3) = 0\n"
            "mem.Byte(3073) = 9\n"
            "PRINT mem.KBAccess(3); \" \"; mem.Byte(3072); \" \"; mem.KBAccess(2)\n"
            "mem.Byte(5120) = 55\n"
            "mem.KBReadIndex(4) = 5\n"
            "mem.KBIndex(6) = 5\n"
            "PRINT mem.KBIndex(4); \" \"; mem.KBIndex(6); \" \"; mem.Byte(4096); \" \"; mem.Byte(6144)\n"),
        "0 255 3\n-1 5 55 55\n");
    // Looks at the RAM directly, past the page access: the 7 written earlier is still there, and
    // the blocked 9 never arrived.
    EXPECT_EQ(PhisMemory.GetRAM()[3072], 7);
    EXPECT_EQ(PhisMemory.GetRAM()[3073], 0);

    // 65536 bytes make 64 pages, numbered 0 to 63, and the access value goes up to 3. The last
    // entry puts the limit one past the highest address, 65535.
    const char* refused[] = {"mem.KBAccess(64) = 1\n", "mem.KBAccess(3) = 4\n",
                             "mem.KBAccess(-1) = 1\n", "mem.KBReadIndex(4) = 64\n",
                             "mem.KBIndex(64) = 1\n",  "PRINT mem.KBWriteIndex(99)\n",
                             "mem.Limit = 65536\n"};
    for (const char* line : refused) {
        PhisMemory.Clear();
        EXPECT_EQ(Run(std::string("mem.Size = 65536\n") + line),
                  test::ScriptErrorAt(3, "Incorrect parameter"))
            << line;
    }
}

TEST_F(ScriptPhisMemory, LimitNeedsSizedMemoryAndReachesTheCpu) {
    // A valid value, but memory has no size yet, so the operation itself is refused.
    EXPECT_EQ(Run("mem.Limit = 100\n"), test::ScriptErrorAt(2, "Forbidden operation"));
    tCPUContext cpu;
    CurrentCPU = &cpu;
    EXPECT_EQ(Run("mem.Size = 65536\n"
                  "mem.Limit = 32767\n"
                  "PRINT mem.Limit\n"),
              "32767\n");
    // The script's limit is the last address and the CPU holds a size, hence 32767 + 1.
    EXPECT_EQ(cpu.RAMSize, 32768u);
}

TEST_F(ScriptPhisMemory, AScriptPageReaderServesTheCoresReads) {
    using namespace velmoran::test;
    tCPUContext* cpu = TestCore_CreateCore();
    PhisMemory.AttachTo(*cpu);
    SystemBus.AttachTo(*cpu);
    CurrentCPU = cpu;
    uint8_t seen = 0;
    const std::string printed =
        Run("mem.Size = 4096\n"
            "mem.KBReader(2) = PageReader\n"
            "PRINT mem.Byte(2050); \" \"; mem.Byte(1026)\n"
            "mem.KBPeek(2) = PagePeek\n"
            "PRINT mem.Byte(2050)\n",
            [&] {
                // Runs after the script has sized the memory and set its handlers, and before they
                // are released. The operand is low byte first, so the core loads A from 0x0810 =
                // 2064, which lies in page 2 (2048 to 3071).
                const uint8_t program[] = {tcLD_A_mem, 0x10, 0x08, tcHALT};
                std::copy(std::begin(program), std::end(program), PhisMemory.GetRAM());
                cpu->Init();
                cpu->Execute(100);
                seen = TestCore_State().A;
            });
    // The stream reads through the CPU's debug path: a script reader may have
    // side effects, so it answers 255 without running until a peek serves
    // the page. Only the core's read ran the reader.
    EXPECT_EQ(printed, "255 0\n66\n");
    // The reader answers the low byte of 0x0810 plus 1: 0x10 + 1.
    EXPECT_EQ(seen, 0x11);
    EXPECT_EQ(ReaderCalls, 1);
}

TEST_F(ScriptPhisMemory, HandlerMembersCheckWhatTheyAreGiven) {
    struct tCase {
        const char* text;
        std::string outcome;
    };
    // Memory of 4096 bytes has pages 0 to 3, so page 4 is the first one refused. The tested line
    // is number 3, after the import and mem.Size, or 4 where a DIM precedes it. A byte variable is
    // no handler. The external handlers are accepted, and address 1023, inside RAM, still reads 0
    // with one set.
    const tCase cases[] = {
        {"mem.KBReader(2) = OneParam\n", test::ScriptErrorAt(3, "Not enough parameters")},
        {"mem.KBReader(70000) = PageReader\n", test::ScriptErrorAt(3, "Incorrect parameter")},
        {"mem.KBWriter(4) = PageReader\n", test::ScriptErrorAt(3, "Incorrect parameter")},
        {"DIM B AS BYTE\nmem.KBWriter(1) = B\n", test::ScriptErrorAt(4, "Incorrect parameter")},
        {"mem.ExternalReader = PageReader\nPRINT mem.Byte(1023)\n", "0\n"},
        {"mem.ExternalWriter = PageReader\nPRINT \"ok\"\n", "ok\n"},
        {"mem.KBPeek(2) = OneParam\n", test::ScriptErrorAt(3, "Not enough parameters")},
        {"mem.KBPeek(4) = PageReader\n", test::ScriptErrorAt(3, "Incorrect parameter")},
    };
    for (const tCase& c : cases) {
        // Each case sizes the memory again, which is allowed only after a clear.
        PhisMemory.Clear();
        EXPECT_EQ(Run(std::string("mem.Size = 4096\n") + c.text), c.outcome) << c.text;
    }
}

} // namespace
