// The script thread and the engine lock: how a run off the main thread ends,
// how its end reaches the main thread, and that script code never runs on
// two threads at once.
#include "script/core/NoxScriptThread.h"

#include "script/core/NoxScriptLock.h"
#include "support/NoxScriptTestCommands.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

using namespace velmoran;
using namespace velmoran::testing;
using namespace std::chrono_literals;

namespace {

// The main thread's queue: calls wait until the test pumps them.
class tQueueDispatcher : public tNoxScriptDispatcher {
public:
    void Post(std::function<void()> call) override {
        const std::lock_guard guard(mutex_);
        queue_.push_back(std::move(call));
        posted_.notify_all();
    }
    // Runs queued calls on this thread until Done answers true (true) or
    // the time is up (false).
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            std::deque<std::function<void()>> calls;
            {
                std::unique_lock lock(mutex_);
                posted_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + 5ms),
                                   [&] { return !queue_.empty(); });
                calls.swap(queue_);
            }
            for (auto& call : calls) call();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
        }
    }
    size_t Pending() {
        const std::lock_guard guard(mutex_);
        return queue_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> queue_;
};

// One script run on a thread, with its done callback recorded.
struct tThreadRun {
    tQueueDispatcher dispatcher;
    tDialectState state;
    tTestScript script;
    tNoxScriptThread thread{&dispatcher};
    int doneCalls = 0;
    std::thread::id doneOn;

    explicit tThreadRun(const std::string& text) {
        EXPECT_TRUE(script.CompileText(state, text));
        thread.DoneCallback = [this](tNoxScriptThread& ended) {
            EXPECT_EQ(&ended, &thread);
            EXPECT_EQ(ended.Script, nullptr);
            EXPECT_EQ(ended.State, nullptr);
            ++doneCalls;
            doneOn = std::this_thread::get_id();
        };
    }
    void Start(const std::string& fileName = "scripts/demo.bas") { thread.Start(script, state, fileName); }
    // Pumps until the report has run, then a little longer so that a second
    // report would show.
    void PumpToEnd() {
        ASSERT_TRUE(dispatcher.PumpUntil([this] { return doneCalls > 0; }));
        thread.WaitFor();
        dispatcher.PumpUntil([] { return false; }, 20ms);
    }
};

struct tEndCase {
    const char* Text;
    bool Succeeded;
    int32_t Line;
    int32_t Column;
    int32_t Length;
    const char* Message;
    const char* File;
};

TEST(NoxScriptThread, ReportsHowTheRunEnded) {
    const tEndCase cases[] = {
        {"print 1", true, -1, 0, 0, "", ""},
        // a run-time error on line 3: its line, the table's message, the script's file
        {"print 1\nprint 2\n  fail 18", false, 2, 3, 4, "Division by zero", "scripts/demo.bas"},
        // inside an included library: the innermost error's place and file
        {"print 1\nfailinside 19", false, 6, 3, 1, "Invalid argument", "LIB/INNER"},
        {"print 1\nstop\nprint 2", true, -1, 0, 0, "", ""},
        {"abort", false, -1, 0, 0, "Break by user", ""},
        {"crash", false, -1, 0, 0, "disk on fire", "scripts/demo.bas"},
        {"quiet", false, -1, 0, 0, "velmoran::testing::tQuietError", "scripts/demo.bas"},
        {"weird", false, -1, 0, 0, "Unknown exception", "scripts/demo.bas"},
        // memory running out is a script error at the statement, not the end of the host
        {"print 1\nstarve", false, 1, 1, 6, "Incorrect value", "scripts/demo.bas"},
    };
    const std::thread::id mainThread = std::this_thread::get_id();
    for (const tEndCase& c : cases) {
        SCOPED_TRACE(c.Text);
        tThreadRun run(c.Text);
        run.Start();
        EXPECT_EQ(run.doneCalls, 0); // only the main thread's pump reports
        run.PumpToEnd();
        EXPECT_EQ(run.doneCalls, 1);
        EXPECT_EQ(run.doneOn, mainThread);
        EXPECT_EQ(run.thread.Succeeded, c.Succeeded);
        EXPECT_EQ(run.thread.ErrorLine, c.Line);
        EXPECT_EQ(run.thread.ErrorColumn, c.Column);
        EXPECT_EQ(run.thread.ErrorLength, c.Length);
        EXPECT_EQ(run.thread.ErrorMessage, c.Message);
        EXPECT_EQ(run.thread.ErrorFile, c.File);
        EXPECT_EQ(run.thread.FatalException != nullptr, std::string(c.Text) == "weird");
    }
}

TEST(NoxScriptThread, AnErrorThatNamesItsModuleKeepsIt) {
    tThreadRun run("print 1\nfail 20");
    run.state.ModuleName = "LIB/OWN";
    ASSERT_TRUE(run.script.CompileText(run.state, "print 1\nfail 20"));
    run.Start();
    run.PumpToEnd();
    EXPECT_EQ(run.thread.ErrorFile, "LIB/OWN");
    EXPECT_EQ(run.thread.ErrorLine, 1);
}

TEST(NoxScriptThread, TheRunHoldsTheEngineLockAndWaitsForIt) {
    tThreadRun run("held");
    {
        const tNoxScriptEngineGuard mainHoldsIt;
        run.Start();
        // However long it is given, the run cannot end while the lock is held
        // here; its report would come through this pump.
        EXPECT_FALSE(run.dispatcher.PumpUntil([&] { return run.doneCalls > 0; }, 30ms));
        EXPECT_EQ(run.state.Printed->Text, "");
    }
    run.PumpToEnd();
    EXPECT_EQ(run.state.Printed->Text, "held\n");
    EXPECT_FALSE(NoxScriptEngineLock().IsHeldByThisThread());
}

TEST(NoxScriptThread, TheHookRunsItemsOnTheMainThreadUnderTheLock) {
    tThreadRun run("main\nprint after");
    const tNoxScriptMainThreadHook before = run.state.MainThreadHook;
    run.Start();
    run.PumpToEnd();
    ASSERT_TRUE(run.thread.Succeeded) << run.thread.ErrorMessage;
    const auto& probe = dynamic_cast<const tMainProbeCommand&>(*run.script.Child(0)).Probe;
    EXPECT_EQ(probe.RanOn, std::this_thread::get_id());
    EXPECT_TRUE(probe.SawLock);
    EXPECT_EQ(run.state.Printed->Text, "back\nafter\n");
    // The state's own hook is back once the run has been reported.
    EXPECT_EQ(run.state.MainThreadHook.routine, before.routine);
    EXPECT_EQ(run.state.MainThreadHook.object, before.object);
}

TEST(NoxScriptThread, AnErrorOnTheMainThreadEndsTheScriptRun) {
    tThreadRun run("mainfail\nprint after");
    run.Start();
    run.PumpToEnd();
    EXPECT_FALSE(run.thread.Succeeded);
    EXPECT_EQ(run.thread.ErrorMessage, "Invalid argument");
    EXPECT_EQ(run.state.Printed->Text, "");
}

TEST(NoxScriptThread, TheDoneCallbackMayFreeTheThread) {
    tQueueDispatcher dispatcher;
    tDialectState state;
    tTestScript script;
    ASSERT_TRUE(script.CompileText(state, "print 1"));
    int doneCalls = 0;
    auto* thread = new tNoxScriptThread(&dispatcher);
    thread->DoneCallback = [&doneCalls](tNoxScriptThread& ended) {
        ++doneCalls;
        delete &ended;
    };
    thread->Start(script, state, "");
    ASSERT_TRUE(dispatcher.PumpUntil([&] { return doneCalls > 0; }));
    EXPECT_EQ(doneCalls, 1);
    EXPECT_EQ(state.Printed->Text, "1\n");
}

TEST(NoxScriptThread, AReportQueuedForAFreedThreadDoesNothing) {
    tQueueDispatcher dispatcher;
    tDialectState state;
    tTestScript script;
    ASSERT_TRUE(script.CompileText(state, "print 1"));
    int doneCalls = 0;
    {
        tNoxScriptThread thread(&dispatcher);
        thread.DoneCallback = [&doneCalls](tNoxScriptThread&) { ++doneCalls; };
        thread.Start(script, state, "");
    } // waits for the body; its report is still queued
    EXPECT_EQ(dispatcher.Pending(), 1u);
    dispatcher.PumpUntil([] { return false; }, 20ms);
    EXPECT_EQ(doneCalls, 0);
    EXPECT_EQ(state.MainThreadHook.routine, &tNoxScriptMainThreadHook::DirectCall);
}

TEST(NoxScriptThread, StartNeedsADispatcherAndHappensOnce) {
    tDialectState state;
    tTestScript script;
    tNoxScriptThread orphan(nullptr);
    EXPECT_THROW(orphan.Start(script, state, ""), std::logic_error);

    tThreadRun run("print 1");
    run.Start();
    run.PumpToEnd();
    EXPECT_THROW(run.thread.Start(run.script, run.state, ""), std::logic_error);
}

int NiceOfThisThread() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); }

class tNiceCommand : public tNoxScriptCommand {
public:
    NOX_SCRIPT_ITEM_CLASS(tNiceCommand)
    int* Nice = nullptr;
    tNoxScriptItem* Evaluate(tNoxScriptState&) override {
        *Nice = NiceOfThisThread();
        return nullptr;
    }
};

TEST(NoxScriptThread, RunsBelowTheCreatorsPriority) {
    const int mainNice = NiceOfThisThread();
    if (mainNice >= 19) GTEST_SKIP() << "already at the lowest priority";
    int threadNice = mainNice;
    tThreadRun run("");
    auto nice = std::make_unique<tNiceCommand>();
    nice->Nice = &threadNice;
    run.script.AddCommand(std::move(nice));
    run.Start();
    run.PumpToEnd();
    EXPECT_GT(threadNice, mainNice);
}

// ---- the lock itself ----------------------------------------------------------------------

TEST(NoxScriptEngineLock, IsRecursiveAndCanBeGivenUpForAWait) {
    tNoxScriptEngineLock lock;
    auto otherThreadGetsIt = [&lock] {
        bool got = false;
        std::thread([&] {
            got = lock.try_lock();
            if (got) lock.unlock();
        }).join();
        return got;
    };
    lock.lock();
    lock.lock();
    EXPECT_TRUE(lock.IsHeldByThisThread());
    EXPECT_FALSE(otherThreadGetsIt());
    {
        const tNoxScriptEngineRelease release(lock);
        EXPECT_FALSE(lock.IsHeldByThisThread());
        EXPECT_TRUE(otherThreadGetsIt());
    }
    // Back at both levels: one unlock keeps it.
    lock.unlock();
    EXPECT_TRUE(lock.IsHeldByThisThread());
    EXPECT_FALSE(otherThreadGetsIt());
    lock.unlock();
    EXPECT_FALSE(lock.IsHeldByThisThread());
    EXPECT_TRUE(otherThreadGetsIt());
    EXPECT_THROW(lock.unlock(), std::logic_error);
    {
        const tNoxScriptEngineRelease nothingHeld(lock);
        EXPECT_FALSE(lock.IsHeldByThisThread());
    }
    EXPECT_FALSE(lock.IsHeldByThisThread());
}

// The run loop yields between frames only while a thread is blocked on the
// lock: a waiter must be seen for as long as it waits, and not after.
TEST(NoxScriptEngineLock, TellsWhetherAThreadIsBlockedTakingIt) {
    tNoxScriptEngineLock lock;
    EXPECT_FALSE(lock.HasWaiters());
    lock.lock();
    lock.lock(); // the holder's own re-entry never counts
    EXPECT_FALSE(lock.HasWaiters());
    std::atomic<bool> got = false;
    std::thread waiter([&] {
        lock.lock();
        got = true;
        lock.unlock();
    });
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!lock.HasWaiters() && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    EXPECT_TRUE(lock.HasWaiters());
    EXPECT_FALSE(got.load());
    lock.unlock();
    lock.unlock();
    waiter.join();
    EXPECT_TRUE(got.load());
    EXPECT_FALSE(lock.HasWaiters());
}

} // namespace
