#include "cpu/x86/CPU86_Console.h"

#include "cpu/x86/CPU86_FpuState.h"

namespace velmoran::x86 {

namespace {
tConsoleWriteLine writeLineService = nullptr;
tBreakToConsole breakService = nullptr;
} // namespace

void SetConsoleServices(tConsoleWriteLine writeLine, tBreakToConsole breakToConsole) {
    writeLineService = writeLine;
    breakService = breakToConsole;
}

// The console is code outside the core: the guest FPU is saved around it.
void ConsoleWriteLine(const std::string& text) {
    if (writeLineService == nullptr) return;
    FpuSaveGuest();
    writeLineService(text);
    FpuReloadIfInUse();
}

void BreakToConsole(bool showCode) {
    if (breakService == nullptr) return;
    FpuSaveGuest();
    breakService(showCode);
    FpuReloadIfInUse();
}

} // namespace velmoran::x86
