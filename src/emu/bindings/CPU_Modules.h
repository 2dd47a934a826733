// The cores' rows of the emulator's module table ("CPU_Z80", "CPU_I8080",
// "CPU_M6502", "CPU_PDP11", "CPU_M68K", the x86 models "CPU_I8086" to "CPU_P586"): each
// core's factory and its script side. The table lives in
// the framework, which knows no core; a program registers these once after
// EmuStartup, before it compiles a machine script.
#pragma once

namespace velmoran {

// Adds the rows that are missing, so calling it again changes nothing.
void RegisterCPUModules();

} // namespace velmoran
