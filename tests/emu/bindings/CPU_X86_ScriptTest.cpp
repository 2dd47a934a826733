// The x86 models as a machine script meets them: each of the five modules
// imports and attaches its model, a second CPU is refused, and a host that
// refuses the core's memory fails the import with the reason.
#include "cpu/x86/CPU86.h"
#include "cpu/x86/CPU86_LowMemory.h"
#include "script/core/NoxScriptError.h"
#include "support/EmuScriptTestKit.h"

#include <sys/mman.h>

using namespace velmoran;
using velmoran::test::tEmuScriptFixture;

namespace {

class X86Script : public tEmuScriptFixture {
protected:
    void TearDown() override {
        x86::SetMapFunction(nullptr);
        tEmuScriptFixture::TearDown();
    }

    // The import's error code (0: accepted); Text gets the error's own text.
    static int Import(const std::string& module, std::string* text = nullptr) {
        try {
            RunCommand("USE INTERNAL \"" + module + "\"", false, true);
        } catch (const ENoxScriptError& error) {
            if (text != nullptr) *text = error.UserText;
            return error.Code;
        }
        return 0;
    }
};

TEST_F(X86Script, EachModelImportsAsItsModule) {
    const struct {
        const char* module;
        const char* name;
        int32_t coreID;
    } models[] = {{"CPU_I8086", "i8086", 0},
                  {"CPU_I286", "i286", 0x2000},
                  {"cpu_i386", "i386", 0x3000},
                  {"CPU_I486", "i486", 0x4000},
                  {"CPU_P586", "P5/86", 0x5000}};
    for (const auto& model : models) {
        SCOPED_TRACE(model.module);
        NewMachine();
        ASSERT_EQ(Import(model.module), 0);
        ASSERT_NE(CurrentCPU, nullptr);
        EXPECT_TRUE(x86::CPU86_IsCore(CurrentCPU));
        EXPECT_EQ(CurrentCPU->Name.view(), model.name);
        EXPECT_EQ(CurrentCPU->CoreID, model.coreID);
        EXPECT_EQ(CurrentCPU->ReadByte.object, &PhisMemory);
        EXPECT_EQ(CurrentCPU->GetIRQ.object, &SystemBus);
        EXPECT_EQ(CurrentCPU->GetCycles(), 0);
    }
}

TEST_F(X86Script, ASecondCPUIsRefused) {
    ASSERT_EQ(Import("CPU_I386"), 0);
    EXPECT_EQ(Import("CPU_I8086"), secUnknownName);
    EXPECT_EQ(Import("CPU_Z80"), secUnknownName);
    EXPECT_EQ(CurrentCPU->Name.view(), "i386");
}

void* RefuseExec(void* hint, size_t size, int prot, int flags, int fd, off_t offset) {
    if ((prot & PROT_EXEC) != 0) return MAP_FAILED;
    return mmap(hint, size, prot, flags, fd, offset);
}

TEST_F(X86Script, AHostWithoutExecutableMemoryFailsTheImportWithItsReason) {
    x86::CodeCache_Free(); // as at the end of a run: the next import maps the code area again
    x86::SetMapFunction(&RefuseExec);
    std::string text;
    EXPECT_EQ(Import("CPU_I486", &text), secUserError);
    EXPECT_EQ(text, "x86 core: the host does not allow executable memory for translated code");
    EXPECT_EQ(CurrentCPU, nullptr) << "the machine has no CPU and does not start";
    x86::SetMapFunction(nullptr);
    EXPECT_EQ(Import("CPU_I486"), 0);
}

} // namespace
