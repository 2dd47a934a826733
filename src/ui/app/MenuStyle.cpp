#include "ui/app/MenuStyle.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionMenuItem>

namespace velmoran {

namespace {

// "&&" stays a literal ampersand; a single "&" marks the mnemonic.
QString WithoutMnemonic(const QString& text) {
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        plain += text[i];
    }
    return plain;
}

void DrawSeparator(const QRect& rect, QPainter& painter, const QPalette& palette) {
    painter.fillRect(rect, palette.button());
    const int middle = rect.top() + rect.height() / 2;
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.drawLine(rect.left(), middle - 1, rect.right(), middle - 1);
    painter.setPen(Qt::white);
    painter.drawLine(rect.left(), middle, rect.right(), middle);
}

// A bar item is highlighted while the mouse is over it, while its menu is
// open, and while the bar holds the keyboard with it current (after Escape
// has closed its menu): a letter or Return then acts on what is shown. A
// drop-down item is highlighted while it is current.
bool IsHighlighted(const QStyleOptionMenuItem& item) {
    return (item.state & QStyle::State_Enabled) != 0 &&
           (item.state & (QStyle::State_Selected | QStyle::State_Sunken)) != 0;
}

// Every role a style may write an item's text in, in every colour group.
void SetTextColour(QPalette& palette, const QColor& colour) {
    for (const QPalette::ColorRole role :
         {QPalette::Text, QPalette::WindowText, QPalette::ButtonText, QPalette::HighlightedText})
        palette.setColor(role, colour);
}

} // namespace

void tMenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (item == nullptr || (element != CE_MenuItem && element != CE_MenuBarItem)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    if (item->menuItemType == QStyleOptionMenuItem::Separator) {
        DrawSeparator(item->rect, *painter, item->palette);
        return;
    }
    QStyleOptionMenuItem look(*item);
    const bool enabled = (item->state & State_Enabled) != 0;
    if (IsHighlighted(*item)) {
        painter->fillRect(item->rect, kHighlightFill);
        painter->setPen(kHighlightFrame);
        painter->drawRect(item->rect.adjusted(0, 0, -1, -1));
        look.rect = item->rect.adjusted(1, 1, -1, -1);
        look.palette.setBrush(QPalette::Window, Qt::NoBrush);
        look.palette.setBrush(QPalette::Button, Qt::NoBrush);
    }
    // The system's style draws the text over the fill as on a plain item.
    look.state &= ~(State_Selected | State_Sunken);
    // Only a checked item shows a mark: no empty box, no empty bullet.
    if (!item->checked) look.checkType = QStyleOptionMenuItem::NotCheckable;
    if (enabled) {
        QProxyStyle::drawControl(element, &look, painter, widget);
        return;
    }
    // Disabled: embossed, a light copy of the text one pixel down and to
    // the right under the text in the shadow colour, without the mnemonic.
    look.text = WithoutMnemonic(item->text);
    QStyleOptionMenuItem light(look);
    light.rect.translate(1, 1);
    light.checkType = QStyleOptionMenuItem::NotCheckable;
    light.icon = QIcon();
    SetTextColour(light.palette, item->palette.color(QPalette::Light));
    QProxyStyle::drawControl(element, &light, painter, widget);
    SetTextColour(look.palette, item->palette.color(QPalette::Dark));
    QProxyStyle::drawControl(element, &look, painter, widget);
}

void tMenuStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const {
    if (element != PE_PanelMenu) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // The system's style draws the drop-down's border and fills it white,
    // on which the light half of a disabled item's emboss would vanish: the
    // items stand on the button face instead.
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    painter->fillRect(option->rect.adjusted(1, 1, -1, -1), option->palette.button());
}

QSize tMenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                   const QWidget* widget) const {
    QSize measured = QProxyStyle::sizeFromContents(type, option, size, widget);
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (type == CT_MenuItem && item != nullptr && item->menuItemType == QStyleOptionMenuItem::Separator)
        measured.setHeight(kSeparatorHeight);
    return measured;
}

void SetOwnerDrawMenu(QMenu* menu, tMenuStyle& style) {
    if (menu == nullptr) return;
    menu->setStyle(&style);
    for (QAction* action : menu->actions()) SetOwnerDrawMenu(action->menu(), style);
}

} // namespace velmoran
