// The engine lock. Compiled scripts share result items, parameter variables
// and call slots between runs, so two threads must never run script code at
// once: the UI thread runs machine scripts inside the run loop while console
// commands run on a script thread. Every thread holds this one lock while it
// compiles, runs or frees script code: compiling, the script thread and the
// module registry take it themselves; whoever calls a compiled script's
// evaluator directly (the run loop around each slice, synchronous runners)
// takes it around the call.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace velmoran {

// A recursive lock that can also be given up completely for a wait and
// taken back at the depth it had (the script thread does so while the main
// thread evaluates an item for it). Meets the standard Lockable requirements.
class tNoxScriptEngineLock {
public:
    tNoxScriptEngineLock() = default;
    tNoxScriptEngineLock(const tNoxScriptEngineLock&) = delete;
    tNoxScriptEngineLock& operator=(const tNoxScriptEngineLock&) = delete;

    void lock();
    bool try_lock();
    // Only by the holding thread; raises std::logic_error otherwise.
    void unlock();

    bool IsHeldByThisThread() const {
        return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }
    // Gives up every level this thread holds and answers how many that was
    // (0 when it held none).
    int32_t ReleaseAll();
    // Takes the lock back at Depth levels (nothing for 0).
    void Reacquire(int32_t depth);
    // Whether another thread is blocked taking the lock: a holder that
    // re-locks at once yields only then.
    bool HasWaiters() const { return waiters_.load(std::memory_order_relaxed) > 0; }

private:
    std::mutex mutex_;
    // Written only by the holder; read by any thread to ask "is it me?",
    // which no other thread can make true for the asker.
    std::atomic<std::thread::id> owner_{};
    int32_t depth_ = 0;
    std::atomic<int32_t> waiters_{0};
};

// The one lock of the engine.
tNoxScriptEngineLock& NoxScriptEngineLock();

// Holds the engine lock for a scope.
class tNoxScriptEngineGuard {
public:
    explicit tNoxScriptEngineGuard(tNoxScriptEngineLock& lock = NoxScriptEngineLock()) : lock_(lock) {
        lock_.lock();
    }
    ~tNoxScriptEngineGuard() { lock_.unlock(); }
    tNoxScriptEngineGuard(const tNoxScriptEngineGuard&) = delete;
    tNoxScriptEngineGuard& operator=(const tNoxScriptEngineGuard&) = delete;

private:
    tNoxScriptEngineLock& lock_;
};

// Gives the engine lock up completely for a scope in which this thread waits
// for another one that must run script code, and takes it back afterwards.
class tNoxScriptEngineRelease {
public:
    explicit tNoxScriptEngineRelease(tNoxScriptEngineLock& lock = NoxScriptEngineLock())
        : lock_(lock), depth_(lock.ReleaseAll()) {}
    ~tNoxScriptEngineRelease() { lock_.Reacquire(depth_); }
    tNoxScriptEngineRelease(const tNoxScriptEngineRelease&) = delete;
    tNoxScriptEngineRelease& operator=(const tNoxScriptEngineRelease&) = delete;

private:
    tNoxScriptEngineLock& lock_;
    int32_t depth_;
};

} // namespace velmoran
