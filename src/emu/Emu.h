// The emulated computer as the program sees it: it builds a machine from its
// scripts, runs it in frames of 1/50 s paced against a real-time clock,
// pauses, steps and stops it (also when the CPU raises a fault, whose text
// goes to the console), turns host keys and mouse moves into bus events,
// presents finished frames on the screen surface, and offers the emulated
// clock to chips. One global instance, Computer.
//
// Threads: the run loop runs on the thread that calls Run (the program's
// main thread) and pumps the host's messages between frames. A console
// command runs on a script thread of its own; it reads memory, disassembles
// and steps while holding MachineLock() (the script engine's lock), which
// the loop holds across a frame's slices and releases between frames, and
// between slices while a console command waits for it. Every control
// field the two threads share is an atomic.
#pragma once

#include "gfx/NoxBitmap.h"
#include "gfx/NoxMath.h"
#include "machine/EmuClock.h"
#include "machine/EmuPerfCounter.h"
#include "machine/EmuScreen.h"
#include "script/core/NoxScriptLock.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace velmoran {

struct tCPUContext;

// The x86 translation cache's two calls from the computer: sizing it from
// the CacheSize setting when a run is prepared, and releasing it when the
// run ends. The x86 core installs its own; until then they do nothing.
extern void (*CodeCache_SetSizePreset)(uint8_t preset);
extern void (*CodeCache_Free)();

// What a headless run is asked for and what it answers.
struct tComputerRunLimit {
    // Above 0: synchronisation off, the run stops after that many frames.
    int64_t Frames = 0;
    // Above 0 (and no Frames): synchronisation on, the run stops once that
    // much real time has passed.
    double Seconds = 0;
};

struct tComputerRunResult {
    bool Started = false;     // the machine was built and its CPU ran
    int64_t Cycles = 0;       // CPU cycles run
    int64_t Frames = 0;       // frames completed
    int32_t SpeedPercent = 0; // emulated time over real time for the whole run
    double RunSeconds = 0;    // the emulated time the run covered: its cycles at the CPU's frequency
    double EmuSeconds = 0;
    bool Faulted = false; // the CPU raised a fault, which ended the run
};

class tComputer final : public tEmuClock {
public:
    tComputer();
    ~tComputer() override;
    tComputer(const tComputer&) = delete;
    tComputer& operator=(const tComputer&) = delete;

    // ---- building and running ----

    // Builds the machine for a run. False (no message of its own) when a
    // runner failed, no CPU was imported, or its frequency is or becomes 0.
    bool Prepare();
    // The script editor's check: builds the machine without running it; a
    // script error reaches the caller. False, doing nothing, while a run is
    // active (the check would tear the machine down under the loop).
    bool CheckScripts();
    // The fixed-speed loop; hands over to RunAuto when the speed is Auto.
    // Returns when the run has ended.
    void Run(bool pauseAtStart);
    // The automatic-speed loop; hands over to Run when the speed is fixed.
    void RunAuto(bool pauseAtStart);
    // Runs until the limit (headless); answers the cycles run and the speed.
    tComputerRunResult RunLimited(const tComputerRunLimit& limit);

    // These only set fields the loop reads at its next check; any thread.
    void Stop();
    void Pause();
    void Resume();
    // Asks for Count single steps while paused. With StepOver a call-like
    // instruction, with StepOverOver any instruction but a jump or return,
    // counts as one step ending behind it.
    void SetStep(uint32_t count, bool stepOver, bool stepOverOver);
    // Waits until the steps asked for have run, giving up MachineLock
    // meanwhile (a console command holds it); false when the run stopped or
    // resumed first, or when called on the loop's own thread (which would
    // wait for itself).
    bool WaitForSteps();
    void RequestSaveState();
    void RequestLoadState();
    // The machine-state save is not offered.
    bool CanSaveState() const { return false; }
    bool HasSavedState() const { return false; }

    // ---- state the user interface and the scripts read ----

    bool Running() const { return running_.load(); }
    bool Paused() const { return paused_.load(); }
    // The last run ended because the CPU raised a fault (its text went to
    // the console).
    bool EndedOnFault() const { return faulted_.load(); }
    uint32_t StepCount() const { return stepCount_.load(); }
    // Emulation speed in percent of real time, updated every 50 frames.
    int32_t SpeedPercent() const { return speedPercent_.load(); }
    bool SyncEnabled() const { return syncEnabled_.load(); }
    void SetSyncEnabled(bool enabled) { syncEnabled_.store(enabled); }
    int32_t SyncFrequency() const { return syncFrequency_.load(); }
    // CPU cycles per counter tick; the bus charges soft-interrupt hooks by it.
    double CyclesPerTick() const { return cyclesPerTick_.load(); }
    // The counter the loops pace against, read now: the bus times
    // soft-interrupt hooks with it, in the units of CyclesPerTick.
    int64_t PerfCounterNow() { return counter_->Now(); }

    // The lock around everything the loop and a console command share: the
    // bus, memory, the CPU record, stepping and disassembly. It is the script
    // engine's lock, since every handler the loop reaches is script code and
    // a console command holds that lock while it runs; the loop holds it
    // across a frame's slices and gives it up between frames, or between
    // slices while LockMachine waits. Recursive.
    tNoxScriptEngineLock& MachineLock() { return NoxScriptEngineLock(); }
    // Takes MachineLock ahead of the loop's next slice, so that a loop
    // re-locking at once cannot starve the caller.
    std::unique_lock<tNoxScriptEngineLock> LockMachine();

    // ---- emulated time (tEmuClock) ----

    int64_t GetEmuTicks() const override;
    int64_t GetNominalFrequency() const override { return nominalFrequency_; }
    // Emulated seconds ("pc.EmuTime"); 0 without a CPU.
    virtual double EmuTime() const;

    // ---- input ----

    void KeyEvent(uint16_t virtualKey, bool pressed);
    void MouseEvent(uint8_t buttons, int32_t dx, int32_t dy);
    bool HasMouseHandler() const;
    void ReleaseAllKeys();
    bool KeyDown(uint8_t code) const { return keyState_[code] != 0; }

    // ---- screen ----

    // Maps a point of the screen control into emulated-screen pixels.
    void ScreenToEmu(double x, double y, tNoxPoint2D& point) const;
    // Presents a finished frame; a negative Aspect keeps the last one.
    void PresentFrame(tNoxGDI32Bitmap* bitmap, int32_t width, int32_t height, double aspect);
    // Presents the last frame again; never throws.
    void Repaint();
    const tNoxGDI32Bitmap* LastFrame() const { return lastFrame_; }
    int32_t LastWidth() const { return lastWidth_; }
    int32_t LastHeight() const { return lastHeight_; }
    double LastAspect() const { return lastAspect_; }
    tNoxMatrix2D& ViewMatrix() { return viewMatrix_; }

    // ---- seams for tests and the headless driver ----

    // The clock the loops pace against (not owned); null restores the
    // monotonic clock.
    void SetPerfCounter(tPerformanceCounter* counter);
    // What Prepare and CheckScripts run to build the machine (Check tells
    // which); empty restores the runners ("exit" as a command, then as a
    // console command). Lets a test build a machine from native parts.
    using tMachineBuilder = std::function<bool(bool check)>;
    void SetMachineBuilder(tMachineBuilder builder);
    // Runs on the loop's thread after each frame of a run (counted from 1),
    // without the machine lock: the headless driver feeds keys and pauses
    // there. Empty: nothing runs.
    using tFrameHook = std::function<void(int64_t frame)>;
    void SetFrameHook(tFrameHook hook) { frameHook_ = std::move(hook); }

private:
    enum class tTurn : uint8_t;
    enum class tSliceEnd : uint8_t;
    struct tLoop;
    // The two pacing policies of the one loop skeleton.
    struct tFixedPacing;
    struct tAutoPacing;

    bool buildMachine(bool check);
    void setCyclesPerTick(double cyclesPerTick);
    bool prepareLocked();
    // Prepares, runs the loop of one pacing and ends the run, whatever happens.
    void runLoop(void (tComputer::*loop)(bool), bool pauseAtStart);
    template <class tPacing>
    void runPaced(bool pauseAtStart);
    // Runs until the current slice is done (its cycles run, frequency events
    // ticked; the lock kept unless a console command waits) or a turn ends
    // it otherwise.
    template <class tPacing>
    tSliceEnd runSlice(tPacing& pacing, tLoop& loop, std::unique_lock<tNoxScriptEngineLock>& lock);
    // Pumps messages, paces the frame and measures every 50 frames.
    template <class tPacing>
    void endFrame(tPacing& pacing, tLoop& loop, std::unique_lock<tNoxScriptEngineLock>& lock);
    // Ends the run on the CPU's fault and shows its text; called with the lock held.
    void stopOnFault(std::unique_lock<tNoxScriptEngineLock>& lock);
    void endRun();
    void stateChanged();
    void beginPausedStart(bool pauseAtStart);
    // The part of a turn before the slice runs: requests, pausing and
    // stepping. Called with the machine lock held; Idle comes back with it
    // released.
    tTurn handleRequests(std::unique_lock<tNoxScriptEngineLock>& lock, tLoop& loop);
    void runStep();
    void acquireForSlice(std::unique_lock<tNoxScriptEngineLock>& lock);
    // Updates the emulated-time accumulators and the speed figure after 50 frames.
    void measure(int64_t now, int64_t& speedStart, int64_t counterFrequency);
    void startLimits(int64_t now, int64_t counterFrequency);
    bool limitReached(int64_t now) const;
    void notifySteps();
    void showRunError();

    std::atomic<int32_t> speedPercent_{0};
    std::atomic<bool> running_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> resumed_{false};
    std::atomic<uint32_t> stepCount_{0};
    std::atomic<int64_t> stepStopAddress_{-1};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> faulted_{false};
    std::atomic<bool> saveRequested_{false};
    std::atomic<bool> loadRequested_{false};
    std::atomic<bool> needCheck_{false};
    std::atomic<bool> syncEnabled_{true};
    std::atomic<double> cyclesPerTick_{0};
    std::atomic<int32_t> syncFrequency_{0};

    // Written by the loop under the machine lock; chips read them from
    // inside slices.
    int64_t cyclesAtMeasure_ = 0;
    int64_t ticksAccumulator_ = 0;
    double secondsAccumulator_ = 0;
    int64_t nominalFrequency_ = 0;
    double tickRatio_ = 0;

    std::array<uint8_t, 256> keyState_{};
    std::unique_ptr<tNoxGDI32Bitmap> frameCopy_;
    tNoxGDI32Bitmap* lastFrame_ = nullptr; // not owned: the scripts' bitmap or frameCopy_
    int32_t lastWidth_ = 0;
    int32_t lastHeight_ = 0;
    double lastAspect_ = 1.0;
    bool firstFrame_ = true;
    tNoxMatrix2D viewMatrix_;

    std::atomic<int32_t> lockWaiters_{0};
    std::mutex stepMutex_;
    std::condition_variable stepChanged_;
    std::atomic<std::thread::id> loopThread_{};

    tCPUContext* cpu_ = nullptr; // the CPU of the running machine
    tSteadyPerformanceCounter steadyCounter_;
    tPerformanceCounter* counter_ = &steadyCounter_;
    tMachineBuilder machineBuilder_;
    tFrameHook frameHook_;

    // A headless run's limits (0: none) and what it measured.
    int64_t frameLimit_ = 0;
    double secondsLimit_ = 0;
    int64_t stopAtTicks_ = 0;
    int64_t framesRun_ = 0;
    int64_t runStartTicks_ = 0;
    int64_t runEndTicks_ = 0;
    int64_t startCycles_ = -1; // the CPU's cycles when the loop started; -1: it did not
};

extern tComputer Computer;

// Shows the debug console (or pauses when it is shown already); with ShowCode
// the disassembly is refreshed.
void BreakToConsole(bool showCode);
// The same, first ending the CPU's running slice at the current instruction.
void BreakToConsoleHere(bool showCode);
// Writes one console line, waiting while the console is busy (CPU messages).
void ConsoleWriteLine(std::string_view text);

} // namespace velmoran
