// Machine scripts and the runners: BASIC scripts compiled with the
// emulator's state (its folders, console output) and script classes (which
// include EmuLib, the machine's Init and, for console commands, Console), and
// the entry points through which the program, the computer and the console
// compile and run files and one-line commands, reporting script errors in
// one fixed wording.
#pragma once

#include "script/basic/NoxScriptBasicScript.h"
#include "script/core/NoxScriptOutput.h"

#include <functional>
#include <string>
#include <string_view>

namespace velmoran {

class ENoxScriptError;
class tNoxCompiler;
class tNoxScriptThread;

// The state of every emulator script: it searches the EmuLib folder and the
// chosen machine's folder, and prints to the debug console when there is one.
class tEmuScriptState : public tNoxBasicScriptState {
public:
    tEmuScriptState();

    std::unique_ptr<tNoxScriptState> NewInstance() const override;
    // A library compiled by a command outlives the command, so it keeps a
    // console output of its own instead of borrowing the command's.
    void CopyFrom(const tNoxScriptState& source, bool full) override;
    // Libraries included from an emulator script are emulator scripts too.
    bool GetLanguageClasses(std::string_view fileName, tNoxScriptScriptClass& scriptClass,
                            tNoxScriptStateClass& stateClass) const override;
};

// A machine script: at its top it includes EmuLib and, while the machine is
// being built, the model's Init (run at once); its USE INTERNAL knows the
// emulator's modules.
class tEmuBasicScript : public tNoxBasicScript {
public:
    NOX_SCRIPT_ITEM_CLASS(tEmuBasicScript)

    void BeginParse(tNoxScriptState& state, tNoxScriptParserTokenIterator& it, int32_t arg,
                    tNoxScriptBlockCommand* context) override;
    bool LoadInternalModule(tNoxScriptState& state, std::string_view name) override;
};

// A console command: also includes the machine's Console script.
class tConBasicScript : public tEmuBasicScript {
public:
    NOX_SCRIPT_ITEM_CLASS(tConBasicScript)

    void BeginParse(tNoxScriptState& state, tNoxScriptParserTokenIterator& it, int32_t arg,
                    tNoxScriptBlockCommand* context) override;
};

// PRINT output of emulator scripts: characters go to the debug console,
// waiting while it is busy.
class tScriptOutput : public tNoxScriptOutput {
public:
    void WriteChar(char c) override;
};

// What the runners ask of the computer without depending on its unit: the
// computer installs a query of its Running flag, and the program's code arena.
// Without a query the machine counts as not running.
void SetEmuRunningQuery(bool (*running)());
bool EmuMachineRunning();
void SetEmuCodeArena(tNoxCompiler* arena);
tNoxCompiler* EmuCodeArena();

// Called on the main thread when a threaded run has ended, or with null when
// the run failed before a thread was started.
using tEmuScriptDone = std::function<void(tNoxScriptThread*)>;

// Compiles and runs a script file; with OnDone the run goes to a script
// thread and OnDone follows its end. False when it failed to compile or run.
bool RunScriptFile(const std::string& fileName, bool showErrors, bool toConsole, tEmuScriptDone onDone = {});
// Compiles and runs one command line as an emulator script. With Check it
// only compiles, shows nothing and raises the script error it met.
bool RunCommand(std::string_view text, bool toConsole, bool check);
// The same as a console command (Console included), optionally threaded.
bool RunConsoleCommand(std::string_view text, bool toConsole, bool check, tEmuScriptDone onDone = {});
// Shows the deepest error of the chain in the first wording; silent stops
// show nothing.
void ShowScriptError(const ENoxScriptError& error, bool toConsole);
// Waits while the console is busy, then writes Text as one console line.
void ConsoleWriteText(std::string_view text);

// The first wording of a script error: "Error in line N of script "F"",
// a line break and the message in brackets (deepest error of the chain).
std::string EmuScriptErrorText(const ENoxScriptError& error);
// The wording of an error met by a command: with " pos " when the error lies
// in a file, "Error in command (M)" when it does not.
std::string EmuCommandErrorText(const ENoxScriptError& error);

} // namespace velmoran
