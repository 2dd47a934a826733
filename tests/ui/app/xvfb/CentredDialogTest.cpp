// The Help dialogs open centred on the screen, the first time too, as the
// user opens them from the Help menu, wherever the main window lies. Under a
// real X server a window's frame is known only once the window system has
// drawn one (under this server there is none), so that placing a dialog by a
// frame size Qt has to guess shows.
#include "support/ProgramFolderTest.h"
#include "support/QtTestEnvironment.h"

#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <string>

namespace velmoran {
namespace {

class CentredDialogTest : public test::ProgramFolderTest {};

TEST_F(CentredDialogTest, TheHelpDialogsOpenCentredOnTheScreenEveryTime) {
    auto program = Start();
    TMainForm& main = program->MainForm();
    // A main window in the screen's upper left corner.
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    const QRect screen = main.screen()->availableGeometry();
    main.setGeometry(screen.left() + 10, screen.top() + 10, 720, 560);
    QTest::qWait(100);
    ASSERT_NE(main.geometry().center(), screen.center());
    tProgramWindows& windows = program->Windows();
    tMainMenu& menu = main.Menu();
    const struct {
        const char* name;
        QDialog* dialog;
        QAction* item;
    } dialogs[] = {
        {"about", windows.AboutForm.get(), menu.mnuAbout},
        {"readme", windows.ReadmeForm.get(), menu.mnuReadme},
        {"whatsnew", windows.WhatsNewForm.get(), menu.mnuWhatsNew},
    };
    for (const auto& d : dialogs) {
        for (const int showing : {1, 2}) {
            SCOPED_TRACE(std::string(d.name) + ", showing " + std::to_string(showing));
            QRect shownAt;
            QTimer::singleShot(0, d.dialog, [&] {
                shownAt = d.dialog->geometry();
                // VELMORAN_DIALOG_GRAB names a folder to keep the screen's
                // picture in.
                if (const char* keep = std::getenv("VELMORAN_DIALOG_GRAB"); keep != nullptr) {
                    EXPECT_TRUE(QTest::qWaitForWindowExposed(d.dialog));
                    QTest::qWait(100); // painted
                    main.screen()->grabWindow(0).save(QString("%1/%2-%3.png").arg(keep, d.name).arg(showing));
                }
                d.dialog->accept();
            });
            d.item->trigger();
            ASSERT_TRUE(shownAt.isValid());
            const QPoint off = shownAt.center() - screen.center();
            EXPECT_LE(std::abs(off.x()), 1) << off.x();
            EXPECT_LE(std::abs(off.y()), 1) << off.y();
        }
    }
}

} // namespace
} // namespace velmoran
