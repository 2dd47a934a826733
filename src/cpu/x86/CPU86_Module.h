// The core's start-up and shutdown hooks. The program may start the module
// more than once (every registration of the CPU modules does); only the first
// start-up and the last shutdown do their work.
#pragma once

#include <cstdint>

namespace velmoran::x86 {

void CPU86_ModuleStartup();
// The last one releases the fault queue's storage.
void CPU86_ModuleShutdown();
// Start-ups not yet matched by a shutdown.
uint32_t CPU86_ModuleStarts();

} // namespace velmoran::x86
