// The look of the main window's menus: items on the button face, a
// highlighted item framed in blue on light blue, a separator a grey-and-white
// line 6 pixels high, and a disabled item embossed without its mnemonic
// underline. Everything else is the
// system's style, the system's menu font included.
#pragma once

#include <QColor>
#include <QProxyStyle>

class QMenu;
class QWidget;

namespace velmoran {

class tMenuStyle final : public QProxyStyle {
public:
    static constexpr QColor kHighlightFrame{0x00, 0x00, 0xFF};
    static constexpr QColor kHighlightFill{0xC6, 0xD3, 0xEF};
    static constexpr int kSeparatorHeight = 6;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget = nullptr) const override;
};

// Gives Menu and every submenu below it the style (a null menu is ignored);
// every menu made later calls it too.
void SetOwnerDrawMenu(QMenu* menu, tMenuStyle& style);

} // namespace velmoran
