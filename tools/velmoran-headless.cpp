// The headless driver: runs BASIC scripts and builds machines without the
// desktop shell, with the libraries from Library/ beside the program.
//
//   velmoran-headless [--check] FILE
//     compiles and runs FILE as a top-level script; what it prints goes to
//     standard output, a script error to standard error in the system's own
//     wording (exit status 1).
//   velmoran-headless [--root DIR] --machine NAME [--model N] [--console "COMMAND"]...
//     chooses the machine DIR/Configs/NAME (DIR defaults to the program's
//     folder) and builds it as Start does: its "config" script, then EmuLib,
//     Init and Console. Each console command then runs in turn. Console
//     output goes to standard output, message boxes to standard error; any
//     failure makes the exit status 1.
#include "emu/CPU_Common.h"
#include "emu/EmuBus.h"
#include "emu/EmuHost.h"
#include "emu/EmuMemory.h"
#include "emu/EmuScript.h"
#include "emu/EmuStartup.h"
#include "script/NoxScriptFiles.h"
#include "script/NoxScriptModules.h"
#include "script/NoxScriptRun.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

using namespace velmoran;

class tStdoutOutput : public tNoxScriptOutput {
public:
    void WriteChar(char c) override { std::fputc(c, stdout); }
    void Flush() override { std::fflush(stdout); }
};

// The console is standard output; message boxes go to standard error.
class tHeadlessHost : public tEmuHost {
public:
    void ConsoleWriteChar(char c) override { std::fputc(c, stdout); }
    void ConsoleEndLine() override { std::fputc('\n', stdout); }
    void ShowMessage(std::string_view text) override {
        for (const char c : text)
            if (c != '\r') std::fputc(c, stderr);
        std::fputc('\n', stderr);
    }
};

struct tOptions {
    bool CheckOnly = false;
    std::string File;
    std::string Root;
    std::string Machine;
    int32_t Model = 0;
    std::vector<std::string> ConsoleCommands;
};

std::string ProgramFolder(const char* argv0) {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) self = std::filesystem::absolute(argv0, error);
    return self.parent_path().string() + "/";
}

int Usage() {
    std::fputs("usage: velmoran-headless [--check] FILE\n"
               "       velmoran-headless [--root DIR] --machine NAME [--model N] [--console COMMAND]...\n",
               stderr);
    return 2;
}

bool ParseOptions(int argc, char** argv, tOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--check") {
            options.CheckOnly = true;
        } else if (arg == "--root" && hasValue) {
            options.Root = argv[++i];
        } else if (arg == "--machine" && hasValue) {
            options.Machine = argv[++i];
        } else if (arg == "--model" && hasValue) {
            char* end = nullptr;
            options.Model = static_cast<int32_t>(std::strtol(argv[++i], &end, 0));
            if (end == nullptr || *end != '\0') return false;
        } else if (arg == "--console" && hasValue) {
            options.ConsoleCommands.emplace_back(argv[++i]);
        } else if (!arg.starts_with("--") && options.File.empty()) {
            options.File = arg;
        } else {
            return false;
        }
    }
    const bool machineMode = !options.Machine.empty();
    if (machineMode == !options.File.empty()) return false;
    if (!machineMode && (!options.Root.empty() || !options.ConsoleCommands.empty())) return false;
    return !(machineMode && options.CheckOnly);
}

int RunFile(const tOptions& options) {
    tStdoutOutput output;
    const tNoxScriptRunResult result = RunBasicScriptFile(options.File, &output, options.CheckOnly);
    std::fflush(stdout);
    if (result.Succeeded) return 0;
    if (!result.ErrorText.empty()) {
        std::fputs(result.ErrorText.c_str(), stderr);
        std::fputc('\n', stderr);
    }
    return 1;
}

// Stands in for the computer's Running flag while the machine is built.
bool machineRunning = false;

// What choosing the machine from the Computer menu does.
bool ChooseMachine(const tOptions& options) {
    if (!options.Root.empty()) {
        std::error_code ignored;
        const std::filesystem::path root =
            std::filesystem::absolute(options.Root, ignored).lexically_normal();
        EmuFolders.Configs = (root / "Configs").string() + "/";
    }
    EmuSettings.PCConfig = options.Machine;
    EmuSettings.ModelNumber = options.Model;
    EmuFolders.CurrentConfig = EmuFolders.Configs + options.Machine + "/";
    return RunScriptFile(EmuFolders.CurrentConfig + "config", true, false);
}

// What Start does before the run loop: a clean machine, then the one-word
// command "exit" compiled as an emulator script (EmuLib and Init) and as a
// console script (Console).
bool BuildMachine() {
    FreeModules();
    SystemBus.Reset();
    PhisMemory.Clear();
    CurrentCPU = nullptr;
    machineRunning = true;
    SetEmuRunningQuery([] { return machineRunning; });
    return RunCommand("exit", false, false) && RunConsoleCommand("exit", false, false);
}

int RunMachine(const tOptions& options) {
    tHeadlessHost host;
    SetEmuHost(&host);
    bool succeeded = ChooseMachine(options) && BuildMachine();
    for (const std::string& command : options.ConsoleCommands) {
        if (!succeeded) break;
        succeeded = RunConsoleCommand(command, true, false);
    }
    std::fflush(stdout);
    machineRunning = false;
    FreeModules();
    SetEmuHost(nullptr);
    return succeeded ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    tOptions options;
    if (!ParseOptions(argc, argv, options)) return Usage();
    EmuStartup(ProgramFolder(argv[0]));
    return options.Machine.empty() ? RunFile(options) : RunMachine(options);
}
