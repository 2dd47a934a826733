// The console's window on the x86 core's two event masks: the events that
// are written as "[TRACE] " lines and those that also stop the machine.
// The x86 core's record answers with its own masks; a test may install
// others. The console asks through X86EventMasksOf, so that other machines
// touch nothing.
#pragma once

#include <cstdint>

namespace velmoran {

struct tCPUContext;

// Every event bit the x86 core knows.
constexpr uint32_t kX86AllEvents = 0x1FFFF;

class tX86EventMasks {
public:
    virtual ~tX86EventMasks() = default;
    // True when Record is the x86 core's record.
    virtual bool IsCore(const tCPUContext* record) const = 0;
    // Each mask is read and written as one 32-bit value: the core reads
    // them while it runs.
    virtual uint32_t TraceMask() const = 0;
    virtual void SetTraceMask(uint32_t mask) = 0;
    virtual uint32_t BreakMask() const = 0;
    virtual void SetBreakMask(uint32_t mask) = 0;
};

// Installs masks that answer before the core's own (not owned; null
// removes them) and answers the previous ones.
tX86EventMasks* SetX86EventMasks(tX86EventMasks* masks);
// The masks of Record when it is the x86 record (or the installed masks
// claim it), else null.
tX86EventMasks* X86EventMasksOf(const tCPUContext* record);

} // namespace velmoran
