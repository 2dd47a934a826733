// The headless driver: runs BASIC scripts and builds and runs machines
// without the desktop shell, with the libraries from Library/ beside the
// program.
//
//   velmoran-headless [--check] FILE
//     compiles and runs FILE as a top-level script; what it prints goes to
//     standard output, a script error to standard error in the system's own
//     wording (exit status 1).
//   velmoran-headless [--root DIR] --machine NAME [--model N]
//                     [--drive KIND:INDEX=PATH]... [--sync HZ] [--speed PERCENT|auto]
//                     [--no-recompile-blocks] [RUN [--pause-at FRAME [--continue]]] [--keys FRAME:TEXT]...
//                     [--key FRAME:CODE[:up]]... [--console "COMMAND"]...
//                     [--screenshot FILE]
//     chooses the machine DIR/Configs/NAME (DIR, the folder that holds
//     Configs, defaults to the program's folder) as the Computer menu does
//     (its "config" script), loads each image into its drive (KIND fdd, hdd,
//     rom, cas, cd or program; INDEX below the count the machine declares),
//     then builds the machine as Start does: EmuLib, Init and Console.
//     --sync and --speed set the synchronisation frequency and the speed
//     setting (auto: the automatic-speed loop) the run starts with;
//     x86 code is recompiled in whole blocks, as the program does by default
//     (its RecompileBlocks setting, the Computer menu's Block-Mode
//     Recompilation); --no-recompile-blocks translates one instruction a
//     block, as with that item unchecked (--recompile-blocks, the default,
//     is still taken).
//     RUN runs it:
//       --frames N      N frames of 1/50 s with synchronisation off;
//       --seconds S     S seconds of real time with synchronisation on;
//       --until-stop    synchronisation off until the machine stops itself,
//                       at most --max-frames N frames (default 15000; more is
//                       a failure).
//     and then prints "Run: F frames, C cycles, T ms, speed P%" (T the
//     emulated time the cycles took, P that time over the real time). --keys presses and
//     releases the keys of TEXT (letters, digits, space) after frame FRAME,
//     --key presses key CODE (or releases it, with :up), through the bus's key
//     hook. The console commands run on the machine as the run (or the
//     build) left it; when the run pauses (after frame --pause-at, or the
//     machine's own dbg.Break) they run on the paused machine, stepping
//     included, and the run then stops, or resumes with --continue. Console
//     output goes to standard output as it comes, message boxes to standard
//     error. --screenshot writes the last presented frame to FILE as a PNG
//     once the run and the commands are done: a new file beside FILE that
//     then takes its name, over a regular file only (a link, a folder, a
//     device or a pipe there is refused and left as it is). The exit status is 1 on any
//     failure: a script error, a CPU fault that stopped the run, an ErrorMsg
//     box (which also stops the run), a screenshot without a presented
//     frame; a WarningMsg that stops the machine, the test machines' way to
//     end, keeps it 0.
#include "base/FileSizeSignal.h"
#include "emu/Emu.h"
#include "emu/EmuBus.h"
#include "emu/EmuDrive.h"
#include "emu/EmuScript.h"
#include "emu/EmuStartup.h"
#include "emu/bindings/CPU_Modules.h"
#include "emu/bindings/ChipModules.h"
#include "emu/bindings/VideoModules.h"
#include "emu/objects/ScriptModules.h"
#include "machine/CPU_Common.h"
#include "machine/EmuHost.h"
#include "machine/EmuMemory.h"
#include "script/basic/NoxScriptRun.h"
#include "script/core/NoxScriptFiles.h"
#include "script/core/NoxScriptHostUI.h"
#include "script/core/NoxScriptModules.h"
#if VELMORAN_HEADLESS_PNG
#include "ScreenshotPng.h"
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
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
// The console counts as shown and the window as active, so that the
// machine's own pause (dbg.Break), restart (pc.Restart) and speed switch
// (pc.AutoCPUFreq) act as they do in the program.
class tHeadlessHost : public tEmuHost {
public:
    void ConsoleWriteChar(char c) override { std::fputc(c, stdout); }
    void ConsoleEndLine() override {
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    void ConsoleFlushOutput() override { std::fflush(stdout); }
    bool ConsoleVisible() const override { return true; }
    void ShowMessage(std::string_view text) override {
        std::fflush(stdout);
        for (const char c : text)
            if (c != '\r') std::fputc(c, stderr);
        std::fputc('\n', stderr);
        ++messagesShown;
    }

    bool PauseButtonDown() const override { return Computer.Paused(); }
    void ClickPause() override {
        if (Computer.Paused())
            Computer.Resume();
        else
            Computer.Pause();
    }
    void ClickStart() override {
        if (!Computer.Running()) return;
        restartRequested = true;
        Computer.Stop();
    }
    bool AutoSpeedChecked() const override { return EmuSettings.Overclocking <= 0; }
    void ClickAutoSpeed() override { EmuSettings.Overclocking = 0; }
    void ClickSpeed100() override { EmuSettings.Overclocking = 100; }
    // The driver's key events carry the emulator's key codes already.
    bool MapHostKey(uint16_t virtualKey, uint8_t& code) override {
        code = static_cast<uint8_t>(virtualKey);
        return virtualKey <= 0xFF;
    }
    // Wakes the driver's thread to look at the run: paused, resumed or ended.
    void ComputerStateChanged() override {
        { const std::lock_guard guard(stateMutex); }
        stateChanged.notify_all();
    }

    // Every failure the framework reports reaches the user as a box.
    std::atomic<int32_t> messagesShown = 0;
    std::atomic<bool> restartRequested = false;
    std::mutex stateMutex;
    std::condition_variable stateChanged;
};

// The scripts' ErrorMsg and WarningMsg boxes, on standard error as the
// script engine's own headless boxes read. An error box stops a run and
// fails the driver; a warning does neither (a WarningMsg that stops the
// machine silently is how the test machines end a run).
class tHeadlessUI : public tNoxScriptHostUI {
public:
    void ShowMessage(std::string_view text, std::string_view caption, tNoxScriptMessageIcon icon) override {
        std::fflush(stdout);
        const std::string line = std::string(caption) + ": " + std::string(text) + "\n";
        std::fputs(line.c_str(), stderr);
        if (icon != tNoxScriptMessageIcon::Error) return;
        ++errorBoxes;
        if (Computer.Running()) Computer.Stop();
    }
    void Beep() override {}

    std::atomic<int32_t> errorBoxes = 0;
};

struct tDriveImage {
    tEmuDriveKind Kind = dkFloppy;
    int32_t Index = 0;
    std::string Path;
};

enum class tRunMode : uint8_t { None, Frames, Seconds, UntilStop };

// A key event the run feeds the bus's key hook after a frame.
struct tKeyEvent {
    int64_t Frame = 0;
    uint8_t Code = 0;
    bool Pressed = true;
};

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
    int64_t PauseAt = 0;       // 0: no pause of its own
    bool Continue = false;
    bool RecompileBlocks = true; // the program's default setting
    int32_t SyncHz = 0;          // 0: the setting as it stands
    int32_t Speed = -1;          // percent, 0 for auto; -1: the setting as it stands
    std::vector<tKeyEvent> Keys; // in the order given
    std::string Screenshot;      // the PNG file to write; empty for none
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
        "                         [--sync HZ] [--speed PERCENT|auto] [--no-recompile-blocks]\n"
        "                         [--frames N | --seconds S | --until-stop [--max-frames N]]\n"
        "                         [--pause-at FRAME [--continue]] [--keys FRAME:TEXT]... [--key "
        "FRAME:CODE[:up]]...\n"
        "                         [--console COMMAND]... [--screenshot FILE]\n"
        "       --root DIR: the folder that holds Configs (default: the program's folder)\n"
        "       KIND: fdd, hdd, rom, cas, cd, program; INDEX: 0-3, below the machine's count of the kind\n"
        "       --sync HZ: synchronisation points per second (rounded up to 2450, 7350, 14700, 22050, "
        "44100)\n"
        "       --speed: percent of the CPU's frequency, or auto for the automatic-speed loop\n"
        "       --no-recompile-blocks: translate x86 code one instruction a block, not in whole blocks\n"
        "                              (the program's Block-Mode Recompilation unchecked)\n"
        "       --pause-at FRAME: pause after that frame, run the --console commands on the paused\n"
        "                         machine (steps included), then stop, or resume with --continue\n"
        "       --keys FRAME:TEXT: after that frame press and release each key of TEXT (letters, digits,\n"
        "                          space); --key FRAME:CODE[:up]: press key CODE, or release it\n"
        "       --screenshot FILE: at the end, write the last presented frame to FILE as a PNG (a new\n"
        "                          file, or one replacing the regular file there; anything else at\n"
        "                          FILE is refused and left as it is)\n",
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

// A whole number in Min..Max.
bool ParseBounded(std::string_view text, int64_t min, int64_t max, int64_t& value) {
    const std::string copy(text);
    return ParseInteger(copy.c_str(), value) && value >= min && value <= max;
}

// FRAME:TEXT: a press and a release for each character.
bool ParseKeys(std::string_view text, std::vector<tKeyEvent>& keys) {
    const size_t colon = text.find(':');
    int64_t frame = 0;
    if (colon == std::string_view::npos || !ParseBounded(text.substr(0, colon), 1, INT64_MAX, frame))
        return false;
    const std::string_view typed = text.substr(colon + 1);
    if (typed.empty()) return false;
    for (const char c : typed) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != ' ') return false;
        // Letters and digits are their upper-case character codes, as the
        // host's key codes are.
        const auto code = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(c)));
        keys.push_back({frame, code, true});
        keys.push_back({frame, code, false});
    }
    return true;
}

// FRAME:CODE or FRAME:CODE:up.
bool ParseKey(std::string_view text, std::vector<tKeyEvent>& keys) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view code = text.substr(colon + 1);
    bool pressed = true;
    if (code.ends_with(":up")) {
        code.remove_suffix(3);
        pressed = false;
    }
    int64_t frame = 0;
    int64_t value = 0;
    if (!ParseBounded(text.substr(0, colon), 1, INT64_MAX, frame) || !ParseBounded(code, 0, 255, value))
        return false;
    keys.push_back({frame, static_cast<uint8_t>(value), pressed});
    return true;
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
        } else if (arg == "--pause-at" && hasValue) {
            if (!ParseBounded(argv[++i], 1, INT64_MAX, options.PauseAt)) return false;
        } else if (arg == "--recompile-blocks" || arg == "--no-recompile-blocks") {
            options.RecompileBlocks = arg == "--recompile-blocks";
        } else if (arg == "--continue") {
            options.Continue = true;
        } else if (arg == "--sync" && hasValue) {
            int64_t hz = 0;
            if (!ParseBounded(argv[++i], 1, 44100, hz)) return false;
            options.SyncHz = static_cast<int32_t>(hz);
        } else if (arg == "--speed" && hasValue) {
            const std::string_view speed = argv[++i];
            int64_t percent = 0;
            if (speed == "auto")
                percent = 0;
            else if (!ParseBounded(speed, 1, 100000, percent))
                return false;
            options.Speed = static_cast<int32_t>(percent);
        } else if (arg == "--keys" && hasValue) {
            if (!ParseKeys(argv[++i], options.Keys)) return false;
        } else if (arg == "--key" && hasValue) {
            if (!ParseKey(argv[++i], options.Keys)) return false;
        } else if (arg == "--console" && hasValue) {
            options.ConsoleCommands.emplace_back(argv[++i]);
        } else if (arg == "--screenshot" && hasValue) {
#if !VELMORAN_HEADLESS_PNG
            std::fputs("velmoran-headless: --screenshot needs a build with libpng\n", stderr);
            return false;
#endif
            options.Screenshot = argv[++i];
        } else if (!arg.starts_with("--") && options.File.empty()) {
            options.File = arg;
        } else {
            return false;
        }
    }
    const bool machineMode = !options.Machine.empty();
    if (machineMode == !options.File.empty()) return false;
    if (!machineMode && (!options.Root.empty() || !options.ConsoleCommands.empty() ||
                         !options.Drives.empty() || options.Run != tRunMode::None || options.SyncHz != 0 ||
                         options.Speed >= 0 || !options.Keys.empty() || !options.Screenshot.empty()))
        return false;
    // Pausing and keys need a run to act in.
    if (options.Run == tRunMode::None && (options.PauseAt != 0 || options.Continue || !options.Keys.empty()))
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
    std::error_code error;
    if (!std::filesystem::is_directory(EmuFolders.CurrentConfig, error)) {
        std::fprintf(stderr, "velmoran-headless: no machine %s under Configs (%s)\n", options.Machine.c_str(),
                     EmuFolders.Configs.c_str());
        return false;
    }
    EmuDrives.ResetAll();
    return RunScriptFile(EmuFolders.CurrentConfig + "config", true, false);
}

// Why an image cannot be loaded, as the user can mend it; empty when the
// file looks loadable (the drive may still refuse its contents).
std::string ImageProblem(const std::string& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) return "no such file";
    if (!std::filesystem::is_regular_file(status)) return "not a file";
    if (!std::ifstream(path, std::ios::binary).is_open()) return "the file cannot be read";
    if (std::filesystem::file_size(path, error) == 0) return "the file is empty";
    return {};
}

// What loading an image from a drive panel does, after the machine's config
// script has declared its drives.
bool LoadDrives(const tOptions& options) {
    static constexpr std::array<const char*, kEmuDriveKindCount> kinds = {"fdd", "hdd", "rom",
                                                                          "cas", "cd",  "program"};
    for (const tDriveImage& image : options.Drives) {
        const char* kind = kinds[static_cast<size_t>(image.Kind)];
        const int32_t count = EmuDrives.GetCount(image.Kind);
        if (image.Index >= count) {
            std::fprintf(stderr,
                         "velmoran-headless: %s:%" PRId32
                         " is not a drive of this machine, which declares %" PRId32 " %s drive%s\n",
                         kind, image.Index, count, kind, count == 1 ? "" : "s");
            return false;
        }
        std::error_code ignored;
        const std::string path = std::filesystem::absolute(image.Path, ignored).string();
        tEmuDrive* drive = EmuDrives.GetDrive(image.Kind, image.Index);
        if (drive == nullptr || !drive->Load(path)) {
            std::string problem = ImageProblem(path);
            if (problem.empty()) problem = "the drive refused it";
            std::fprintf(stderr, "velmoran-headless: cannot load \"%s\" into %s:%" PRId32 ": %s\n",
                         path.c_str(), kind, image.Index, problem.c_str());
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

// Feeds the keys due after Frame, in the order given.
void FeedKeys(const std::vector<tKeyEvent>& keys, int64_t frame) {
    for (const tKeyEvent& key : keys)
        if (key.Frame == frame) Computer.KeyEvent(key.Code, key.Pressed);
}

// Runs on the driver's thread while the loop runs on its own: at a pause
// the console commands run on the paused machine, and then the run
// resumes (--continue) or stops. Answers whether the commands ran, and
// false in Succeeded when one failed.
bool SuperviseRun(const tOptions& options, tHeadlessHost& host, const std::atomic<bool>& ended,
                  bool& succeeded) {
    bool commandsRan = false;
    std::unique_lock wait(host.stateMutex);
    while (true) {
        // Both a pause and the loop's end notify: no need to wake up meanwhile.
        host.stateChanged.wait(wait, [&] { return ended.load() || Computer.Paused(); });
        if (ended.load()) return commandsRan;
        if (!Computer.Paused()) continue;
        wait.unlock();
        if (!commandsRan) {
            commandsRan = true;
            for (const std::string& command : options.ConsoleCommands) {
                succeeded = RunConsoleCommand(command, true, false);
                if (!succeeded) break;
            }
        }
        if (succeeded && options.Continue)
            Computer.Resume();
        else
            Computer.Stop();
        wait.lock();
    }
}

// Start and the run loop, until the limit the options ask for. A restart
// the machine asks for (pc.Restart) starts it again for the frames left.
bool RunComputer(const tOptions& options, tHeadlessHost& host, const tHeadlessUI& ui, bool& commandsRan) {
    tComputerRunLimit limit;
    if (options.Run == tRunMode::Seconds)
        limit.Seconds = options.Seconds;
    else
        limit.Frames = options.Run == tRunMode::Frames ? options.Frames : options.MaxFrames;
    const int32_t messagesBefore = host.messagesShown;
    const int32_t errorBoxesBefore = ui.errorBoxes;
    int64_t framesBefore = 0;
    Computer.SetFrameHook([&](int64_t frame) {
        frame += framesBefore;
        FeedKeys(options.Keys, frame);
        if (frame == options.PauseAt) Computer.Pause();
    });
    tComputerRunResult total;
    bool succeeded = true;
    commandsRan = false;
    do {
        host.restartRequested = false;
        std::atomic<bool> ended = false;
        tComputerRunResult result;
        std::thread loop([&] {
            result = Computer.RunLimited(limit);
            ended = true;
            host.ComputerStateChanged();
        });
        commandsRan = SuperviseRun(options, host, ended, succeeded) || commandsRan;
        loop.join();
        if (!result.Started) {
            total.Started = false;
            break;
        }
        total.Started = true;
        total.Frames += result.Frames;
        total.Cycles += result.Cycles;
        total.RunSeconds += result.RunSeconds;
        total.SpeedPercent = result.SpeedPercent;
        total.Faulted = total.Faulted || result.Faulted;
        framesBefore += result.Frames;
        if (limit.Frames > 0) limit.Frames -= result.Frames;
        // A machine that restarts before its first frame would never end.
        if (result.Frames == 0) break;
    } while (host.restartRequested && succeeded && limit.Frames > 0);
    Computer.SetFrameHook({});

    if (!total.Started) {
        std::fflush(stdout);
        if (host.messagesShown == messagesBefore)
            std::fputs("velmoran-headless: the machine did not start (no CPU, or a CPU of frequency 0)\n",
                       stderr);
        return false;
    }
    std::printf("Run: %" PRId64 " frames, %" PRId64 " cycles, %.1f ms, speed %" PRId32 "%%\n", total.Frames,
                total.Cycles, total.RunSeconds * 1000.0, total.SpeedPercent);
    std::fflush(stdout);
    if (options.Run == tRunMode::UntilStop && total.Frames >= options.MaxFrames) {
        std::fprintf(stderr, "velmoran-headless: the machine did not stop within %" PRId64 " frames\n",
                     options.MaxFrames);
        return false;
    }
    // A CPU fault (its text is on the console), a script error (its box
    // has been shown) or an ErrorMsg box ended the run.
    return succeeded && !total.Faulted && host.messagesShown == messagesBefore &&
           ui.errorBoxes == errorBoxesBefore;
}

// The last presented frame, as the screen showed it, to Path as a PNG;
// false, with a message, when no frame was presented or the file cannot be
// written.
bool SaveScreenshot(const std::string& path) {
    const tNoxGDI32Bitmap* frame = Computer.LastFrame();
    if (frame == nullptr || Computer.LastWidth() <= 0 || Computer.LastHeight() <= 0) {
        std::fprintf(stderr, "velmoran-headless: no frame was presented; %s is not written\n", path.c_str());
        return false;
    }
    std::string error;
#if VELMORAN_HEADLESS_PNG
    if (WritePngScreenshot(path, *frame, Computer.LastWidth(), Computer.LastHeight(), error)) return true;
#endif
    std::fprintf(stderr, "velmoran-headless: %s is not written: %s\n", path.c_str(), error.c_str());
    return false;
}

int RunMachine(const tOptions& options) {
    tHeadlessHost host;
    tHeadlessUI ui;
    SetEmuHost(&host);
    tNoxScriptHostUI* const previousUI = SetNoxScriptHostUI(&ui);
    if (options.SyncHz > 0)
        EmuSettings.SyncPointsPerFrame = static_cast<uint16_t>((options.SyncHz + 49) / 50);
    if (options.Speed >= 0) EmuSettings.Overclocking = options.Speed;
    EmuSettings.RecompileBlocks = options.RecompileBlocks;
    bool succeeded = ChooseMachine(options) && LoadDrives(options);
    bool commandsRan = false;
    if (succeeded) {
        if (options.Run == tRunMode::None) {
            succeeded = BuildMachine();
        } else {
            succeeded = RunComputer(options, host, ui, commandsRan);
            // Console commands see the machine as the run left it.
            SetMachineRunning(true);
        }
    }
    for (const std::string& command : options.ConsoleCommands) {
        if (!succeeded || commandsRan) break;
        succeeded = RunConsoleCommand(command, true, false);
    }
    std::fflush(stdout);
    // Written also after a failure: the picture may show what went wrong.
    if (!options.Screenshot.empty() && !SaveScreenshot(options.Screenshot)) succeeded = false;
    SetMachineRunning(false);
    FreeModules();
    SetNoxScriptHostUI(previousUI);
    SetEmuHost(nullptr);
    return succeeded && ui.errorBoxes == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    IgnoreFileSizeSignal();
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
