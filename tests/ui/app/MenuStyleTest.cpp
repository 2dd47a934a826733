#include "ui/app/MenuStyle.h"

#include "support/ProgramFolderTest.h"
#include "support/QtTestEnvironment.h"

#include <QAction>
#include <QActionGroup>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace velmoran {
namespace {

class MenuStyleTest : public test::ProgramFolderTest {
protected:
    // Opens Menu with Item hovered and grabs it; VELMORAN_MENU_GRAB names a
    // folder to keep the pictures in for a look.
    static QImage OpenAndGrab(QMenu& menu, QAction* item) {
        menu.popup(QPoint(10, 10));
        menu.setActiveAction(item);
        QImage grabbed = menu.grab().toImage();
        if (const char* keep = std::getenv("VELMORAN_MENU_GRAB"); keep != nullptr)
            grabbed.save(QString(keep) + '/' + menu.title().remove('&') + ".png");
        return grabbed;
    }
};

TEST_F(MenuStyleTest, TheHoveredItemIsFramedBlueOnLightBlueAndSeparatorsAreSixPixelsHigh) {
    CopyShippedMachines();
    auto program = Start();
    program->Show();
    tMainMenu& main = program->MainForm().Menu();
    struct Case {
        QMenu* menu;
        QAction* hovered;
    };
    const Case cases[] = {
        {main.mnuComputer, main.mnuComputer->actions().value(0)},
        {main.mnuEmulation, main.mnuExit},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.hovered, nullptr);
        const QImage grabbed = OpenAndGrab(*c.menu, c.hovered);
        const QRect item = c.menu->actionGeometry(c.hovered);
        const qreal scale = grabbed.devicePixelRatio();
        const auto pixel = [&](int x, int y) { return grabbed.pixelColor(QPoint(x, y) * scale); };
        EXPECT_EQ(pixel(item.left(), item.center().y()), tMenuStyle::kHighlightFrame)
            << c.menu->title().toStdString();
        EXPECT_EQ(pixel(item.center().x(), item.top()), tMenuStyle::kHighlightFrame);
        EXPECT_EQ(pixel(item.right() - 2, item.bottom() - 1), tMenuStyle::kHighlightFill);
        EXPECT_EQ(pixel(item.left() + 2, item.top() + 1), tMenuStyle::kHighlightFill);
        c.menu->hide();
    }
    for (QAction* item : main.mnuEmulation->actions()) {
        if (item->isSeparator() && item->isVisible()) {
            EXPECT_EQ(main.mnuEmulation->actionGeometry(item).height(), tMenuStyle::kSeparatorHeight);
        }
    }
}

// A disabled item's mnemonic is not underlined: it looks as it would
// without one, while an enabled item shows its underline.
TEST_F(MenuStyleTest, ADisabledItemLosesItsMnemonicUnderline) {
    tMenuStyle style;
    const auto grab = [&](const QString& text, bool enabled) {
        QMenu menu;
        menu.setStyle(&style);
        menu.addAction(text)->setEnabled(enabled);
        menu.popup(QPoint(10, 10));
        QImage grabbed = menu.grab().toImage();
        menu.hide();
        return grabbed;
    };
    EXPECT_EQ(grab("&Start", false), grab("Start", false));
    EXPECT_NE(grab("&Start", true), grab("Start", true));
}

// An unchecked check item or radio item looks as a plain item does (no empty
// box, no empty bullet); a checked one shows its mark.
TEST_F(MenuStyleTest, OnlyACheckedItemShowsAMark) {
    tMenuStyle style;
    enum Kind { Plain, Check, Radio };
    const auto grab = [&](Kind kind, bool checked) {
        QMenu menu;
        menu.setStyle(&style);
        QActionGroup group(&menu);
        QAction* item = menu.addAction("Start");
        item->setCheckable(kind != Plain);
        if (kind == Radio) group.addAction(item);
        item->setChecked(checked);
        // A second, checked item, so that every menu keeps its mark column.
        QAction* other = menu.addAction("Other");
        other->setCheckable(true);
        other->setChecked(true);
        menu.popup(QPoint(10, 10));
        QImage grabbed = menu.grab().toImage().copy(menu.actionGeometry(item));
        menu.hide();
        return grabbed;
    };
    EXPECT_EQ(grab(Check, false), grab(Plain, false));
    EXPECT_EQ(grab(Radio, false), grab(Plain, false));
    EXPECT_NE(grab(Check, true), grab(Plain, false));
    EXPECT_NE(grab(Radio, true), grab(Plain, false));
}

// A disabled item's text is embossed: the shadow colour over a light copy
// one pixel down and to the right.
TEST_F(MenuStyleTest, ADisabledItemIsEmbossed) {
    tMenuStyle style;
    QMenu menu;
    menu.setStyle(&style);
    QAction* item = menu.addAction("Load State");
    item->setEnabled(false);
    menu.popup(QPoint(10, 10));
    const QImage grabbed = menu.grab().toImage().copy(menu.actionGeometry(item));
    menu.hide();
    // The text is smoothed: pixels near the shadow colour, and pixels
    // lighter than the menu's face below and right of them.
    const QColor dark = menu.palette().color(QPalette::Dark);
    const int face = menu.palette().color(QPalette::Window).lightness();
    const auto nearDark = [&](const QColor& c) {
        return std::abs(c.red() - dark.red()) < 24 && std::abs(c.green() - dark.green()) < 24 &&
               std::abs(c.blue() - dark.blue()) < 24;
    };
    int darkPixels = 0;
    int lightBelowDark = 0;
    for (int y = 0; y + 1 < grabbed.height(); ++y)
        for (int x = 0; x + 1 < grabbed.width(); ++x) {
            if (!nearDark(grabbed.pixelColor(x, y))) continue;
            ++darkPixels;
            if (grabbed.pixelColor(x + 1, y + 1).lightness() > face + 4) ++lightBelowDark;
        }
    EXPECT_GT(darkPixels, 20);
    EXPECT_GT(lightBelowDark, 5);
}

} // namespace
} // namespace velmoran
