#include "cpu/x86/CPU86_Console.h"

namespace velmoran::x86 {

namespace {
tConsoleWriteLine writeLineService = nullptr;
tBreakToConsole breakService = nullptr;
} // namespace

void SetConsoleServices(tConsoleWriteLine writeLine, tBreakToConsole breakToConsole) {
    writeLineService = writeLine;
    breakService = breakToConsole;
}

void ConsoleWriteLine(const std::string& text) {
    if (writeLineService != nullptr) writeLineService(text);
}

void BreakToConsole(bool showCode) {
    if (breakService != nullptr) breakService(showCode);
}

} // namespace velmoran::x86
