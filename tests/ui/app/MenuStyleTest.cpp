#include "ui/app/MenuStyle.h"

#include "support/ProgramFolderTest.h"
#include "support/QtTestEnvironment.h"
#include "ui/app/FormMain.h"
#include "ui/app/MainMenu.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QTest>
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
    // The text is smoothed: pixels darker than the menu's face, and pixels
    // lighter than it below and right of them. The item's outermost pixels
    // are the menu's border, which is no text.
    const int face = menu.palette().color(QPalette::Button).lightness();
    int darkPixels = 0;
    int lightBelowDark = 0;
    for (int y = 1; y + 2 < grabbed.height(); ++y)
        for (int x = 1; x + 2 < grabbed.width(); ++x) {
            if (grabbed.pixelColor(x, y).lightness() >= face - 24) continue;
            ++darkPixels;
            if (grabbed.pixelColor(x + 1, y + 1).lightness() > face + 4) ++lightBelowDark;
        }
    EXPECT_GT(darkPixels, 20);
    EXPECT_GT(lightBelowDark, 5);
}

// The drop-down is filled with the button face, its margins too, so that
// the light half of a disabled item's emboss stands out from it.
TEST_F(MenuStyleTest, TheDropDownHasTheButtonFaceOnWhichADisabledItemsLightCopyShows) {
    auto program = Start();
    program->Show();
    tMainMenu& main = program->MainForm().Menu();
    ASSERT_FALSE(main.mnuLoadState->isEnabled());
    QMenu& menu = *main.mnuEmulation;
    menu.popup(QPoint(10, 10));
    const QImage grabbed = menu.grab().toImage();
    const qreal scale = grabbed.devicePixelRatio();
    const auto pixel = [&](int x, int y) { return grabbed.pixelColor(QPoint(x, y) * scale); };
    const QColor face = menu.palette().color(QPalette::Button);
    const QRect item = menu.actionGeometry(main.mnuLoadState);
    menu.hide();
    EXPECT_EQ(pixel(item.right() - 2, item.center().y()), face);
    EXPECT_EQ(pixel(item.center().x(), item.top()), face);
    // Just inside the menu's border.
    EXPECT_EQ(pixel(1, menu.height() - 2), face);
    int light = 0;
    for (int y = item.top(); y <= item.bottom(); ++y)
        for (int x = item.left(); x <= item.right(); ++x)
            if (pixel(x, y).lightness() > face.lightness() + 8) ++light;
    EXPECT_GT(light, 5);
}

// After Escape has closed a drop-down, the bar keeps the keyboard (a letter
// opens a menu, Return its item): the title it acts on stays highlighted.
TEST_F(MenuStyleTest, AfterEscapeTheBarShowsTheTitleThatHoldsTheKeyboard) {
    auto program = Start({"Speakers"});
    program->Show();
    TMainForm& window = program->MainForm();
    QApplication::setActiveWindow(&window);
    tMainMenu& main = window.Menu();
    QMenuBar& bar = *window.menuBar();
    bar.setActiveAction(main.mnuSound->menuAction());
    QApplication::processEvents();
    ASSERT_EQ(QApplication::activePopupWidget(), main.mnuSound);
    QTest::keyClick(main.mnuSound, Qt::Key_Escape);
    QApplication::processEvents();
    ASSERT_EQ(QApplication::activePopupWidget(), nullptr);
    ASSERT_EQ(bar.activeAction(), main.mnuSound->menuAction());
    ASSERT_TRUE(bar.hasFocus());

    const QImage grabbed = bar.grab().toImage();
    const qreal scale = grabbed.devicePixelRatio();
    const auto pixel = [&](int x, int y) { return grabbed.pixelColor(QPoint(x, y) * scale); };
    const QRect title = bar.actionGeometry(main.mnuSound->menuAction());
    EXPECT_EQ(pixel(title.left(), title.center().y()), tMenuStyle::kHighlightFrame);
    EXPECT_EQ(pixel(title.left() + 2, title.top() + 2), tMenuStyle::kHighlightFill);
    // Another title is not highlighted.
    const QRect other = bar.actionGeometry(main.mnuHelp->menuAction());
    EXPECT_NE(pixel(other.left(), other.center().y()), tMenuStyle::kHighlightFrame);
    QTest::keyClick(&bar, Qt::Key_Escape);
}

} // namespace
} // namespace velmoran
