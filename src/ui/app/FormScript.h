// The script editor's window. It exists from start-up to exit and is hidden
// until the user asks for it; its editor and buttons come with the editor
// itself.
#pragma once

#include <QWidget>

namespace velmoran {

struct tInterfaceTexts;

class TEditorForm final : public QWidget {
public:
    explicit TEditorForm(QWidget* owner);

    void ApplyTexts(const tInterfaceTexts& texts);
};

} // namespace velmoran
