// The headless driver: runs BASIC scripts and builds and runs machines
// without the desktop shell, with the libraries from Library/ beside the
// program.
//
//   velmoran-headless [--check] FILE
//     compiles and runs FILE as a top-level script; what it prints goes to
//     standard output, a script error to standard error in the system's own
//     wording (exit status 1).
//   velmoran-headless [--root DIR] --machine NAME [--model N]
//                     [--drive KIND:INDEX=PATH]... [RUN] [--console "COMMAND"]...
//     chooses the machine DIR/Configs/NAME (DIR defaults to the program's
//     folder) as the Computer menu does (its "config" script), loads each
//     image into its drive (KIND fdd, hdd, rom, cas, cd or program; INDEX
//     0-3), then builds the machine as Start does: EmuLib, Init and Console.
//     RUN runs it:
//       --frames N      N frames of 1/50 s with synchronisation off;
//       --seconds S     S seconds of real time with synchronisation on;
//       --until-stop    synchronisation off until the machine stops itself,
//                       at most --max-frames N frames (default 15000; more is
//                       a failure).
//     and then prints "Run: F frames, C cycles, speed P%". Each console
//     command then runs in turn on the machine as the run (or the build)
//     left it. Console output goes to standard output as it comes, message
//     boxes to standard error; any failure, a CPU fault that stopped the run
//     among them, makes the exit status 1.
#include "cpu/CPU_Modules.h"
#include "emu/Emu.h"
#include "emu/EmuBus.h"
#include "emu/EmuDrive.h"
#include "emu/EmuScript.h"
#include "emu/EmuStartup.h"
#include "emu/chips/ChipModules.h"
#include "emu/machine/CPU_Common.h"
#include "emu/machine/EmuHost.h"
#include "emu/machine/EmuMemory.h"
#include "emu/objects/ScriptModules.h"
#include "emu/video/VideoModules.h"
#include "script/basic/NoxScriptRun.h"
#include "script/core/NoxScriptFiles.h"
#include "script/core/NoxScriptModules.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <climits>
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
// Lines are flushed as they end, so a long run shows its output as it comes.
class tHeadlessHost : public tEmuHost {
public:
    void ConsoleWriteChar(char c) override { std::fputc(c, stdout); }
    void ConsoleEndLine() override {
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    void ConsoleFlushOutput() override { std::fflush(stdout); }
    void ShowMessage(std::string_view text) override {
        std::fflush(stdout);
        for (const char c : text)
            if (c != '\r') std::fputc(c, stderr);
        std::fputc('\n', stderr);
        ++messagesShown;
    }

    // Every failure the framework reports reaches the user as a box.
    int32_t messagesShown = 0;
};

struct tDriveImage {
    tEmuDriveKind Kind = dkFloppy;
    int32_t Index = 0;
    std::string Path;
};

enum class tRunMode : uint8_t { None, Frames, Seconds, UntilStop };

struct tOptions {
    bool CheckOnly = false;
    std::string File;
    std::string Root;
    std::string Machine;
    int32_t Model = 0;
    std::vector<std::string> ConsoleCommands;
    std::vector<tDriveImage> Drives;
    tRunMode Run = tRunMode::None;
    int64_t Frames = 0;
    double Seconds = 0;
    int64_t MaxFrames = 15000; // 5 minutes of emulated time
};

std::string ProgramFolder(const char* argv0) {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) self = std::filesystem::absolute(argv0, error);
    return self.parent_path().string() + "/";
}

int Usage() {
    std::fputs(
        "usage: velmoran-headless [--check] FILE\n"
        "       velmoran-headless [--root DIR] --machine NAME [--model N] [--drive KIND:INDEX=PATH]...\n"
        "                         [--frames N | --seconds S | --until-stop [--max-frames N]]\n"
        "                         [--console COMMAND]...\n"
        "       KIND: fdd, hdd, rom, cas, cd, program; INDEX: 0-3\n",
        stderr);
    return 2;
}

bool ParseInteger(const char* text, int64_t& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text, &end, 0);
    return end != text && *end == '\0' && errno == 0;
}

// KIND:INDEX=PATH, the kind named as the drive panels name it.
bool ParseDrive(std::string_view text, tDriveImage& drive) {
    static constexpr std::array<std::string_view, kEmuDriveKindCount> kinds = {"fdd", "hdd", "rom",
                                                                               "cas", "cd",  "program"};
    const size_t colon = text.find(':');
    const size_t equals = text.find('=');
    if (colon == std::string_view::npos || equals == std::string_view::npos || equals < colon) return false;
    const std::string_view kind = text.substr(0, colon);
    const std::string_view index = text.substr(colon + 1, equals - colon - 1);
    drive.Path = std::string(text.substr(equals + 1));
    std::string lowered(kind);
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto found = std::find(kinds.begin(), kinds.end(), lowered);
    if (found == kinds.end()) return false;
    drive.Kind = static_cast<tEmuDriveKind>(found - kinds.begin());
    if (index.size() != 1 || index[0] < '0' || index[0] >= '0' + kEmuDrivesPerKind) return false;
    drive.Index = index[0] - '0';
    return !drive.Path.empty();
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
            int64_t model = 0;
            if (!ParseInteger(argv[++i], model) || model < INT32_MIN || model > INT32_MAX) return false;
            options.Model = static_cast<int32_t>(model);
        } else if (arg == "--drive" && hasValue) {
            tDriveImage drive;
            if (!ParseDrive(argv[++i], drive)) return false;
            options.Drives.push_back(std::move(drive));
        } else if (arg == "--frames" && hasValue) {
            if (options.Run != tRunMode::None || !ParseInteger(argv[++i], options.Frames) ||
                options.Frames <= 0)
                return false;
            options.Run = tRunMode::Frames;
        } else if (arg == "--seconds" && hasValue) {
            char* end = nullptr;
            const char* text = argv[++i];
            options.Seconds = std::strtod(text, &end);
            if (options.Run != tRunMode::None || end == text || *end != '\0' || !(options.Seconds > 0) ||
                !(options.Seconds < 1e6))
                return false;
            options.Run = tRunMode::Seconds;
        } else if (arg == "--until-stop") {
            if (options.Run != tRunMode::None) return false;
            options.Run = tRunMode::UntilStop;
        } else if (arg == "--max-frames" && hasValue) {
            if (!ParseInteger(argv[++i], options.MaxFrames) || options.MaxFrames <= 0) return false;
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
    if (!machineMode && (!options.Root.empty() || !options.ConsoleCommands.empty() ||
                         !options.Drives.empty() || options.Run != tRunMode::None))
        return false;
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

// Stands in for the computer's Running flag while the machine is built
// without a run, and while console commands look at it after one.
bool machineRunning = false;

void SetMachineRunning(bool running) {
    machineRunning = running;
    SetEmuRunningQuery([] { return machineRunning; });
}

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
    EmuDrives.ResetAll();
    return RunScriptFile(EmuFolders.CurrentConfig + "config", true, false);
}

// What loading an image from a drive panel does, after the machine's config
// script has declared its drives.
bool LoadDrives(const tOptions& options) {
    for (const tDriveImage& image : options.Drives) {
        std::error_code ignored;
        const std::string path = std::filesystem::absolute(image.Path, ignored).string();
        tEmuDrive* drive = EmuDrives.GetDrive(image.Kind, image.Index);
        if (drive == nullptr || !drive->Load(path)) {
            std::fprintf(stderr, "velmoran-headless: cannot load \"%s\" into the drive\n", path.c_str());
            return false;
        }
        drive->Latched = true;
    }
    return true;
}

// What Start does before the run loop, without the run: a clean machine,
// then the one-word command "exit" compiled as an emulator script (EmuLib
// and Init) and as a console script (Console).
bool BuildMachine() {
    FreeModules();
    EmuDrives.ResetRunState();
    SystemBus.Reset();
    PhisMemory.Clear();
    CurrentCPU = nullptr;
    SetMachineRunning(true);
    return RunCommand("exit", false, false) && RunConsoleCommand("exit", false, false);
}

// Start and the run loop, until the limit the options ask for.
bool RunComputer(const tOptions& options, const tHeadlessHost& host) {
    tComputerRunLimit limit;
    if (options.Run == tRunMode::Seconds)
        limit.Seconds = options.Seconds;
    else
        limit.Frames = options.Run == tRunMode::Frames ? options.Frames : options.MaxFrames;
    const int32_t messagesBefore = host.messagesShown;
    const tComputerRunResult result = Computer.RunLimited(limit);
    if (!result.Started) {
        std::fflush(stdout);
        if (host.messagesShown == messagesBefore)
            std::fputs("velmoran-headless: the machine did not start (no CPU, or a CPU of frequency 0)\n",
                       stderr);
        return false;
    }
    std::printf("Run: %" PRId64 " frames, %" PRId64 " cycles, speed %" PRId32 "%%\n", result.Frames,
                result.Cycles, result.SpeedPercent);
    std::fflush(stdout);
    if (options.Run == tRunMode::UntilStop && result.Frames >= options.MaxFrames) {
        std::fprintf(stderr, "velmoran-headless: the machine did not stop within %" PRId64 " frames\n",
                     options.MaxFrames);
        return false;
    }
    // A CPU fault (its text is on the console) or a script error (its box
    // has been shown) ended the run.
    return !result.Faulted && host.messagesShown == messagesBefore;
}

int RunMachine(const tOptions& options) {
    tHeadlessHost host;
    SetEmuHost(&host);
    bool succeeded = ChooseMachine(options) && LoadDrives(options);
    if (succeeded) {
        if (options.Run == tRunMode::None) {
            succeeded = BuildMachine();
        } else {
            succeeded = RunComputer(options, host);
            // Console commands see the machine as the run left it.
            SetMachineRunning(true);
        }
    }
    for (const std::string& command : options.ConsoleCommands) {
        if (!succeeded) break;
        succeeded = RunConsoleCommand(command, true, false);
    }
    std::fflush(stdout);
    SetMachineRunning(false);
    FreeModules();
    SetEmuHost(nullptr);
    return succeeded ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    tOptions options;
    if (!ParseOptions(argc, argv, options)) return Usage();
    EmuStartup(ProgramFolder(argv[0]));
    RegisterChipModules();
    RegisterScriptObjectModules();
    RegisterCPUModules();
    RegisterVideoModules();
    // The desktop's default synchronisation: 2,450 Hz, 49 slices per frame.
    EmuSettings.SyncPointsPerFrame = 49;
    const int status = options.Machine.empty() ? RunFile(options) : RunMachine(options);
    EmuShutdown();
    return status;
}
