/*
 * Keeps one process-wide atomic pointer to the user interface and hands out a stderr fallback
 * while it is null. Swapping and reading are single atomic operations, so neither takes a lock.
 */
#include "script/core/NoxScriptHostUI.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace velmoran {

namespace {

class tHeadlessUI final : public tNoxScriptHostUI {
public:
    void ShowMessage(std::string_view text, std::string_view caption,
                     tNoxScriptMessageIcon /*icon*/) override {
        // Caption "Stop" with text "Bad port" gives the line "Stop: Bad port".
        const std::string line = std::string(caption) + ": " + std::string(text) + "\n";
        std::fputs(line.c_str(), stderr);
    }
    void Beep() override {}
};

tHeadlessUI& Headless() {
    static tHeadlessUI ui;
    return ui;
}

std::atomic<tNoxScriptHostUI*> installed{nullptr};

} // namespace

tNoxScriptHostUI* SetNoxScriptHostUI(tNoxScriptHostUI* ui) { return installed.exchange(ui); }

tNoxScriptHostUI& NoxScriptHostUI() {
    tNoxScriptHostUI* ui = installed.load();
    return ui != nullptr ? *ui : Headless();
}

} // namespace velmoran
