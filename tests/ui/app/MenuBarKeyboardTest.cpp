// The menu bar's hold on the keyboard, as a user meets it. A menu opened
// with the mouse and closed with Escape leaves the bar holding the keyboard
// with its title framed, so that a letter opens a menu and Return runs an
// item; a second Escape or a click elsewhere (on the screen, on the bar
// beside its titles) ends the hold, and the frame goes with it. While a machine runs every key is the
// machine's: a menu closed with Escape leaves neither.
#include "MainWindowFixture.h"
#include "support/QtTestEnvironment.h"
#include "ui/app/MenuStyle.h"

#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

#include <cstdlib>
#include <functional>
#include <string>

namespace velmoran::test {
namespace {

class MenuBarKeyboardTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // The Computer menu's first entry is another machine, which Return
        // on the open menu would choose.
        folder_.Write("Configs/configs", "emu.Configs.Add(\"Other\", \"other\", \"Other machine\")\n"
                                         "emu.Configs.Add(\"Tests\", \"recorder\", \"Recorder\")\n");
        folder_.Write("Configs/other/config", "' nothing to declare\n");
    }

    QMenuBar& Bar() { return *Main().menuBar(); }
    QMenu& ComputerMenu() { return *Main().Menu().mnuComputer; }

    // Opens Menu as a click on its title does.
    void ClickTitle(QMenu& menu) {
        QTest::mouseClick(&Bar(), Qt::LeftButton, {}, Bar().actionGeometry(menu.menuAction()).center());
        Pump();
    }
    // A key as the keyboard sends it: to the open menu, else to the widget
    // with the focus, else to the active window.
    static void Type(Qt::Key key) {
        QTest::keyClick(static_cast<QWidget*>(nullptr), key);
        Pump();
    }
    // VELMORAN_MENU_GRAB names a folder to keep a picture of the screen in,
    // under Name, for a look.
    void Keep(const std::string& name) {
        if (const char* keep = std::getenv("VELMORAN_MENU_GRAB"); keep != nullptr)
            Main().screen()->grabWindow(0).save(QString(keep) + '/' + name.c_str() + ".png");
    }
    // The title shows the blue frame.
    bool Framed(QMenu& menu, const std::string& name) {
        Keep(name);
        const QImage grabbed = Bar().grab().toImage();
        const QRect title = Bar().actionGeometry(menu.menuAction());
        const QPoint edge = QPoint(title.left(), title.center().y()) * grabbed.devicePixelRatio();
        return grabbed.pixelColor(edge) == tMenuStyle::kHighlightFrame;
    }
};

TEST_F(MenuBarKeyboardTest, ASecondEscapeOrAClickOffTheTitlesEndsTheHoldAndTheFrame) {
    Open();
    const struct {
        const char* name;
        std::function<void()> end;
    } ends[] = {
        {"second-escape", [] { Type(Qt::Key_Escape); }},
        {"screen-click",
         [this] {
             QTest::mouseClick(&Main().CenterPanel(), Qt::LeftButton, {},
                               Main().CenterPanel().rect().center());
             Pump();
         }},
        {"bar-click",
         [this] {
             // On the bar, right of its last title.
             QTest::mouseClick(&Bar(), Qt::LeftButton, {}, QPoint(Bar().width() - 3, Bar().height() / 2));
             Pump();
         }},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        ClickTitle(ComputerMenu());
        ASSERT_EQ(QApplication::activePopupWidget(), &ComputerMenu());
        Type(Qt::Key_Escape);
        ASSERT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_TRUE(Framed(ComputerMenu(), "after-escape"));
        // The hold is real: Down opens the framed title's menu again.
        Type(Qt::Key_Down);
        ASSERT_EQ(QApplication::activePopupWidget(), &ComputerMenu());
        Type(Qt::Key_Escape);
        EXPECT_TRUE(Framed(ComputerMenu(), "after-escape"));

        end.end();
        EXPECT_FALSE(Framed(ComputerMenu(), end.name));
        // Letters and Return do nothing on the bar now.
        Type(Qt::Key_C);
        Keep(std::string(end.name) + "-then-c");
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        Type(Qt::Key_Return);
        EXPECT_EQ(Main().Flags().PCConfig(), "recorder");
        if (QWidget* open = QApplication::activePopupWidget()) open->hide();
        Pump();
    }
}

TEST_F(MenuBarKeyboardTest, WhileAMachineRunsAMenuClosedWithEscapeLeavesNoFrameAndKeysGoToTheMachine) {
    Open();
    RunMachine([&] {
        ClickTitle(ComputerMenu());
        ASSERT_EQ(QApplication::activePopupWidget(), &ComputerMenu());
        EXPECT_TRUE(Computer.Paused());
        Type(Qt::Key_Escape);
        ASSERT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_FALSE(Computer.Paused());
        EXPECT_FALSE(Framed(ComputerMenu(), "running-after-escape"));
        Type(Qt::Key_C);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_EQ(KeysSeen(), (std::vector<KeySeen>{{67, true}, {67, false}}));
    });
}

} // namespace
} // namespace velmoran::test
