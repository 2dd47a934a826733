// What the built-in functions need of the application's user interface: a
// modal message box and the system beep. The application installs its own
// implementation once at start-up; tests install a recorder. Without one,
// boxes go to the standard error stream and the beep is silent, so that
// headless runs still show what a script wanted to say.
#pragma once

#include <string_view>

namespace velmoran {

enum class tNoxScriptMessageIcon { Error, Warning };

class tNoxScriptHostUI {
public:
    tNoxScriptHostUI() = default;
    virtual ~tNoxScriptHostUI() = default;
    tNoxScriptHostUI(const tNoxScriptHostUI&) = delete;
    tNoxScriptHostUI& operator=(const tNoxScriptHostUI&) = delete;

    // Shows a box with an OK button and returns when the user has closed it.
    // Called from whatever thread runs the script; an implementation that
    // must draw on its main thread marshals the call there and waits.
    virtual void ShowMessage(std::string_view text, std::string_view caption, tNoxScriptMessageIcon icon) = 0;
    // The system's default beep.
    virtual void Beep() = 0;
};

// Installs the interface (not owned; null restores the headless default)
// and answers the previous one. The interface must outlive every script run
// that may reach it.
tNoxScriptHostUI* SetNoxScriptHostUI(tNoxScriptHostUI* ui);
// The installed interface, or the headless default.
tNoxScriptHostUI& NoxScriptHostUI();

} // namespace velmoran
