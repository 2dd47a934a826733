/*
 * Builds recursion on a plain mutex, which is taken at a thread's first level and freed at its
 * last; the owner id tells a nested call from a new one.
 */
#include "script/core/NoxScriptLock.h"

#include <stdexcept>

namespace velmoran {

void tNoxScriptEngineLock::lock() {
    if (IsHeldByThisThread()) {
        ++depth_;
        return;
    }
    // Tried first so that a thread counts itself as a waiter only when it may have to block.
    if (!mutex_.try_lock()) {
        waiters_.fetch_add(1, std::memory_order_relaxed);
        mutex_.lock();
        waiters_.fetch_sub(1, std::memory_order_relaxed);
    }
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    depth_ = 1;
}

bool tNoxScriptEngineLock::try_lock() {
    if (IsHeldByThisThread()) {
        ++depth_;
        return true;
    }
    if (!mutex_.try_lock()) return false;
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    depth_ = 1;
    return true;
}

void tNoxScriptEngineLock::unlock() {
    if (!IsHeldByThisThread())
        throw std::logic_error("engine lock released by a thread that does not hold it");
    if (--depth_ > 0) return;
    // Cleared while the mutex is still held: done afterwards, it could wipe the id the next holder
    // had just stored.
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    mutex_.unlock();
}

int32_t tNoxScriptEngineLock::ReleaseAll() {
    if (!IsHeldByThisThread()) return 0;
    const int32_t depth = depth_;
    depth_ = 0;
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    mutex_.unlock();
    return depth;
}

void tNoxScriptEngineLock::Reacquire(int32_t depth) {
    if (depth <= 0) return;
    lock();
    // lock() has already added one level, so from unheld a depth of 3 gives 1 + 2 = 3.
    depth_ += depth - 1;
}

tNoxScriptEngineLock& NoxScriptEngineLock() {
    // Never destroyed: threads may still take it while statics are torn down.
    static auto* const lock = new tNoxScriptEngineLock();
    return *lock;
}

} // namespace velmoran
