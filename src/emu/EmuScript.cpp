#include "emu/EmuScript.h"

#include "emu/EmuHost.h"

namespace velmoran {

bool RunScriptFile(const std::string&, bool, bool, tEmuScriptDone) { return false; }
bool RunCommand(std::string_view, bool, bool) { return false; }
bool RunConsoleCommand(std::string_view, bool, bool, tEmuScriptDone) { return false; }
void ShowScriptError(const ENoxScriptError&, bool) {}
void ConsoleWriteText(std::string_view text) {
    for (char c : text) EmuHost().ConsoleWriteChar(c);
    EmuHost().ConsoleEndLine();
}

} // namespace velmoran
