#include "ui/app/MenuStyle.h"

#include "support/ProgramFolderTest.h"
#include "support/QtTestEnvironment.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <gtest/gtest.h>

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

} // namespace
} // namespace velmoran
