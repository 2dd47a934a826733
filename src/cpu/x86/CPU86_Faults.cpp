#include "cpu/x86/CPU86_Faults.h"

#include "cpu/x86/CPU86_Abort.h"
#include "cpu/x86/CPU86_State.h"

#include <vector>

namespace velmoran::x86 {

namespace {

struct tFault {
    int32_t vector;
    int32_t errorCode;
};

// Forced events may go this far past the capacity; beyond it they are dropped.
constexpr uint32_t kForcedRoom = 10;

struct tFaultQueue {
    // A stack: the pending event is its top. Its storage is reserved once,
    // so queuing from translated code never allocates.
    std::vector<tFault> stack;
    uint32_t capacity = kFaultCapacity;
    int32_t enabled = 1;
    bool shutdown = false;
};

tFaultQueue queue;

void ShowTop() {
    if (queue.enabled > 0 && !queue.stack.empty()) {
        cells->PendingVector = queue.stack.back().vector;
        cells->PendingError = queue.stack.back().errorCode;
    } else {
        cells->PendingVector = -1;
        cells->PendingError = kNoErrorCode;
    }
}

// An ordinary fault: queued and the instruction aborted. A full queue shuts
// the processor down, but the instruction is still aborted and the fault is
// still made pending (beyond the capacity), so translated code leaves its
// run at once instead of completing the instruction on a failed access.
bool Raise(int32_t vector, int32_t errorCode, void (*end)() = &AbortInstruction) {
    if (queue.enabled <= 0) return false;
    if (!CPU86_QueueFault(vector, errorCode, false)) {
        queue.shutdown = true;
        CPU86_QueueFault(vector, cpu->Mode == cmReal ? kNoErrorCode : errorCode, true);
    }
    end();
    return true;
}

int32_t PageFaultError(bool write, bool protection, bool user) {
    return (protection ? 1 : 0) | (write ? 2 : 0) | (user ? 4 : 0);
}

bool RaisePF(bool write, bool protection, bool user, uint32_t linear) {
    if (queue.enabled <= 0) return false;
    cpu->CR2 = linear;
    return Raise(14, PageFaultError(write, protection, user));
}

} // namespace

void CPU86_InitFaultQueue(uint32_t capacity) {
    queue.stack.clear();
    queue.stack.reserve(capacity + kForcedRoom);
    queue.capacity = capacity;
    queue.enabled = 1;
    queue.shutdown = false;
    ShowTop();
}

void CPU86_ReleaseFaultQueue() {
    queue.stack.clear();
    queue.stack.shrink_to_fit();
    queue.enabled = 0;
    queue.shutdown = false;
}

bool CPU86_QueueFault(int32_t vector, int32_t errorCode, bool force) {
    // Without its reserved storage the queue would allocate, or is gone.
    if (queue.stack.capacity() == 0) return false;
    if (cpu->Mode == cmReal && !force) errorCode = kNoErrorCode;
    if (!force && (queue.enabled <= 0 || queue.stack.size() >= queue.capacity)) return false;
    if (queue.stack.size() >= queue.capacity + kForcedRoom) return false;
    queue.stack.push_back({vector, errorCode});
    ShowTop();
    return true;
}

void CPU86_PopFault() {
    if (queue.enabled <= 0 || queue.stack.empty()) return;
    queue.stack.pop_back();
    ShowTop();
}

void CPU86_FaultsOff(bool keep) {
    if (keep) return;
    --queue.enabled;
    ShowTop();
}

void CPU86_FaultsOn(bool keep) {
    if (keep) return;
    ++queue.enabled;
    ShowTop();
}

uint32_t CPU86_FaultCount() { return static_cast<uint32_t>(queue.stack.size()); }
bool CPU86_FaultsReported() { return queue.enabled > 0; }

bool CPU86_TakeShutdown() {
    const bool shutdown = queue.shutdown;
    queue.shutdown = false;
    return shutdown;
}

bool CPU86_RaiseDE() noexcept { return Raise(0, kNoErrorCode); }

bool CPU86_RaiseDB(bool abortInstruction) noexcept {
    return Raise(1, kNoErrorCode, abortInstruction ? &AbortInstruction : &AbortBlock);
}

bool CPU86_RaiseBR() noexcept { return Raise(5, kNoErrorCode); }
bool CPU86_RaiseUD() noexcept { return Raise(6, kNoErrorCode); }
bool CPU86_RaiseNM() noexcept { return Raise(7, kNoErrorCode); }
bool CPU86_RaiseTS(uint16_t selector) noexcept { return Raise(10, selector); }
bool CPU86_RaiseNP(uint16_t selector) noexcept { return Raise(11, selector); }
bool CPU86_RaiseSS(uint16_t selector) noexcept { return Raise(12, selector); }
bool CPU86_RaiseGP(uint16_t selector) noexcept { return Raise(13, selector); }

bool CPU86_RaisePFReadNP(bool user, uint32_t linear) noexcept { return RaisePF(false, false, user, linear); }
bool CPU86_RaisePFWriteNP(bool user, uint32_t linear) noexcept { return RaisePF(true, false, user, linear); }
bool CPU86_RaisePFReadProt(bool user, uint32_t linear) noexcept { return RaisePF(false, true, user, linear); }
bool CPU86_RaisePFWriteProt(bool user, uint32_t linear) noexcept { return RaisePF(true, true, user, linear); }

bool CPU86_RaiseAC() noexcept { return Raise(17, 0); }

bool CPU86_QueueBreak(bool abortInstruction) noexcept {
    if (!CPU86_QueueFault(kBreakEvent, kNoErrorCode, true)) return false;
    if (abortInstruction) AbortInstruction();
    return true;
}

bool CPU86_RequestRetranslate() noexcept {
    if (!CPU86_QueueFault(kRetranslateEvent, kNoErrorCode, true)) return false;
    AbortBlock();
    return true;
}

} // namespace velmoran::x86
