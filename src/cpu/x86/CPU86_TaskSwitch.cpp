#include "cpu/x86/CPU86_TaskSwitch.h"

#include "cpu/x86/CPU86_Faults.h"

namespace velmoran::x86 {

// Until the switch is built a task transfer fails as a bad TSS would.
bool CPU86_TaskSwitch(tCPU86SegReg& /*oldTR*/, const tCPU86SegReg& newTSS,
                      tCPU86TaskReason /*reason*/) noexcept {
    CPU86_RaiseTS(newTSS.Selector & 0xFFFC);
    return true;
}

} // namespace velmoran::x86
