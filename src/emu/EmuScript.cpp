#include "emu/EmuScript.h"

#include "emu/EmuBus.h"
#include "emu/EmuModules.h"
#include "machine/EmuHost.h"
#include "script/basic/NoxScriptRun.h"
#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptFiles.h"
#include "script/core/NoxScriptLock.h"
#include "script/core/NoxScriptModules.h"
#include "script/core/NoxScriptThread.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <thread>

namespace velmoran {

namespace {

std::atomic<bool (*)()> runningQuery{nullptr};
std::atomic<tNoxCompiler*> codeArena{nullptr};

void WaitWhileConsoleBusy() {
    while (EmuHost().ConsoleIsBusy()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Show(const std::string& text, bool toConsole) {
    if (toConsole)
        ConsoleWriteText(text);
    else
        EmuHost().ShowMessage(text);
}

std::string LoadingErrorText(const std::string& fileName) {
    return "Error when script \"" + fileName + "\" loading!";
}

constexpr const char* kCommandExceptionText = "Error while command execution!";

// The comparable form of a folder or file path: absolute, normalised, in
// upper case, with "/" as separator.
std::string PathKey(std::string_view path) {
    if (path.empty()) return {};
    const std::string real = ResolveScriptPath(path);
    std::error_code ignored;
    std::filesystem::path full = std::filesystem::absolute(real.empty() ? std::string(path) : real, ignored);
    return ScriptPathKey(full.lexically_normal().string());
}

std::string FolderKey(std::string_view folder) {
    std::string key = PathKey(folder);
    if (!key.empty() && key.back() != '/') key += '/';
    return key;
}

bool ReadScriptText(const std::string& fileName, std::string& text) {
    std::string realPath;
    int64_t size = 0;
    if (!FindReadableScriptFile(fileName, realPath, size)) return false;
    // Regular files only: a device or a pipe would be read without end.
    return ReadScriptFileText(realPath, text);
}

std::string_view TrimCommand(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// A script and the state it compiles in. The tree goes before the state, and
// both go under the engine lock, so no thread runs code that is being freed.
//
// The bus keeps pointers to the handler nodes a script installed, and those
// belong to the script's tree. A run that installed handlers therefore hands
// its script (owning its state) to the module registry, which frees it with
// the machine at the next start, instead of freeing it now.
struct tEmuScriptRun {
    std::unique_ptr<tEmuScriptState> State;
    std::unique_ptr<tEmuBasicScript> Script;
    uint64_t InstallsBefore = SystemBus.InstallCount();

    tEmuScriptRun(std::unique_ptr<tEmuBasicScript> script, std::unique_ptr<tEmuScriptState> state)
        : State(std::move(state)), Script(std::move(script)) {}
    ~tEmuScriptRun() { Release(); }
    tEmuScriptRun(const tEmuScriptRun&) = delete;
    tEmuScriptRun& operator=(const tEmuScriptRun&) = delete;

    // Handlers installed from here on belong to this run's own code: Init,
    // which compiling may run, lives in the registry already.
    void MarkInstalls() { InstallsBefore = SystemBus.InstallCount(); }

    void Release() {
        if (Script == nullptr && State == nullptr) return;
        const tNoxScriptEngineGuard engine;
        if (Script != nullptr && SystemBus.InstallCount() != InstallsBefore) {
            Script->SetState(std::unique_ptr<tNoxScriptState>(std::move(State)));
            std::unique_ptr<tNoxScript> kept(std::move(Script));
            RegisterModule("", kept);
            return;
        }
        Script.reset();
        State.reset();
    }

    void RunNow() {
        const tNoxScriptEngineGuard engine;
        Script->Eval(*State);
    }
};

// A run handed to a script thread: kept until its end has been reported.
struct tThreadedRun {
    tEmuScriptRun Run;
    std::unique_ptr<tNoxScriptThread> Thread;
    tEmuScriptDone OnDone;

    tThreadedRun(tEmuScriptRun& compiled, tEmuScriptDone onDone)
        : Run(std::move(compiled.Script), std::move(compiled.State)), OnDone(std::move(onDone)) {
        Run.InstallsBefore = compiled.InstallsBefore;
    }
};

// The end of every threaded run, on the main thread: the error line first,
// then the caller's callback, then everything the run held goes.
void ScriptThreadDone(tThreadedRun* run, tNoxScriptThread& thread) {
    std::unique_ptr<tThreadedRun> owned(run);
    if (!thread.Succeeded)
        ConsoleWriteText("Error in line " + std::to_string(thread.ErrorLine + 1) + " of script \"" +
                         thread.ErrorFile + "\"\r\n(" + thread.ErrorMessage + ")");
    if (owned->OnDone) owned->OnDone(&thread);
    std::unique_ptr<tNoxScriptThread> ended = std::move(owned->Thread);
    owned->Run.Release();
    ended.reset();
}

// Starts the compiled run on a script thread; the thread then owns it.
void StartThread(tEmuScriptRun& compiled, const std::string& fileName, tEmuScriptDone onDone) {
    auto run = std::make_unique<tThreadedRun>(compiled, std::move(onDone));
    run->Thread = std::make_unique<tNoxScriptThread>();
    run->Thread->LowerPriority = true;
    tThreadedRun* raw = run.get();
    run->Thread->DoneCallback = [raw](tNoxScriptThread& thread) { ScriptThreadDone(raw, thread); };
    try {
        run->Thread->Start(*raw->Run.Script, *raw->Run.State, fileName);
    } catch (...) {
        // Nothing started: hand the script back for the caller's error path.
        compiled.Script = std::move(run->Run.Script);
        compiled.State = std::move(run->Run.State);
        throw;
    }
    run.release();
}

// The command runners' common path. Console commands differ in their script
// class, take no code arena and may run threaded.
bool RunCommandText(std::unique_ptr<tEmuBasicScript> script, std::string_view text, bool toConsole,
                    bool check, bool withArena, const tEmuScriptDone& onDone) {
    auto state = std::make_unique<tEmuScriptState>();
    if (withArena && !check) state->SetCompiler(EmuCodeArena());
    tEmuScriptRun run(std::move(script), std::move(state));
    const auto done = [&] {
        if (onDone) onDone(nullptr);
    };
    try {
        run.Script->CompileText(*run.State, std::string(TrimCommand(text)));
        run.MarkInstalls();
        if (check) {
            done();
        } else if (onDone) {
            StartThread(run, std::string(), onDone);
        } else {
            run.RunNow();
        }
        return true;
    } catch (const ENoxScriptError& error) {
        std::unique_ptr<ENoxScriptError> copy = check ? error.Clone() : nullptr;
        const std::string message = EmuCommandErrorText(error);
        const bool silent = error.Code == secSilentStop;
        run.Release();
        if (!silent && !check) Show(message, toConsole);
        done();
        if (copy != nullptr && !silent) copy->Throw();
        return false;
    } catch (const std::bad_alloc&) {
        run.Release();
        const std::unique_ptr<ENoxScriptError> error = OutOfMemoryError(std::string());
        if (!check) Show(EmuCommandErrorText(*error), toConsole);
        done();
        if (check) error->Throw();
        return false;
    } catch (const std::exception&) {
        run.Release();
        if (check) {
            done();
            throw;
        }
        Show(kCommandExceptionText, toConsole);
        done();
        return false;
    }
}

} // namespace

// ---- tEmuScriptState ------------------------------------------------------------------------

tEmuScriptState::tEmuScriptState() {
    // FindFile tries the later paths first: the machine's folder wins over EmuLib.
    if (!EmuFolders.EmuLib.empty()) SearchPaths.push_back(EmuFolders.EmuLib);
    if (!EmuFolders.Configs.empty()) {
        std::string machine = EmuFolders.Configs;
        if (!EmuSettings.PCConfig.empty()) machine += EmuSettings.PCConfig + '/';
        SearchPaths.push_back(std::move(machine));
    }
    if (EmuHost().ConsoleExists()) SetOutputs(std::make_unique<tScriptOutput>(), SecondOutput(), true);
}

std::unique_ptr<tNoxScriptState> tEmuScriptState::NewInstance() const {
    return std::make_unique<tEmuScriptState>();
}

void tEmuScriptState::CopyFrom(const tNoxScriptState& source, bool full) {
    tNoxBasicScriptState::CopyFrom(source, full);
    if (&source != this && dynamic_cast<tScriptOutput*>(Output()) != nullptr)
        SetOutputs(std::make_unique<tScriptOutput>(), SecondOutput(), false);
}

bool tEmuScriptState::GetLanguageClasses(std::string_view /*fileName*/, tNoxScriptScriptClass& scriptClass,
                                         tNoxScriptStateClass& stateClass) const {
    scriptClass = []() -> std::unique_ptr<tNoxScript> { return std::make_unique<tEmuBasicScript>(); };
    stateClass = []() -> std::unique_ptr<tNoxScriptState> { return std::make_unique<tEmuScriptState>(); };
    return true;
}

// ---- tEmuBasicScript, tConBasicScript ------------------------------------------------------------

void tEmuBasicScript::BeginParse(tNoxScriptState& state, tNoxScriptParserTokenIterator& it, int32_t arg,
                                 tNoxScriptBlockCommand* context) {
    tNoxBasicScript::BeginParse(state, it, arg, context);
    if (arg != 0) return;
    const std::string stdLib = FolderKey(EmuFolders.StdLib);
    if (!stdLib.empty() && !FileName.empty() && PathKey(FileName).starts_with(stdLib)) return;
    // Without the folders (no start-up yet) there is no library to include.
    if (!EmuFolders.EmuLib.empty())
        IncludeLibrary(state, EmuFolders.EmuLib + "EmuLib", false, "EmuLib", false);
    // EmuLib itself never pulls the machine in.
    if (FolderKey(Folder) == FolderKey(EmuFolders.EmuLib) && !Folder.empty()) return;
    if (!EmuMachineRunning() || EmuFolders.Configs.empty()) return;
    // The machine is built while this script compiles: Init runs at once.
    IncludeLibrary(state, EmuFolders.Configs + EmuSettings.PCConfig + "/Init", true, "", false);
}

bool tEmuBasicScript::LoadInternalModule(tNoxScriptState& state, std::string_view name) {
    return tNoxBasicScript::LoadInternalModule(state, name) || LoadEmuModule(state, name);
}

void tConBasicScript::BeginParse(tNoxScriptState& state, tNoxScriptParserTokenIterator& it, int32_t arg,
                                 tNoxScriptBlockCommand* context) {
    tEmuBasicScript::BeginParse(state, it, arg, context);
    if (arg != 0 || EmuFolders.CurrentConfig.empty() || !EmuMachineRunning()) return;
    const std::string console = EmuFolders.CurrentConfig + "Console";
    std::string realPath;
    int64_t size = 0;
    if (!FindReadableScriptFile(console, realPath, size)) return;
    IncludeLibrary(state, console, false, "", false);
}

// ---- output ------------------------------------------------------------------------------------

void tScriptOutput::WriteChar(char c) {
    if (c == '\0' || c == '\r') return;
    WaitWhileConsoleBusy();
    if (c == '\n')
        EmuHost().ConsoleEndLine();
    else
        EmuHost().ConsoleWriteChar(c);
}

void ConsoleWriteText(std::string_view text) {
    WaitWhileConsoleBusy();
    for (const char c : text) {
        if (c == '\r' || c == '\0') continue;
        if (c == '\n')
            EmuHost().ConsoleEndLine();
        else
            EmuHost().ConsoleWriteChar(c);
    }
    EmuHost().ConsoleEndLine();
}

// ---- the computer's hooks ---------------------------------------------------------------------

void SetEmuRunningQuery(bool (*running)()) { runningQuery.store(running); }

bool EmuMachineRunning() {
    bool (*query)() = runningQuery.load();
    return query != nullptr && query();
}

void SetEmuCodeArena(tNoxCompiler* arena) { codeArena.store(arena); }

tNoxCompiler* EmuCodeArena() { return codeArena.load(); }

// ---- error texts ------------------------------------------------------------------------------

std::string EmuScriptErrorText(const ENoxScriptError& error) { return NoxScriptErrorText(error); }

std::string EmuCommandErrorText(const ENoxScriptError& error) {
    std::string message;
    std::string fileName;
    int32_t line = 0;
    int32_t column = 0;
    int32_t tokenLength = 0;
    if (!GetScriptErrorInfo(&error, message, fileName, line, column, tokenLength, true))
        message = NoxScriptErrorMessage(error);
    if (fileName.empty()) return "Error in command (" + message + ")";
    return "Error in line " + std::to_string(line + 1) + " pos " + std::to_string(column) + " of script \"" +
           fileName + "\"\r\n(" + message + ")";
}

void ShowScriptError(const ENoxScriptError& error, bool toConsole) {
    if (error.Code == secSilentStop) return;
    Show(EmuScriptErrorText(error), toConsole);
}

// ---- runners -----------------------------------------------------------------------------------

bool RunScriptFile(const std::string& fileName, bool showErrors, bool toConsole, tEmuScriptDone onDone) {
    const auto done = [&] {
        if (onDone) onDone(nullptr);
    };
    std::string text;
    if (!ReadScriptText(fileName, text)) {
        if (showErrors) Show(LoadingErrorText(fileName), toConsole);
        done();
        return false;
    }
    auto script = std::make_unique<tEmuBasicScript>();
    script->SetFileName(fileName);
    auto state = std::make_unique<tEmuScriptState>();
    state->Directory = script->Folder;
    tEmuScriptRun run(std::move(script), std::move(state));
    try {
        run.Script->CompileText(*run.State, text);
        run.MarkInstalls();
        if (onDone)
            StartThread(run, fileName, onDone);
        else
            run.RunNow();
        return true;
    } catch (ENoxScriptError& error) {
        if (error.ModuleName.empty()) error.ModuleName = fileName;
        run.Release();
        if (showErrors) ShowScriptError(error, toConsole);
    } catch (const std::bad_alloc&) {
        run.Release();
        if (showErrors) ShowScriptError(*OutOfMemoryError(fileName), toConsole);
    } catch (const std::exception&) {
        run.Release();
        if (showErrors) Show(LoadingErrorText(fileName), toConsole);
    }
    done();
    return false;
}

bool RunCommand(std::string_view text, bool toConsole, bool check) {
    return RunCommandText(std::make_unique<tEmuBasicScript>(), text, toConsole, check, true, {});
}

bool RunConsoleCommand(std::string_view text, bool toConsole, bool check, tEmuScriptDone onDone) {
    return RunCommandText(std::make_unique<tConBasicScript>(), text, toConsole, check, false, onDone);
}

} // namespace velmoran
