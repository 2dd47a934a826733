#include "ui/app/QtScriptHostUI.h"

#include "script/core/NoxScriptLock.h"
#include "ui/app/DialogService.h"

#include <QApplication>
#include <QMetaObject>
#include <QThread>

#include <cstdio>
#include <string>

namespace velmoran {

// A box handed to the UI thread: its own copies of the texts, since the
// script's strings may change once the waiting thread gives up.
struct tQtScriptHostUI::tBox {
    std::string Text;
    std::string Caption;
    tNoxScriptMessageIcon Icon;
    bool Shown = false; // and closed again
};

tQtScriptHostUI::tQtScriptHostUI(tDialogService& dialogs) : dialogs_(dialogs) {}

tQtScriptHostUI::~tQtScriptHostUI() { Close(); }

void tQtScriptHostUI::Close() {
    const std::lock_guard guard(mutex_);
    closed_ = true;
    boxClosed_.notify_all();
}

bool tQtScriptHostUI::closed() {
    const std::lock_guard guard(mutex_);
    return closed_;
}

// Once the program ends, boxes go where the headless program puts them.
void tQtScriptHostUI::show(std::string_view text, std::string_view caption, tNoxScriptMessageIcon icon) {
    if (closed()) {
        std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                     static_cast<int>(text.size()), text.data());
        return;
    }
    if (icon == tNoxScriptMessageIcon::Warning)
        dialogs_.ShowWarning(text, caption);
    else
        dialogs_.ShowError(text, caption);
}

void tQtScriptHostUI::ShowMessage(std::string_view text, std::string_view caption,
                                  tNoxScriptMessageIcon icon) {
    if (QThread::currentThread() == uiThread_.thread() || closed()) {
        show(text, caption, icon);
        return;
    }
    auto box = std::make_shared<tBox>(tBox{std::string(text), std::string(caption), icon});
    // This thread gives the engine lock up until the box is closed: the run
    // loop takes it for every frame, and a UI thread waiting for it would
    // never come to the box. Nothing here touches script code meanwhile.
    const tNoxScriptEngineRelease release;
    QMetaObject::invokeMethod(
        &uiThread_,
        [this, box] {
            show(box->Text, box->Caption, box->Icon);
            const std::lock_guard guard(mutex_);
            box->Shown = true;
            boxClosed_.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(mutex_);
    boxClosed_.wait(lock, [&] { return box->Shown || closed_; });
}

void tQtScriptHostUI::Beep() {
    // The bell is the UI thread's; the script does not wait for it.
    QMetaObject::invokeMethod(
        &uiThread_, [] { QApplication::beep(); }, Qt::QueuedConnection);
}

} // namespace velmoran
