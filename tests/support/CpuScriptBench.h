// A bench for the CPU cores' script sides as machine scripts meet them: a
// BASIC script imports "CPU_Z80", "CPU_I8080", "CPU_M6502", "CPU_PDP11", "CPU_M68K",
// "CPU_I8086" or "CPU_I286" (the core is
// created, wired to a CpuTestBus and initialised, then its script side is
// added) and the module "BENCH", whose Run(cycles) runs one slice as the run
// loop does. A second script compiled as a port handler runs inside OUT
// instructions (or a soft-interrupt hook), against the CPU the first script
// attached.
#pragma once

#include "cpu/i8080/CPU_I8080.h"
#include "cpu/m6502/CPU_M65.h"
#include "cpu/m68k/CPU_M68K.h"
#include "cpu/pdp11/CPU_PDP.h"
#include "cpu/x86/CPU86.h"
#include "cpu/z80/CPU_Z80.h"
#include "emu/bindings/CPU_I8080_Script.h"
#include "emu/bindings/CPU_M65_Script.h"
#include "emu/bindings/CPU_M68K_Script.h"
#include "emu/bindings/CPU_PDP_Script.h"
#include "emu/bindings/CPU_X86_Script.h"
#include "emu/bindings/CPU_Z80_Script.h"
#include "script/core/NoxScriptHost.h"
#include "script/values/NoxScriptTypedNumber.h"
#include "support/CpuTestBus.h"
#include "support/ScriptModuleRun.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace velmoran::test {

// One member case of a core's script side: Body follows the two imports
// ("CPU" and "M"), so its first line is line 3.
struct tCpuScriptCase {
    const char* name;
    std::string body;
    std::string expected;
};

// Test names show a case by its name, not by its bytes.
inline void PrintTo(const tCpuScriptCase& test, std::ostream* out) { *out << test.name; }

class CpuScriptBench {
public:
    CpuTestBus bus;
    int outPort = -1; // an OUT to this port runs the handler script

    CpuScriptBench() {
        CurrentCPU = nullptr;
        FreeModules();
        tModuleTestScript::Modules = [this](tNoxScriptState& state, const std::string& key) {
            return LoadModule(state, key);
        };
    }
    ~CpuScriptBench() {
        handler_.reset();
        tModuleTestScript::Modules = nullptr;
        FreeModules();
        CurrentCPU = nullptr;
    }
    CpuScriptBench(const CpuScriptBench&) = delete;
    CpuScriptBench& operator=(const CpuScriptBench&) = delete;

    // Compiles and runs Text: what it printed, then the error text.
    std::string Run(const std::string& text) {
        tTestScriptRun run;
        const tScriptOutcome outcome = run.CompileAndRun(text);
        return outcome.Output + outcome.ErrorText;
    }

    // Compiles Text as the handler of an OUT to Port; it imports the CPU as
    // the main script does and reaches the record the main script attached.
    void SetOutHandler(int port, const std::string& text) {
        outPort = port;
        CompileHandler(text);
        bus.onPortWrite = [this](uint32_t written, uint8_t) {
            if (static_cast<int>(written & 0xFF) == outPort) handler_->Run();
        };
    }

    // The same for soft-interrupt hook N (a trap or interrupt entry): the
    // handler takes the entry, which then costs nothing.
    void SetSoftIntHandler(uint16_t n, const std::string& text) {
        CompileHandler(text);
        bus.onSoftInt = [this, n](uint16_t asked, uint32_t, int32_t& cycles) {
            if (asked != n) return false;
            handler_->Run();
            cycles = 0;
            return true;
        };
    }

    // One slice as the run loop runs it: the loop takes SliceCycles after it.
    static void RunSlice(int32_t cycles) {
        if (CurrentCPU == nullptr) return;
        CurrentCPU->Execute(cycles);
        CurrentCPU->SliceCycles = 0;
    }

private:
    void CompileHandler(const std::string& text) {
        handler_ = std::make_unique<tTestScriptRun>();
        handler_->Compile(text);
    }

    bool LoadModule(tNoxScriptState& state, const std::string& key) {
        if (key == "BENCH") return AddBench(state);
        if (key == "CPU_Z80") return Attach(Z80_CreateCore, Z80_IsCore) && AddZ80ScriptSide(state);
        if (key == "CPU_I8080") return Attach(I8080_CreateCore, I8080_IsCore) && AddI8080ScriptSide(state);
        if (key == "CPU_M6502") return Attach(M65_CreateCore, M65_IsCore) && AddM65ScriptSide(state);
        if (key == "CPU_PDP11") return Attach(PDP_CreateCore, PDP_IsCore) && AddPDPScriptSide(state);
        if (key == "CPU_M68K") return Attach(M68k_CreateCore, M68k_IsCore) && AddM68kScriptSide(state);
        if (key == "CPU_I8086") return AttachX86(CreateX86I8086, state);
        if (key == "CPU_I286") return AttachX86(CreateX86I286, state);
        return false;
    }

    // Creates, wires and initialises the core unless the machine has it already.
    template <typename Factory>
    bool Attach(Factory create, bool (*isCore)(const tCPUContext*)) {
        if (CurrentCPU != nullptr) return isCore(CurrentCPU);
        tCPUContext* cpu = create();
        bus.attach(*cpu);
        CurrentCPU = cpu;
        cpu->Init();
        return true;
    }

    bool AttachX86(tCPUContext* (*create)(), tNoxScriptState& state) {
        if (!Attach(create, x86::CPU86_IsCore)) return false;
        AddX86ScriptSide(state);
        return true;
    }

    static bool AddBench(tNoxScriptState& state) {
        std::vector<std::unique_ptr<tNoxScriptVariable>> params;
        params.push_back(std::make_unique<tNoxScriptTypedNumber<int32_t>>());
        auto run = [](void*, tNoxScriptHostFunction& call, tNoxScriptState&) {
            RunSlice(static_cast<int32_t>(static_cast<tNoxScriptNumber&>(call.Param(0)).GetInt64()));
        };
        AddFunctions(state, MakeHostFunction(state, "Run", run, std::move(params), {}, {pmByValue}, nullptr,
                                             nullptr, false, vaPublic));
        return true;
    }

    std::unique_ptr<tTestScriptRun> handler_;
};

} // namespace velmoran::test
