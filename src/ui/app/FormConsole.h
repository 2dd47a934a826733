// The debug console's window. It exists from start-up to exit and is hidden
// until the user asks for it; its output view and command line come with the
// console itself.
#pragma once

#include <QWidget>

namespace velmoran {

struct tInterfaceTexts;

class TConsoleForm final : public QWidget {
public:
    explicit TConsoleForm(QWidget* owner);

    void ApplyTexts(const tInterfaceTexts& texts);
};

} // namespace velmoran
