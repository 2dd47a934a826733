// Runs BASIC scripts in tests as machine scripts meet the emulator's
// modules: either through the full start-up path with every registered
// object module, or in a test script whose USE INTERNAL also answers the
// modules a test names. Shared by the emulator and CPU tests.
#pragma once

#include "emu/ScriptObject.h"
#include "emu/objects/ScriptModules.h"
#include "script/basic/NoxScriptBasicScript.h"
#include "script/basic/NoxScriptRun.h"
#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptModules.h"

#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace velmoran::test {

struct tScriptOutcome {
    std::string Output;
    int Error = 0;         // the code of the error that stopped the script; 0 when none
    std::string ErrorText; // that error as the user reads it; empty when none
};

// The text a script error in the test scripts ("test.bas") reads as.
inline std::string ScriptErrorAt(int line, const std::string& message) {
    return "Error in line " + std::to_string(line) + " of script \"test.bas\"\r\n(" + message + ")";
}

inline tScriptOutcome RunModuleScript(const std::string& text, const std::string& fileName = "test.bas") {
    RegisterScriptObjectModules();
    tNoxScriptStringOutput output;
    tNoxScriptRunResult result = RunBasicScriptText(text, fileName, &output);
    output.Flush();
    return {output.Text, result.Error != nullptr ? result.Error->Code : 0, result.ErrorText};
}

// What the script printed; "error N" when it stopped with an error.
inline std::string RunForText(const std::string& text, const std::string& fileName = "test.bas") {
    const tScriptOutcome outcome = RunModuleScript(text, fileName);
    return outcome.Error != 0 ? outcome.Output + "error " + std::to_string(outcome.Error) : outcome.Output;
}

// What answers a USE INTERNAL name that the engine does not know; the key is
// the name trimmed and upper-cased. Made from a loader that adds the module
// to the state, or from a factory of the script object the name stands for.
class tTestModules {
public:
    tTestModules() = default;
    tTestModules(std::nullptr_t) {}
    template <typename Loader>
    requires std::is_invocable_r_v<bool, Loader, tNoxScriptState&, const std::string&>
    tTestModules(Loader loader) : load_(std::move(loader)) {}
    template <typename Factory>
    requires std::is_invocable_r_v < std::unique_ptr<tScriptObject>, Factory,
    const std::string& > tTestModules(Factory factory)
        : load_([factory = std::move(factory)](tNoxScriptState& state, const std::string& key) {
              std::unique_ptr<tScriptObject> object = factory(key);
              return object != nullptr && InstallScriptObject(state, std::move(object)) != nullptr;
          }) {}

    bool operator()(tNoxScriptState& state, const std::string& key) const {
        return load_ && load_(state, key);
    }

private:
    std::function<bool(tNoxScriptState&, const std::string&)> load_;
};

// A top-level script whose USE INTERNAL answers the engine's modules first,
// then the test's. The modules are static: scripts are made by class.
class tModuleTestScript : public tNoxBasicScript {
public:
    NOX_SCRIPT_ITEM_CLASS(tModuleTestScript)

    static inline tTestModules Modules;

    bool LoadInternalModule(tNoxScriptState& state, std::string_view name) override {
        if (tNoxBasicScript::LoadInternalModule(state, name)) return true;
        std::string key(NoxScriptTrimName(name));
        for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return Modules(state, key);
    }
};

// One test script with its state and output, as "test.bas"; the script's
// tree refers to the module states, so it is freed first.
class tTestScriptRun {
public:
    tNoxScriptStringOutput Output;

    tTestScriptRun() : script_(std::make_unique<tModuleTestScript>()) {
        script_->SetFileName("test.bas");
        state_ = std::make_unique<tNoxBasicScriptState>();
        state_->Directory = script_->Folder;
        state_->ModuleName = "test.bas";
        state_->SetOutputs(&Output, nullptr, false);
    }
    ~tTestScriptRun() {
        script_.reset();
        state_.reset();
    }
    tTestScriptRun(const tTestScriptRun&) = delete;
    tTestScriptRun& operator=(const tTestScriptRun&) = delete;

    tNoxBasicScriptState& State() { return *state_; }
    // Both throw the script's error.
    void Compile(const std::string& text) { script_->CompileText(*state_, text); }
    void Run() { script_->Run(*state_); }

    // Compiles and runs Text; AfterRun runs when it succeeded, while the
    // script is still compiled.
    tScriptOutcome CompileAndRun(const std::string& text, const std::function<void()>& afterRun = {}) {
        tScriptOutcome outcome;
        try {
            Compile(text);
            Run();
            if (afterRun) afterRun();
        } catch (const ENoxScriptError& error) {
            outcome.Error = error.Code;
            outcome.ErrorText = NoxScriptErrorText(error);
        }
        Output.Flush();
        outcome.Output = Output.Text;
        return outcome;
    }

private:
    std::unique_ptr<tNoxBasicScriptState> state_;
    std::unique_ptr<tModuleTestScript> script_;
};

// Runs Text with Modules answering its USE INTERNAL names, in a fresh module
// registry: what it printed, or only its error text when it stopped.
inline std::string RunWithModules(const std::string& text, tTestModules modules) {
    tModuleTestScript::Modules = std::move(modules);
    FreeModules();
    tScriptOutcome outcome;
    {
        tTestScriptRun run;
        outcome = run.CompileAndRun(text);
    }
    FreeModules();
    tModuleTestScript::Modules = nullptr;
    return outcome.ErrorText.empty() ? outcome.Output : outcome.ErrorText;
}

} // namespace velmoran::test
