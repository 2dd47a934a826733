// A bench for the CPU cores' script sides as machine scripts meet them: a
// BASIC script imports "CPU_Z80", "CPU_I8080" or "CPU_M6502" (the core is
// created, wired to a CpuTestBus and initialised, then its script side is
// added) and the module "BENCH", whose Run(cycles) runs one slice as the run
// loop does. A second script compiled as a port handler runs inside OUT
// instructions, against the CPU the first script attached.
#pragma once

#include "cpu/CPU_I8080.h"
#include "cpu/CPU_I8080_Script.h"
#include "cpu/CPU_M65.h"
#include "cpu/CPU_M65_Script.h"
#include "cpu/CPU_Z80.h"
#include "cpu/CPU_Z80_Script.h"
#include "cpu/CpuTestBus.h"
#include "script/NoxScriptBasicScript.h"
#include "script/NoxScriptError.h"
#include "script/NoxScriptHost.h"
#include "script/NoxScriptModules.h"
#include "script/NoxScriptRun.h"
#include "script/NoxScriptTypedNumber.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>

namespace velmoran::test {

class CpuScriptBench;

// The text a script error of the bench's scripts reads as.
inline std::string ScriptErrorText(int line, const std::string& message) {
    return "Error in line " + std::to_string(line) + " of script \"test.bas\"\r\n(" + message + ")";
}

// The bench the scripts' imports reach; one at a time.
inline CpuScriptBench*& ActiveBench() {
    static CpuScriptBench* bench = nullptr;
    return bench;
}

class CpuScriptBench {
public:
    CpuTestBus bus;
    int outPort = -1; // an OUT to this port runs the handler script

    CpuScriptBench() {
        ActiveBench() = this;
        CurrentCPU = nullptr;
        FreeModules();
    }
    ~CpuScriptBench() {
        handler_.reset();
        handlerState_.reset();
        FreeModules();
        CurrentCPU = nullptr;
        ActiveBench() = nullptr;
    }

    // Compiles and runs Text: what it printed, or the error text.
    std::string Run(const std::string& text) {
        tNoxScriptStringOutput output;
        auto script = std::make_unique<tBenchScript>();
        auto state = NewState(*script, output);
        std::string outcome;
        try {
            script->CompileText(*state, text);
            script->Run(*state);
            output.Flush();
            outcome = output.Text;
        } catch (const ENoxScriptError& error) {
            output.Flush();
            outcome = output.Text + NoxScriptErrorText(error);
        }
        // The script's tree refers to the module states: it goes first.
        script.reset();
        state.reset();
        return outcome;
    }

    // Compiles Text as the handler of an OUT to Port; it imports the CPU as
    // the main script does and reaches the record the main script attached.
    void SetOutHandler(int port, const std::string& text) {
        outPort = port;
        handler_ = std::make_unique<tBenchScript>();
        handlerState_ = NewState(*handler_, handlerOutput_);
        handler_->CompileText(*handlerState_, text);
        bus.onPortWrite = [this](uint32_t written, uint8_t) {
            if (static_cast<int>(written & 0xFF) == outPort) handler_->Run(*handlerState_);
        };
    }

    // One slice as the run loop runs it: the loop takes SliceCycles after it.
    static void RunSlice(int32_t cycles) {
        if (CurrentCPU == nullptr) return;
        CurrentCPU->Execute(cycles);
        CurrentCPU->SliceCycles = 0;
    }

private:
    class tBenchScript : public tNoxBasicScript {
    public:
        NOX_SCRIPT_ITEM_CLASS(tBenchScript)
        bool LoadInternalModule(tNoxScriptState& state, std::string_view name) override {
            if (tNoxBasicScript::LoadInternalModule(state, name)) return true;
            std::string key(NoxScriptTrimName(name));
            std::transform(key.begin(), key.end(), key.begin(),
                           [](unsigned char c) { return std::toupper(c); });
            if (key == "BENCH") return AddBench(state);
            if (key == "CPU_Z80") return Attach(Z80_CreateCore, Z80_IsCore) && AddZ80ScriptSide(state);
            if (key == "CPU_I8080")
                return Attach(I8080_CreateCore, I8080_IsCore) && AddI8080ScriptSide(state);
            if (key == "CPU_M6502") return Attach(M65_CreateCore, M65_IsCore) && AddM65ScriptSide(state);
            return false;
        }
    };

    // Creates, wires and initialises the core unless the machine has it already.
    template <typename Factory>
    static bool Attach(Factory create, bool (*isCore)(const tCPUContext*)) {
        if (CurrentCPU != nullptr) return isCore(CurrentCPU);
        tCPUContext* cpu = create();
        ActiveBench()->bus.attach(*cpu);
        CurrentCPU = cpu;
        cpu->Init();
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

    static std::unique_ptr<tNoxBasicScriptState> NewState(tBenchScript& script, tNoxScriptOutput& output) {
        script.SetFileName("test.bas");
        auto state = std::make_unique<tNoxBasicScriptState>();
        state->Directory = script.Folder;
        state->ModuleName = "test.bas";
        state->SetOutputs(&output, nullptr, false);
        return state;
    }

    std::unique_ptr<tBenchScript> handler_;
    std::unique_ptr<tNoxBasicScriptState> handlerState_;
    tNoxScriptStringOutput handlerOutput_;
};

} // namespace velmoran::test
