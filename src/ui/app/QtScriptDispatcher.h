// Reports the ends of script threads on the UI thread, through Qt's event
// queue: the program installs one for its whole run.
#pragma once

#include "script/core/NoxScriptThread.h"

class QObject;

namespace velmoran {

class tQtScriptDispatcher final : public tNoxScriptDispatcher {
public:
    // Calls run in Target's thread; Target must outlive the dispatcher.
    explicit tQtScriptDispatcher(QObject& target) : target_(target) {}
    void Post(std::function<void()> call) override;

private:
    QObject& target_;
};

} // namespace velmoran
