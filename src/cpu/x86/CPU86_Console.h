// The console services the core uses (break and trace lines, stopping in
// the console). They belong to the computer, which this layer does not see:
// its binding installs them; until then lines go nowhere.
#pragma once

#include <string>

namespace velmoran::x86 {

using tConsoleWriteLine = void (*)(const std::string& text);
using tBreakToConsole = void (*)(bool showCode);

void SetConsoleServices(tConsoleWriteLine writeLine, tBreakToConsole breakToConsole);
void ConsoleWriteLine(const std::string& text);
void BreakToConsole(bool showCode);

} // namespace velmoran::x86
