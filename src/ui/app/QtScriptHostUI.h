// The script functions' boxes and beep in the desktop program: ErrorMsg and
// WarningMsg show a modal box through the dialog service and the script
// waits until it is closed. A script on the console's script thread hands
// the box to the UI thread and waits without the engine lock meanwhile: the
// run loop on the UI thread needs that lock to go on to the point where it
// processes events, and only there can the box show.
#pragma once

#include "script/core/NoxScriptHostUI.h"

#include <QObject>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace velmoran {

class tDialogService;

class tQtScriptHostUI final : public tNoxScriptHostUI {
public:
    // Made on the UI thread; Dialogs must outlive it.
    explicit tQtScriptHostUI(tDialogService& dialogs);
    ~tQtScriptHostUI() override;
    tQtScriptHostUI(const tQtScriptHostUI&) = delete;
    tQtScriptHostUI& operator=(const tQtScriptHostUI&) = delete;

    void ShowMessage(std::string_view text, std::string_view caption, tNoxScriptMessageIcon icon) override;
    void Beep() override;

    // The program is ending: no box shows any more (the text goes to
    // standard error instead), and a script thread waiting for one goes on.
    void Close();

private:
    struct tBox;

    void show(std::string_view text, std::string_view caption, tNoxScriptMessageIcon icon);
    bool closed();

    tDialogService& dialogs_;
    // Lives on the UI thread; calls handed to it run there. A call still
    // queued when it goes is dropped with it.
    QObject uiThread_;
    std::mutex mutex_;
    std::condition_variable boxClosed_;
    bool closed_ = false;
};

} // namespace velmoran
