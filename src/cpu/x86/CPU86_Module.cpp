#include "cpu/x86/CPU86_Module.h"

#include "cpu/x86/CPU86_Faults.h"

namespace velmoran::x86 {

namespace {
uint32_t starts = 0;
} // namespace

void CPU86_ModuleStartup() { ++starts; }

void CPU86_ModuleShutdown() {
    if (starts == 0) return;
    if (--starts == 0) CPU86_ReleaseFaultQueue();
}

uint32_t CPU86_ModuleStarts() { return starts; }

} // namespace velmoran::x86
