// The program's message boxes as a user meets them on an X server: the
// boxes of the script functions ErrorMsg and WarningMsg show their text,
// caption and icon, take the keyboard, and the script goes on once OK is
// typed; with the debug console shown (it stays on top) every box lies
// above the console, under a window manager that keeps windows that stay
// on top above the others. Keys are typed on the server's keyboard.
//
// VELMORAN_BOX_GRAB names a folder to keep the screen's picture with each
// box in.
#include "support/LayeringWindowManager.h"
#include "support/QtTestEnvironment.h"
#include "support/X11Keyboard.h"
#include "ui/app/MainWindowFixture.h"
#include "ui/app/QtDialogService.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>

namespace velmoran::test {
namespace {

constexpr uint32_t kReturnKeysym = 0xFF0D;

// What a box showed.
struct BoxSeen {
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool aboveConsole = false;
    bool hadTheKeyboard = false;
};

class ProgramBoxesTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        boxes_ = &qtBoxes_;
    }

    // A program of its own, its boxes shown over its main window.
    void OpenShowingBoxes(const RecorderOptions& options) {
        qtBoxes_.SetParent(nullptr);
        program_.reset();
        seen_.clear();
        answered_ = nullptr;
        Open(options);
        qtBoxes_.SetParent(&Main());
    }

    TConsoleForm& Console() { return *program_->Windows().ConsoleForm; }

    bool Printed(const std::string& text) {
        std::ostringstream log;
        Console().Ring().WriteLog(log);
        return log.str().find(text) != std::string::npos;
    }

    // Answers every box with Return typed on the keyboard once it has shown,
    // noting what it showed first; a box the key does not close is closed
    // with its button, and the test fails.
    void AnswerBoxesWithReturn(const std::string& grabName) {
        answer_ = std::make_unique<QTimer>();
        QObject::connect(answer_.get(), &QTimer::timeout, [this, grabName] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible() || box == answered_) return;
            answered_ = box;
            ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
            QTest::qWait(200); // placed and painted
            BoxSeen seen{box->text(), box->windowTitle(), box->icon()};
            if (Console().isVisible())
                seen.aboveConsole = keyboard_.Above(static_cast<uint32_t>(box->winId()),
                                                    static_cast<uint32_t>(Console().winId()));
            if (const char* keep = std::getenv("VELMORAN_BOX_GRAB"); keep != nullptr)
                box->screen()->grabWindow(0).save(QString("%1/%2.png").arg(keep, grabName.c_str()));
            const QPointer<QMessageBox> open(box);
            EXPECT_TRUE(keyboard_.Press(kReturnKeysym));
            EXPECT_TRUE(keyboard_.Release(kReturnKeysym));
            for (int wait = 0; wait < 100 && !open.isNull() && open->isVisible(); ++wait) QTest::qWait(10);
            seen.hadTheKeyboard = open.isNull() || !open->isVisible();
            seen_.push_back(seen);
            if (!seen.hadTheKeyboard) open->button(QMessageBox::Ok)->click();
        });
        answer_->start(10);
    }

    tQtDialogService qtBoxes_;
    X11Keyboard keyboard_;
    std::unique_ptr<QTimer> answer_;
    QMessageBox* answered_ = nullptr;
    std::vector<BoxSeen> seen_;
};

TEST_F(ProgramBoxesTest, AMachinesErrorAndWarningBoxesShowAndTheScriptGoesOnAfterOk) {
    const struct {
        const char* name;
        const char* line;
        const char* text;
        const char* caption;
        QMessageBox::Icon icon;
    } cases[] = {
        {"errormsg-box", "ErrorMsg(\"ROM not found\", \"\", FALSE)", "ROM not found", "Error",
         QMessageBox::Critical},
        {"warningmsg-box", "WarningMsg(\"Check the drive\", \"\", FALSE)", "Check the drive", "Warning",
         QMessageBox::Warning},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenShowingBoxes(
            {.mouse = false, .title = "", .extra = std::string(c.line) + "\nPRINT \"after the box\"\n"});
        AnswerBoxesWithReturn(c.name);
        bool ranOn = false;
        QTimer::singleShot(1500, &Main(), [&] { ranOn = Computer.Running(); });
        StartAndWait(2000);
        ASSERT_EQ(seen_.size(), 1U);
        EXPECT_EQ(seen_[0].text.toStdString(), c.text);
        EXPECT_EQ(seen_[0].caption.toStdString(), c.caption);
        EXPECT_EQ(seen_[0].icon, c.icon);
        EXPECT_TRUE(seen_[0].hadTheKeyboard);
        EXPECT_TRUE(Printed("after the box"));
        EXPECT_TRUE(ranOn);
    }
}

// A console command runs on the console's script thread; its box shows all
// the same, and the command goes on after OK.
TEST_F(ProgramBoxesTest, AConsoleCommandsBoxShowsAndTheCommandGoesOnAfterOk) {
    OpenShowingBoxes({});
    AnswerBoxesWithReturn("console-command-box");
    RunConsoleCommandWhilePaused(
        "WarningMsg(\"from the console\", \"Console\", FALSE) : PRINT \"after the box\"");
    ASSERT_EQ(seen_.size(), 1U);
    EXPECT_EQ(seen_[0].text, "from the console");
    EXPECT_EQ(seen_[0].caption, "Console");
    EXPECT_EQ(seen_[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(seen_[0].aboveConsole);
    EXPECT_TRUE(seen_[0].hadTheKeyboard);
    EXPECT_TRUE(Printed("after the box"));
}

// With the console shown, Start on a machine whose Init fails: the box of
// the failure, and a box the Init asks for, lie above the console and take
// the keys typed next.
TEST_F(ProgramBoxesTest, WithTheConsoleShownABoxLiesAboveItAndTakesTheKeyboard) {
    const LayeringWindowManager manager;
    ASSERT_TRUE(manager.Managing());
    const struct {
        const char* name;
        const char* init;
        const char* text; // the box's text begins so
    } cases[] = {
        {"error-box-over-console", "NoSuchProcedure(1)\n", "Error in line"},
        {"errormsg-box-over-console", "ErrorMsg(\"ROM not found\")\n", "ROM not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenShowingBoxes({.mouse = false, .title = "", .extra = c.init});
        Main().mnuConsoleClick();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Console()));
        Console().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Console()));
        AnswerBoxesWithReturn(c.name);
        StartAndWait(0);
        EXPECT_FALSE(Computer.Running());
        ASSERT_EQ(seen_.size(), 1U);
        EXPECT_TRUE(seen_[0].text.startsWith(c.text)) << seen_[0].text.toStdString();
        EXPECT_TRUE(seen_[0].aboveConsole);
        EXPECT_TRUE(seen_[0].hadTheKeyboard);
        EXPECT_TRUE(Console().isVisible());
    }
}

} // namespace
} // namespace velmoran::test
