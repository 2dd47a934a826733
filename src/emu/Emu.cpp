#include "emu/Emu.h"

#include "emu/EmuBus.h"
#include "emu/EmuDrive.h"
#include "emu/EmuScript.h"
#include "gfx/NoxFrameCopy.h"
#include "machine/CPU_Common.h"
#include "machine/EmuHost.h"
#include "machine/EmuMemory.h"
#include "script/core/NoxCompile.h"
#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptModules.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <new>

namespace velmoran {

namespace {

void noCacheSize(uint8_t) {}
void noCacheFree() {}

// Rounds to the nearest integer, ties to even, as every figure of the loops
// is rounded.
int64_t roundEven(double value) { return std::llrint(value); }

// Numerator / Denominator (both above or at 0, Denominator above 0) rounded
// as roundEven rounds, in integers.
int64_t divideRoundEven(int64_t numerator, int64_t denominator) {
    int64_t quotient = 0;
    int64_t rest = 0;
    // Every slice divides, and a 32-bit division is several times quicker
    // than a 64-bit one; a frame's fiftieths fit it below 4.29 GHz.
    if (static_cast<uint64_t>(numerator | denominator) <= std::numeric_limits<uint32_t>::max()) {
        quotient = static_cast<uint32_t>(numerator) / static_cast<uint32_t>(denominator);
        rest = static_cast<uint32_t>(numerator) % static_cast<uint32_t>(denominator);
    } else {
        quotient = numerator / denominator;
        rest = numerator % denominator;
    }
    const int64_t twice = 2 * rest;
    if (twice > denominator || (twice == denominator && (quotient & 1) != 0)) ++quotient;
    return quotient;
}

int32_t clampToInt32(double value) {
    if (!(value < static_cast<double>(std::numeric_limits<int32_t>::max())))
        return std::numeric_limits<int32_t>::max();
    if (!(value > static_cast<double>(std::numeric_limits<int32_t>::min())))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(roundEven(value));
}

uint32_t clampFrequency(double value) {
    if (!(value > 0)) return 0;
    if (!(value < 4294967295.0)) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(roundEven(value));
}

// The speed figure: 100 / (1 + the seconds the measured frames fell behind
// real time), with at least one tick passed.
int32_t speedFigure(int64_t elapsedTicks, int64_t counterFrequency, int64_t framesMeasured) {
    const double expected =
        static_cast<double>(counterFrequency) * static_cast<double>(framesMeasured) / 50.0;
    return clampToInt32(100.0 * expected / static_cast<double>(std::max<int64_t>(elapsedTicks, 1)));
}

bool runnersBuildMachine(bool check) {
    return RunCommand("exit", false, check) && RunConsoleCommand("exit", false, check);
}

tNoxCompiler programArena;

void installRunnerHooks() {
    SetEmuRunningQuery([] { return Computer.Running(); });
    if (EmuCodeArena() == nullptr) SetEmuCodeArena(&programArena);
}

// Ends the paused idle wait early when something arrives for the loop.
constexpr auto kPausedIdle = std::chrono::milliseconds(1);

} // namespace

void (*CodeCache_SetSizePreset)(uint8_t preset) = noCacheSize;
void (*CodeCache_Free)() = noCacheFree;

tComputer Computer;

tComputer::tComputer() { installRunnerHooks(); }

tComputer::~tComputer() = default;

// ---- building ----------------------------------------------------------------------------------------

void tComputer::SetPerfCounter(tPerformanceCounter* counter) {
    counter_ = counter ? counter : &steadyCounter_;
}

void tComputer::SetMachineBuilder(tMachineBuilder builder) { machineBuilder_ = std::move(builder); }

void tComputer::setCyclesPerTick(double cyclesPerTick) {
    cyclesPerTick_.store(cyclesPerTick);
    // The bus charges soft-interrupt hooks by it, timing them with this
    // computer's counter (EmuStartup wires its HostTicks to PerfCounterNow).
    SystemBus.CyclesPerTick = cyclesPerTick;
}

bool tComputer::buildMachine(bool check) {
    installRunnerHooks();
    return machineBuilder_ ? machineBuilder_(check) : runnersBuildMachine(check);
}

std::unique_lock<tNoxScriptEngineLock> tComputer::LockMachine() {
    lockWaiters_.fetch_add(1);
    std::unique_lock<tNoxScriptEngineLock> lock(MachineLock());
    lockWaiters_.fetch_sub(1);
    return lock;
}

bool tComputer::Prepare() {
    auto lock = LockMachine();
    return prepareLocked();
}

bool tComputer::prepareLocked() {
    keyState_.fill(0);
    stepCount_.store(0);
    faulted_.store(false);
    // The scripts' bitmaps go with the registry below; a repaint must not
    // reach the last one.
    lastFrame_ = nullptr;
    lastWidth_ = 0;
    lastHeight_ = 0;
    lastAspect_ = 1.0;
    running_.store(true);
    stopRequested_.store(false);
    paused_.store(false);
    resumed_.store(false);
    saveRequested_.store(false);
    loadRequested_.store(false);
    needCheck_.store(true);
    CurrentCPU = nullptr;
    cpu_ = nullptr;

    EmuDrives.ResetRunState();
    SystemBus.Reset();
    EmuHost().ConsoleBuildDeviceTree();
    PhisMemory.Clear();
    FreeModules();
    if (tNoxCompiler* arena = EmuCodeArena()) arena->Reset();
    CodeCache_SetSizePreset(EmuSettings.CacheSize);

    if (!buildMachine(false)) return false;

    int32_t syncHz = static_cast<int32_t>(EmuSettings.SyncPointsPerFrame) * 50;
    SystemBus.InitDevices(syncHz);
    syncFrequency_.store(syncHz);

    tCPUContext* cpu = CurrentCPU;
    if (cpu == nullptr || cpu->Frequency == 0) return false;
    nominalFrequency_ = cpu->Frequency;
    const int32_t percent = std::max(EmuSettings.Overclocking, 0); // below 0 counts as Auto
    cpu->Frequency = percent != 0 ? clampFrequency(cpu->Frequency * static_cast<double>(percent) * 0.01)
                                  : clampFrequency(cpu->Frequency * 0.5);
    if (cpu->Frequency == 0) return false;

    tickRatio_ = static_cast<double>(nominalFrequency_) / cpu->Frequency;
    cyclesAtMeasure_ = 0;
    ticksAccumulator_ = 0;
    secondsAccumulator_ = 0;
    speedPercent_.store(0);

    cpuClearFault(*cpu);
    cpu->IRQCheck = kCpuTrue;
    cpu->RecompileBlocks = EmuSettings.RecompileBlocks ? 0xFF : 0;
    cpu_ = cpu;
    stateChanged();
    EmuHost().ConsoleBuildDeviceTree();
    return true;
}

bool tComputer::CheckScripts() {
    if (running_.load()) return false;
    auto lock = LockMachine();
    running_.store(true);
    paused_.store(false);
    resumed_.store(false);
    lastFrame_ = nullptr;
    CurrentCPU = nullptr;
    cpu_ = nullptr;
    SystemBus.Reset();
    PhisMemory.Clear();
    FreeModules();
    // The check raises its script error to the editor; the machine counts as
    // stopped again either way.
    struct tStopped {
        std::atomic<bool>& running;
        ~tStopped() { running.store(false); }
    } stopped{running_};
    return buildMachine(true);
}

// ---- running ------------------------------------------------------------------------------------------

void tComputer::Run(bool pauseAtStart) {
    if (running_.load()) return;
    if (EmuSettings.Overclocking <= 0) {
        RunAuto(pauseAtStart);
        return;
    }
    runLoop(&tComputer::runPaced<tFixedPacing>, pauseAtStart);
}

void tComputer::RunAuto(bool pauseAtStart) {
    if (running_.load()) return;
    if (EmuSettings.Overclocking > 0) {
        Run(pauseAtStart);
        return;
    }
    runLoop(&tComputer::runPaced<tAutoPacing>, pauseAtStart);
}

void tComputer::runLoop(void (tComputer::*loop)(bool), bool pauseAtStart) {
    loopThread_.store(std::this_thread::get_id());
    try {
        if (Prepare()) (this->*loop)(pauseAtStart);
    } catch (...) {
        // An error ends the loop before it notes the time: the speed
        // figure of a limited run needs it.
        runEndTicks_ = counter_->Now();
        showRunError();
    }
    endRun();
}

void tComputer::showRunError() {
    stopRequested_.store(true);
    try {
        throw;
    } catch (const ENoxScriptError& error) {
        ShowScriptError(error, false);
    } catch (const ENoxScriptAbort&) {
    } catch (const std::bad_alloc&) {
        ShowScriptError(*OutOfMemoryError(std::string()), false);
    } catch (const std::exception& error) {
        EmuHost().ShowMessage(error.what());
    } catch (...) {
    }
}

void tComputer::endRun() {
    {
        auto lock = LockMachine();
        try {
            SystemBus.DoneDevices();
        } catch (...) {
            showRunError();
        }
        if (lastFrame_ == frameCopy_.get()) lastFrame_ = nullptr;
        frameCopy_.reset();
        cpu_ = nullptr;
    }
    paused_.store(false);
    running_.store(false);
    loopThread_.store(std::thread::id());
    notifySteps();
    stateChanged();
    CodeCache_Free();
}

void tComputer::stateChanged() { EmuHost().ComputerStateChanged(); }

void tComputer::beginPausedStart(bool pauseAtStart) {
    if (pauseAtStart) {
        if (!EmuHost().PauseButtonDown()) EmuHost().ClickPause();
        EmuHost().ConsoleShowDisasm();
    }
    auto lock = LockMachine();
    firstFrame_ = true;
}

enum class tComputer::tTurn : uint8_t { Execute, Stepped, Idle, Stop };

// How a turn of runSlice ended: the slice ran to its end, the loop is paused
// (the lock is given up), the run is to stop, or the core raised a fault.
enum class tComputer::tSliceEnd : uint8_t { Done, Idle, Stop, Fault };

// What both loops count while they run.
struct tComputer::tLoop {
    tCPUContext& cpu;
    tPerformanceCounter& counter;
    int64_t frequency = 0; // counter ticks per second
    int64_t ticksPerFrame = 0;
    int32_t slices = 0; // per frame
    int32_t slicesLeft = 0;
    int32_t frameCount = 0; // frames of the running measurement
    int64_t now = 0;
    int64_t frameDeadline = 0;
    int64_t speedStart = 0;
    int64_t budget = 0;    // cycles left of the running slice
    bool waited = false;   // the last frame waited for real time
    int64_t lastYield = 0; // when the loop last offered the processor
};

// Fixed speed: each frame runs Frequency / 50 cycles spread over its slices;
// with synchronisation on, the frame then waits for its 1/50 s. The frame's
// cycles are counted in fiftieths, so that its share stays whole and every
// budget is integer work.
struct tComputer::tFixedPacing {
    static constexpr int kPumpsPerFrame = 2;
    int64_t fiftiethsPerFrame = 0;
    int64_t remainder = 0; // fiftieths of the frame not yet given to a slice
    bool syncCopy = false;

    void start(tComputer& computer, tLoop& loop) {
        fiftiethsPerFrame = loop.cpu.Frequency;
        remainder = fiftiethsPerFrame;
        give(loop, loop.slices);
        syncCopy = computer.syncEnabled_.load();
    }
    // Hands the next slice its share of what is left over Slices slices.
    void give(tLoop& loop, int32_t slices) {
        loop.budget = divideRoundEven(remainder, int64_t{50} * slices);
        remainder -= loop.budget * 50;
    }
    // A spent budget always ends the slice.
    bool sliceOver(tLoop&) { return true; }
    void nextSlice(tLoop& loop) {
        // The slice's overrun (a budget of 0 or below) comes off the rest of
        // the frame, never off the next one.
        remainder = std::max<int64_t>(remainder + loop.budget * 50, 0);
        if (loop.slicesLeft == 0) {
            remainder = fiftiethsPerFrame;
            give(loop, loop.slices);
        } else {
            give(loop, loop.slicesLeft);
        }
    }
    void afterSlice(tComputer& computer, tLoop& loop) {
        if (computer.syncEnabled_.load() == syncCopy) return;
        syncCopy = computer.syncEnabled_.load();
        loop.now = loop.counter.Now();
        loop.frameDeadline = loop.now + loop.ticksPerFrame;
        loop.speedStart = loop.now - loop.frameCount * loop.ticksPerFrame;
    }
    void pace(tLoop& loop) {
        loop.now = loop.counter.Now();
        loop.waited = syncCopy && loop.now < loop.frameDeadline;
        if (loop.waited)
            loop.now = loop.counter.WaitUntil(loop.frameDeadline - roundEven(loop.ticksPerFrame * 0.001));
        loop.frameDeadline = loop.now + loop.ticksPerFrame;
    }
    void measured(tComputer&, tLoop&, int64_t) {}
};

// Automatic speed: each slice (a sync point) gets a share of real time and
// runs chunks of cycles while more seem to fit in it; the share follows how
// late the frames end, and every 50 frames the CPU's frequency becomes what
// it reached.
//
// No chunk is longer than two points' worth of cycles at the CPU's present
// frequency. A halted CPU passes the rest of its chunk at once, so the cycles
// per tick it seems to reach are boundless; without the ceiling, the chunk
// that follows an interrupt would be billions of cycles of real work, and
// the window would freeze for seconds. A point may still run as many chunks
// as fit its time, so the speed climbs to what the host runs as before.
struct tComputer::tAutoPacing {
    static constexpr int kPumpsPerFrame = 1;
    int64_t runCycles = 0; // cycles given to the running slice so far
    double ratio = 0.9;    // the share of a point's real time the CPU may use
    double ticksPerPointFull = 0;
    int64_t ticksPerPoint = 0;
    int64_t pointStart = 0;
    int64_t pointDeadline = 0;
    int64_t measureStart = 0;
    int64_t pointsPerSecond = 0;

    void start(tComputer&, tLoop& loop) {
        pointsPerSecond = int64_t{loop.slices} * 50;
        loop.budget = runCycles = std::max<int64_t>(loop.cpu.Frequency / pointsPerSecond, 1);
        ticksPerPointFull = static_cast<double>(loop.frequency) / static_cast<double>(pointsPerSecond);
        ticksPerPoint = roundEven(ticksPerPointFull * ratio);
        pointStart = measureStart = loop.now;
        pointDeadline = loop.now + ticksPerPoint;
    }
    // The chunk is done: another runs while the point's share of real time
    // suggests more than a few cycles still fit.
    bool sliceOver(tLoop& loop) {
        runCycles -= loop.budget;
        loop.now = loop.counter.Now();
        if (loop.now >= pointDeadline) return true;
        const double elapsed = static_cast<double>(std::max<int64_t>(loop.now - pointStart, 1));
        const double fits = runCycles / elapsed * static_cast<double>(pointDeadline - loop.now) * 0.75;
        loop.budget = fits < static_cast<double>(chunkCeiling(loop)) ? roundEven(fits) : chunkCeiling(loop);
        if (loop.budget <= 20) return true;
        runCycles += loop.budget;
        return false;
    }
    int64_t chunkCeiling(const tLoop& loop) const {
        return std::max<int64_t>(int64_t{loop.cpu.Frequency} * 2 / pointsPerSecond, 1);
    }
    void nextSlice(tLoop& loop) {
        loop.budget = std::clamp<int64_t>(roundEven(runCycles * 0.25), 1, chunkCeiling(loop));
        runCycles = loop.budget;
        pointStart = loop.now;
        pointDeadline += ticksPerPoint;
    }
    void afterSlice(tComputer&, tLoop&) {}
    void pace(tLoop& loop) {
        loop.now = loop.counter.Now();
        const int64_t late = loop.now - loop.frameDeadline;
        const double slowdown = static_cast<double>(loop.ticksPerFrame) /
                                std::max(static_cast<double>(loop.ticksPerFrame) + late * 0.5, 1.0);
        if (late >= 0) {
            ratio = std::max(ratio * slowdown - 0.01, 0.5);
            ticksPerPoint = roundEven(ticksPerPointFull * ratio);
        } else {
            ratio = std::min(ratio * slowdown + 0.001, 0.99);
            ticksPerPoint =
                roundEven(ticksPerPointFull * ratio) + (loop.frameDeadline - loop.now) / loop.slices;
        }
        pointStart = loop.now;
        pointDeadline = loop.now + ticksPerPoint;
        loop.frameDeadline = loop.now + loop.ticksPerFrame;
    }
    void measured(tComputer& computer, tLoop& loop, int64_t cycles) {
        const int64_t elapsed = std::max<int64_t>(loop.now - measureStart, 1);
        loop.cpu.Frequency = std::max<uint32_t>(
            clampFrequency(static_cast<double>(loop.frequency) / static_cast<double>(elapsed) * cycles), 1);
        computer.tickRatio_ = static_cast<double>(computer.nominalFrequency_) / loop.cpu.Frequency;
        measureStart = loop.now;
        computer.setCyclesPerTick(loop.cpu.Frequency / static_cast<double>(loop.frequency));
    }
};

tComputer::tTurn tComputer::handleRequests(std::unique_lock<tNoxScriptEngineLock>& lock, tLoop& loop) {
    if (saveRequested_.load()) {
        ReleaseAllKeys();
        saveRequested_.store(false);
        loadRequested_.store(false);
        lock.unlock();
        EmuHost().ShowMessage("Error while saving!");
        lock.lock();
    } else if (loadRequested_.load()) {
        saveRequested_.store(false);
        loadRequested_.store(false);
        lock.unlock();
        EmuHost().ShowMessage("Error while loading!");
        lock.lock();
    }
    if (paused_.load()) {
        if (stopRequested_.load()) return tTurn::Stop;
        if (stepCount_.load() > 0) {
            runStep();
            return tTurn::Stepped;
        }
        lock.unlock();
        EmuHost().PumpMessages();
        std::unique_lock<std::mutex> wait(stepMutex_);
        stepChanged_.wait_for(wait, kPausedIdle, [this] {
            return stepCount_.load() > 0 || !paused_.load() || stopRequested_.load() ||
                   saveRequested_.load() || loadRequested_.load();
        });
        return tTurn::Idle;
    }
    if (resumed_.exchange(false)) {
        cpu_->RecompileBlocks = EmuSettings.RecompileBlocks ? 0xFF : 0;
        const int64_t now = counter_->Now();
        loop.frameDeadline = now;
        // The frames of this measurement counted before the pause are taken
        // as on time, so the pause does not show in the speed figure.
        loop.speedStart = now - loop.frameCount * loop.ticksPerFrame;
    }
    // Cleared before the flags are read: a request arriving meanwhile sets
    // it again after this store.
    needCheck_.store(false);
    if (saveRequested_.load() || loadRequested_.load() || paused_.load() || resumed_.load())
        needCheck_.store(true);
    return tTurn::Execute;
}

void tComputer::runStep() {
    tCPUContext& cpu = *cpu_;
    cpu.StopSlice();
    cpu.Execute(1);
    const int64_t stopAddress = stepStopAddress_.load();
    if (stopAddress < 0 || cpu.GetPC() == stopAddress) {
        stepCount_.fetch_sub(1);
        notifySteps();
    }
}

void tComputer::acquireForSlice(std::unique_lock<tNoxScriptEngineLock>& lock) {
    // A console command waiting for the machine goes first, so that a loop
    // re-locking at once cannot starve it.
    while (lockWaiters_.load() > 0) std::this_thread::yield();
    lock.lock();
}

bool tComputer::limitReached(int64_t now) const {
    return (frameLimit_ > 0 && framesRun_ >= frameLimit_) || (stopAtTicks_ != 0 && now >= stopAtTicks_);
}

void tComputer::measure(int64_t now, int64_t& speedStart, int64_t counterFrequency) {
    tCPUContext& cpu = *cpu_;
    const double d = static_cast<double>(cpu.TotalCycles - cyclesAtMeasure_);
    ticksAccumulator_ += roundEven(d / cpu.Frequency * static_cast<double>(nominalFrequency_));
    secondsAccumulator_ += d / cpu.Frequency;
    speedPercent_.store(speedFigure(now - speedStart, counterFrequency, 50));
    cyclesAtMeasure_ = cpu.TotalCycles;
    speedStart = now;
}

template <class tPacing>
void tComputer::runPaced(bool pauseAtStart) {
    std::unique_lock<tNoxScriptEngineLock> lock(MachineLock(), std::defer_lock);
    acquireForSlice(lock);
    tLoop loop{*cpu_, *counter_};
    loop.slices = static_cast<int32_t>(SystemBus.SetSyncFrequency(syncFrequency_.load()));
    loop.slicesLeft = loop.slices;
    loop.frequency = loop.counter.Frequency();
    loop.ticksPerFrame = loop.frequency / 50;
    loop.now = loop.counter.Now();
    loop.frameDeadline = loop.now + loop.ticksPerFrame;
    loop.speedStart = loop.now;
    tPacing pacing;
    pacing.start(*this, loop);
    cyclesAtMeasure_ = loop.cpu.TotalCycles;
    setCyclesPerTick(loop.cpu.Frequency / static_cast<double>(loop.frequency));
    startLimits(loop.now, loop.frequency);
    lock.unlock();

    beginPausedStart(pauseAtStart);

    while (!stopRequested_.load()) {
        const tSliceEnd end = runSlice(pacing, loop, lock);
        if (end == tSliceEnd::Fault) {
            stopOnFault(lock);
            break;
        }
        if (end != tSliceEnd::Done) continue;
        pacing.afterSlice(*this, loop);
        if (loop.slicesLeft == 0) endFrame(pacing, loop, lock);
    }
    runEndTicks_ = loop.counter.Now();
}

template <class tPacing>
tComputer::tSliceEnd tComputer::runSlice(tPacing& pacing, tLoop& loop,
                                         std::unique_lock<tNoxScriptEngineLock>& lock) {
    tCPUContext& cpu = loop.cpu;
    const auto execute = [&cpu, &loop] {
        cpu.Execute(
            static_cast<int32_t>(std::clamp<int64_t>(loop.budget, 0, std::numeric_limits<int32_t>::max())));
    };
    while (!stopRequested_.load()) {
        if (!lock.owns_lock()) {
            acquireForSlice(lock);
            // Another thread had the machine and may have changed a line.
            cpu.IRQCheck = kCpuTrue;
        }
        if (needCheck_.load()) {
            const tTurn turn = handleRequests(lock, loop);
            if (turn == tTurn::Stop) return tSliceEnd::Stop;
            if (turn == tTurn::Idle) return tSliceEnd::Idle;
            if (turn == tTurn::Execute) execute();
        } else {
            execute();
        }
        loop.budget -= cpu.SliceCycles;
        cpu.SliceCycles = 0;
        if (cpuHasFault(cpu)) return tSliceEnd::Fault;
        if (loop.budget > 0 || !pacing.sliceOver(loop)) continue;

        --loop.slicesLeft;
        pacing.nextSlice(loop);
        SystemBus.TickFreqEvents();
        // Only a handler the bus ran can have changed what the lines answer.
        if (SystemBus.TakeHandlerRuns()) cpu.IRQCheck = kCpuTrue;
        // The lock stays for the frame's next slice unless a console command
        // waits for it.
        if (lockWaiters_.load() > 0) lock.unlock();
        return tSliceEnd::Done;
    }
    return tSliceEnd::Stop;
}

template <class tPacing>
void tComputer::endFrame(tPacing& pacing, tLoop& loop, std::unique_lock<tNoxScriptEngineLock>& lock) {
    if (lock.owns_lock()) lock.unlock();
    loop.slicesLeft = loop.slices;
    ++loop.frameCount;
    ++framesRun_;
    if (frameHook_) frameHook_(framesRun_);
    if (loop.frameCount % 4 == 0) EmuHost().ConsoleFlushOutput();
    for (int pump = 0; pump < tPacing::kPumpsPerFrame; ++pump) EmuHost().PumpMessages();
    pacing.pace(loop);

    if (loop.frameCount == 50) {
        acquireForSlice(lock);
        const int64_t cycles = loop.cpu.TotalCycles - cyclesAtMeasure_;
        measure(loop.now, loop.speedStart, loop.frequency);
        pacing.measured(*this, loop, cycles);
        lock.unlock();
        loop.frameCount = 0;
    }
    if (limitReached(loop.now)) stopRequested_.store(true);
    // Without a wait the lock is free only for moments; a thread waiting for
    // it gets a chance at least once a millisecond. Not every frame: frames
    // without synchronisation take microseconds, and a yield per frame cost
    // a tenth of the run; and only while a thread waits, since a yield is a
    // system call a run without one need not make a thousand times a second.
    if (!loop.waited && loop.now - loop.lastYield >= loop.frequency / 1000 && MachineLock().HasWaiters()) {
        std::this_thread::yield();
        loop.lastYield = loop.now;
    }
}

void tComputer::stopOnFault(std::unique_lock<tNoxScriptEngineLock>& lock) {
    const std::string text = cpu_->FaultText;
    cpuClearFault(*cpu_);
    faulted_.store(true);
    stopRequested_.store(true);
    // The console may be busy for a while; the machine is not needed for it.
    lock.unlock();
    ConsoleWriteLine(text);
}

void tComputer::startLimits(int64_t now, int64_t counterFrequency) {
    framesRun_ = 0;
    startCycles_ = cpu_->TotalCycles;
    runStartTicks_ = now;
    runEndTicks_ = now;
    stopAtTicks_ =
        secondsLimit_ > 0 ? now + std::max<int64_t>(roundEven(secondsLimit_ * counterFrequency), 1) : 0;
}

tComputerRunResult tComputer::RunLimited(const tComputerRunLimit& limit) {
    tComputerRunResult result;
    if (running_.load() || (limit.Frames <= 0 && !(limit.Seconds > 0))) return result;
    const bool sync = syncEnabled_.load();
    syncEnabled_.store(limit.Frames <= 0);
    frameLimit_ = std::max<int64_t>(limit.Frames, 0);
    secondsLimit_ = limit.Frames > 0 ? 0 : limit.Seconds;
    framesRun_ = 0;
    runStartTicks_ = runEndTicks_ = 0;
    startCycles_ = -1;

    Run(false);

    syncEnabled_.store(sync);
    frameLimit_ = 0;
    secondsLimit_ = 0;
    stopAtTicks_ = 0;
    if (startCycles_ < 0 || CurrentCPU == nullptr) return result;
    result.Started = true;
    result.Cycles = CurrentCPU->TotalCycles - startCycles_;
    result.Frames = framesRun_;
    // From the cycles rather than the frames: a run shorter than a frame
    // (a machine that stops itself early) has a speed too.
    const double frequency = CurrentCPU->Frequency;
    result.RunSeconds = frequency > 0 ? static_cast<double>(result.Cycles) / frequency : 0;
    result.SpeedPercent =
        clampToInt32(100.0 * result.RunSeconds * static_cast<double>(counter_->Frequency()) /
                     static_cast<double>(std::max<int64_t>(runEndTicks_ - runStartTicks_, 1)));
    result.EmuSeconds = EmuTime();
    result.Faulted = faulted_.load();
    return result;
}

// ---- control --------------------------------------------------------------------------------------------

void tComputer::notifySteps() {
    { std::lock_guard<std::mutex> guard(stepMutex_); }
    stepChanged_.notify_all();
}

void tComputer::Stop() {
    stopRequested_.store(true);
    needCheck_.store(true);
    {
        auto lock = LockMachine();
        EmuDrives.ResetRunState();
    }
    notifySteps();
}

void tComputer::Pause() {
    if (!running_.load()) return;
    {
        // Whole under the lock: a console thread that sees Paused and asks
        // for steps must not have them cleared by the pause's own SetStep.
        auto lock = LockMachine();
        bool wasPaused = false;
        if (!paused_.compare_exchange_strong(wasPaused, true)) return;
        ReleaseAllKeys();
        resumed_.store(false);
        SetStep(0, false, false);
        needCheck_.store(true);
    }
    EmuHost().ConsoleFlushOutput();
    stateChanged();
}

void tComputer::Resume() {
    if (!running_.load()) return;
    {
        auto lock = LockMachine();
        if (!paused_.load()) return;
        if (CurrentCPU && CurrentCPU->InvalidateCode) CurrentCPU->InvalidateCode(-1);
        SetStep(0, false, false);
        paused_.store(false);
        resumed_.store(true);
        needCheck_.store(true);
    }
    notifySteps();
    stateChanged();
}

void tComputer::SetStep(uint32_t count, bool stepOver, bool stepOverOver) {
    auto lock = LockMachine();
    stepCount_.store(0);
    tCPUContext* cpu = CurrentCPU;
    if (cpu == nullptr) {
        notifySteps();
        return;
    }
    if (cpu->InvalidateCode) cpu->InvalidateCode(-1);
    int64_t stopAddress = -1;
    if ((stepOver || stepOverOver) && cpu->Disassemble && cpu->GetPC && cpu->StopSlice) {
        std::string text, bytes, explain, flagsText, operand, cycles;
        uint8_t flags = 0;
        const int32_t length = cpu->Disassemble(static_cast<uint32_t>(cpu->GetPC()), text, bytes, explain,
                                                flagsText, operand, cycles, flags);
        if ((stepOverOver || (flags & kDisasmCallLike)) && !(flags & kDisasmNoReturn)) {
            // The stop address wraps with the CPU's addresses, or a call at
            // the top of memory would never count as stepped over.
            stopAddress =
                (int64_t{cpu->StopSlice()} + length) & (cpu->AddressMask ? cpu->AddressMask : 0xFFFFFFFFu);
        }
    }
    stepStopAddress_.store(stopAddress);
    stepCount_.store(count);
    cpu->RecompileBlocks = count == 0 && EmuSettings.RecompileBlocks ? 0xFF : 0;
    notifySteps();
}

bool tComputer::WaitForSteps() {
    if (std::this_thread::get_id() == loopThread_.load()) return false;
    const tNoxScriptEngineRelease release;
    std::unique_lock<std::mutex> wait(stepMutex_);
    stepChanged_.wait(wait, [this] {
        return stepCount_.load() == 0 || !running_.load() || !paused_.load() || stopRequested_.load();
    });
    return stepCount_.load() == 0 && running_.load() && paused_.load();
}

void tComputer::RequestSaveState() {
    if (!running_.load()) return;
    saveRequested_.store(true);
    needCheck_.store(true);
    notifySteps();
}

void tComputer::RequestLoadState() {
    if (!running_.load()) return;
    loadRequested_.store(true);
    needCheck_.store(true);
    notifySteps();
}

// ---- emulated time --------------------------------------------------------------------------------------

int64_t tComputer::GetEmuTicks() const {
    const tCPUContext* cpu = CurrentCPU;
    if (cpu == nullptr || cpu->Frequency == 0 || cpu->GetCycles == nullptr) return 0;
    return roundEven(static_cast<double>(cpu->GetCycles() - cyclesAtMeasure_) * tickRatio_) +
           ticksAccumulator_;
}

double tComputer::EmuTime() const {
    const tCPUContext* cpu = CurrentCPU;
    if (cpu == nullptr || cpu->Frequency == 0 || cpu->GetCycles == nullptr) return 0.0;
    return static_cast<double>(cpu->GetCycles() - cyclesAtMeasure_) / cpu->Frequency + secondsAccumulator_;
}

// ---- input ----------------------------------------------------------------------------------------------

void tComputer::KeyEvent(uint16_t virtualKey, bool pressed) {
    tEmuHost& host = EmuHost();
    if ((pressed && !host.MainWindowActive()) || !running_.load() || paused_.load()) return;
    uint8_t code = 0;
    if (!host.MapHostKey(virtualKey, code)) return;
    auto lock = LockMachine();
    // Host auto-repeat sends presses of a key that is down already.
    if (pressed == (keyState_[code] != 0)) return;
    keyState_[code] = pressed ? 0xFF : 0;
    SystemBus.KeyEvent(code, pressed);
}

void tComputer::ReleaseAllKeys() {
    auto lock = LockMachine();
    for (int code = 0; code < 256; ++code) {
        if (keyState_[code] == 0) continue;
        keyState_[code] = 0;
        SystemBus.KeyEvent(static_cast<uint8_t>(code), false);
    }
}

void tComputer::MouseEvent(uint8_t buttons, int32_t dx, int32_t dy) {
    if (!EmuHost().MainWindowActive()) buttons = 0;
    if (!running_.load() || paused_.load()) return;
    auto lock = LockMachine();
    tNoxPoint2D p0, p1;
    ScreenToEmu(0, 0, p0);
    ScreenToEmu(dx, dy, p1);
    SystemBus.MouseEvent(buttons, static_cast<float>(dx), static_cast<float>(dy),
                         static_cast<float>(p1.X - p0.X), static_cast<float>(p1.Y - p0.Y));
}

bool tComputer::HasMouseHandler() const { return SystemBus.HasMouseHandler(); }

// ---- screen ---------------------------------------------------------------------------------------------

void tComputer::ScreenToEmu(double x, double y, tNoxPoint2D& point) const {
    viewMatrix_.InverseTransformPoint(tNoxPoint2D{x, y}, point);
}

void tComputer::PresentFrame(tNoxGDI32Bitmap* bitmap, int32_t width, int32_t height, double aspect) {
    auto lock = LockMachine();
    if (bitmap == nullptr || bitmap->Empty()) return;
    width = std::min(width, bitmap->Width());
    height = std::min(height, bitmap->Height());
    if (width <= 0 || height <= 0) return;

    tEmuScreenCanvas* canvas = EmuHost().ScreenCanvas();
    const bool halftone = EmuSettings.HalftoneScreen;
    tNoxGDI32Bitmap* frame = bitmap;
    if ((canvas != nullptr && canvas->Kind() == sckOpenGL) || halftone) {
        // A repaint of the copy itself finds it prepared already.
        if (bitmap != frameCopy_.get() && (bitmap->Width() != PowerOfTwoAtLeast(width) ||
                                           bitmap->Height() != PowerOfTwoAtLeast(height) || halftone)) {
            if (!frameCopy_) frameCopy_ = std::make_unique<tNoxGDI32Bitmap>();
            if (!CopyToPowerOfTwo(*bitmap, width, height,
                                  halftone ? tFrameColours::Grey : tFrameColours::Keep, *frameCopy_))
                return;
            frame = frameCopy_.get();
        }
    }

    lastFrame_ = frame;
    lastWidth_ = width;
    lastHeight_ = height;
    if (aspect >= 0) lastAspect_ = aspect;
    EmuHost().LayoutEmuScreen();

    if (canvas == nullptr) return;
    const bool keepState = !firstFrame_;
    firstFrame_ = false;
    if (!canvas->BeginDraw(keepState)) return;
    canvas->DrawBitmapRect(*frame, tScreenRect{0, 0, width - 1, height - 1},
                           tScreenRect{0, canvas->Height() - 1, canvas->Width() - 1, 0}, &viewMatrix_);
    canvas->EndDraw();
}

void tComputer::Repaint() {
    try {
        auto lock = LockMachine();
        if (lastFrame_ != nullptr && lastFrame_->Width() >= lastWidth_ && lastFrame_->Height() >= lastHeight_)
            PresentFrame(lastFrame_, lastWidth_, lastHeight_, lastAspect_);
    } catch (...) {
    }
}

// ---- free routines ----------------------------------------------------------------------------------------

void BreakToConsole(bool showCode) {
    tEmuHost& host = EmuHost();
    if (!host.ConsoleVisible())
        host.ConsoleToggle();
    else if (!Computer.Paused())
        host.ClickPause();
    if (showCode) host.ConsoleShowDisasm();
}

void BreakToConsoleHere(bool showCode) {
    {
        auto lock = Computer.LockMachine();
        if (CurrentCPU != nullptr && CurrentCPU->StopSlice) CurrentCPU->StopSlice();
    }
    tEmuHost& host = EmuHost();
    if (!host.ConsoleVisible()) host.ConsoleToggle();
    if (!Computer.Paused()) host.ClickPause();
    if (showCode) host.ConsoleShowDisasm();
}

void ConsoleWriteLine(std::string_view text) { ConsoleWriteText(text); }

} // namespace velmoran
