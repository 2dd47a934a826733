// The console's script runs: commands typed on the command line, the Start
// button's single step and the "dasm" refresh of the disassembly. Each runs
// as a console command on a script thread; they go one at a time, so a
// "dasm" asked for meanwhile starts when the run before it has ended. While
// a typed command or a step runs on an x86 machine the core's event masks
// are switched (everything traced, nothing breaking; or nothing at all for
// the step) and put back when it ends. Plain C++ on the UI thread: the
// runner reports each end there.
#pragma once

#include "ui/console/ConsoleHistory.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace velmoran {

struct tCPUContext;
class tX86EventMasks;

// The texts of the two built-in runs; the machine's scripts define both.
constexpr std::string_view kConsoleStepCommand = "s(1,false)";
constexpr std::string_view kConsoleDasmCommand = "dasm";

class tConsoleCommands {
public:
    // Starts Text as a console command and calls Done on the UI thread when
    // it has ended, or at once (after reporting) when it could not start.
    using tRunner = std::function<void(const std::string& text, std::function<void()> done)>;
    // The CPU record the masks are switched for; CurrentCPU by default.
    using tCurrentCPU = std::function<const tCPUContext*()>;

    // The runner by default is RunConsoleCommand, writing errors to the console.
    explicit tConsoleCommands(tRunner runner = {}, tCurrentCPU currentCPU = {});

    // Enter on the command line: a command that is not blank goes to the
    // history and runs. False, doing nothing, for a blank line or while a
    // typed command or step is under way.
    bool SubmitCommand(std::string_view text);
    // The Start button: one step. False while a typed command or step is
    // under way.
    bool Step();
    // Refreshes the disassembly now, or after the run under way.
    void ShowDisasm();

    // A typed command or step has been asked for and has not ended: the
    // command line is locked meanwhile.
    bool CommandActive() const { return commandActive_; }
    // Nothing runs and nothing waits.
    bool Idle() const { return !running_ && pending_.empty(); }
    const tConsoleHistory& History() const { return history_; }

    // An x86 mask the user sets while a run holds the masks switched
    // (Trace: the trace mask, else the break mask): it takes effect when
    // the run ends. False when no run holds them.
    bool SetMaskAfterRun(bool trace, uint32_t mask);
    bool MasksSwitched() const { return switched_ != nullptr; }

    // Called on the UI thread after each kind of run has ended (the masks
    // already restored).
    std::function<void()> CommandDone;
    std::function<void()> StepDone;
    std::function<void()> DasmDone;

private:
    enum class tKind : uint8_t { Command, Step, Dasm };
    struct tRun {
        tKind Kind;
        std::string Text;
    };

    void enqueue(tRun run);
    void startNext();
    void finished(tKind kind);
    void switchMasks(uint32_t traceMask, uint32_t breakMask);
    void restoreMasks();

    tRunner runner_;
    tCurrentCPU currentCPU_;
    tConsoleHistory history_;
    std::deque<tRun> pending_;
    bool running_ = false;
    bool commandActive_ = false;
    tX86EventMasks* switched_ = nullptr;
    uint32_t savedTraceMask_ = 0;
    uint32_t savedBreakMask_ = 0;
};

} // namespace velmoran
