// Machine scripts and the runners: BASIC scripts compiled with the
// emulator's state (its folders, console output) and script classes (which
// include EmuLib, the machine's Init and, for console commands, Console), and
// the entry points through which the program, the computer and the console
// compile and run files and one-line commands, reporting script errors in
// one fixed wording.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace velmoran {

class ENoxScriptError;
class tNoxScriptThread;

// Called on the main thread when a threaded run has ended (null thread when
// the run failed before it started).
using tEmuScriptDone = std::function<void(tNoxScriptThread*)>;

bool RunScriptFile(const std::string& fileName, bool showErrors, bool toConsole, tEmuScriptDone onDone = {});
bool RunCommand(std::string_view text, bool toConsole, bool check);
bool RunConsoleCommand(std::string_view text, bool toConsole, bool check, tEmuScriptDone onDone = {});
void ShowScriptError(const ENoxScriptError& error, bool toConsole);
// Waits while the console is busy, then writes Text as one console line.
void ConsoleWriteText(std::string_view text);

} // namespace velmoran
