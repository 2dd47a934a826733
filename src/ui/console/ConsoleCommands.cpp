/*
 * Queues script runs and starts the next one when the runner reports the end of the last. A typed
 * command and a step exclude each other, while a refresh may wait behind either, so at most one of
 * each sort is pending. All state changes happen on one thread and need no lock, but the end
 * callback holds this object, which must outlive a run under way.
 */
#include "ui/console/ConsoleCommands.h"

#include "emu/EmuScript.h"
#include "machine/CPU_Common.h"
#include "ui/console/X86EventMasks.h"

#include <algorithm>

namespace velmoran {

namespace {
void RunOnScriptThread(const std::string& text, std::function<void()> done) {
    RunConsoleCommand(text, true, false, [done = std::move(done)](tNoxScriptThread*) { done(); });
}
} // namespace

tConsoleCommands::tConsoleCommands(tRunner runner, tCurrentCPU currentCPU)
    : runner_(runner ? std::move(runner) : tRunner(RunOnScriptThread)),
      currentCPU_(currentCPU ? std::move(currentCPU) : tCurrentCPU([] { return CurrentCPU; })) {}

bool tConsoleCommands::SubmitCommand(std::string_view text) {
    const std::string_view command = TrimCommandLine(text);
    if (command.empty() || commandActive_) return false;
    history_.Add(command);
    // Set before queueing, because a run that fails to start ends inside enqueue; set afterwards,
    // the flag would stay true for good.
    commandActive_ = true;
    enqueue({tKind::Command, std::string(command)});
    return true;
}

bool tConsoleCommands::Step() {
    if (commandActive_) return false;
    commandActive_ = true;
    enqueue({tKind::Step, std::string(kConsoleStepCommand)});
    return true;
}

void tConsoleCommands::ShowDisasm() {
    // One waiting refresh shows the same as two.
    if (std::any_of(pending_.begin(), pending_.end(),
                    [](const tRun& run) { return run.Kind == tKind::Dasm; }))
        return;
    enqueue({tKind::Dasm, std::string(kConsoleDasmCommand)});
}

// Writes to the saved copy, which restoreMasks then puts into the core in place of the old value.
bool tConsoleCommands::SetMaskAfterRun(bool trace, uint32_t mask) {
    if (switched_ == nullptr) return false;
    (trace ? savedTraceMask_ : savedBreakMask_) = mask;
    return true;
}

void tConsoleCommands::enqueue(tRun run) {
    pending_.push_back(std::move(run));
    if (!running_) startNext();
}

void tConsoleCommands::startNext() {
    if (running_ || pending_.empty()) return;
    const tRun run = std::move(pending_.front());
    pending_.pop_front();
    // Must precede the runner call: if that ends at once, finished clears the flag and may already
    // start the next run from within.
    running_ = true;
    if (run.Kind == tKind::Command)
        switchMasks(kX86AllEvents, 0);
    else if (run.Kind == tKind::Step)
        switchMasks(0, 0);
    // A run that cannot start reports its end at once, from inside the call.
    runner_(run.Text, [this, kind = run.Kind] { finished(kind); });
}

void tConsoleCommands::finished(tKind kind) {
    running_ = false;
    if (kind != tKind::Dasm) {
        restoreMasks();
        // Cleared before the callback, so that the callback may submit another command. That one
        // joins the back of the queue, and the startNext below then finds a run under way and does
        // nothing.
        commandActive_ = false;
    }
    const std::function<void()>& done = kind == tKind::Command ? CommandDone
                                        : kind == tKind::Step  ? StepDone
                                                               : DasmDone;
    if (done) done();
    startNext();
}

void tConsoleCommands::switchMasks(uint32_t traceMask, uint32_t breakMask) {
    // The core is looked up anew for each run and remembered, so the masks go back to the same
    // core even if the current CPU changes meanwhile.
    switched_ = X86EventMasksOf(currentCPU_());
    if (switched_ == nullptr) return;
    savedTraceMask_ = switched_->TraceMask();
    savedBreakMask_ = switched_->BreakMask();
    switched_->SetTraceMask(traceMask);
    switched_->SetBreakMask(breakMask);
}

void tConsoleCommands::restoreMasks() {
    if (switched_ == nullptr) return;
    switched_->SetTraceMask(savedTraceMask_);
    switched_->SetBreakMask(savedBreakMask_);
    switched_ = nullptr;
}

} // namespace velmoran
