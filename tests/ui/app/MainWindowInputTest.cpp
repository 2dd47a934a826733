// Keys and mouse reaching a running machine from the main window, as the
// host sends them: key events with their native keysyms and scan codes, and
// mouse events on the screen with a pointer the test watches.
#include "MainWindowFixture.h"
#include "support/QtTestEnvironment.h"
#include "ui/app/CursorService.h"
#include "ui/app/KeyStatePoll.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>

namespace velmoran::test {
namespace {

// Keeps the pointer in plain fields, so a capture does not move the desktop's own pointer through
// this service. A test reads them to see what the window did, or writes position to act as the
// user moving the pointer away.
class FakeCursor final : public tCursorService {
public:
    QPoint position{0, 0};
    bool visible = true;
    int moves = 0;

    QPoint Position() const override { return position; }
    void SetPosition(QPoint to) override {
        position = to;
        ++moves;
    }
    bool Visible() const override { return visible; }
    void SetVisible(bool show) override { visible = show; }
};

// The keyboard's state as the key timer polls it, set by the test.
class FakeKeyPoll final : public tKeyStatePoll {
public:
    // Flag i belongs to kPolledKeys[i]; all keys start up.
    tPolledKeyStates down{};
    // Copies the whole state and changes nothing, so a second tick without a change reads the same
    // keys.
    bool Read(tPolledKeyStates& states) override {
        states = down;
        return true;
    }
};

// X11 keysyms and evdev codes (the native scan code is the evdev code + 8).
struct NativeKey {
    const char* what;
    uint32_t keysym;
    // Without the offset of 8, which SendKey adds: keypad Enter's 96 goes out as scan code 104.
    uint32_t evdev;
    int qtKey;
};

class MainWindowInputTest : public MainWindowTest {
protected:
    // Builds the event by hand, as QTest's key functions take no native codes. It goes to the
    // widget with the focus, as a real key would, or to the main window when there is none, and
    // has been delivered when the call returns.
    void SendKey(QEvent::Type type, const NativeKey& key, bool repeat = false) {
        QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &Main();
        QKeyEvent event(type, key.qtKey, Qt::NoModifier, key.evdev + 8, key.keysym, 0, QString(), repeat);
        QApplication::sendEvent(target, &event);
    }
    void Tap(const NativeKey& key) {
        SendKey(QEvent::KeyPress, key);
        SendKey(QEvent::KeyRelease, key);
    }

    void SendKeyWindows() {
        const NativeKey leftSuper{"left Super", 0xFFEB, 125, Qt::Key_Super_L};
        Tap(leftSuper);
    }

    QWidget& Screen() { return Main().EmuScreen(); }
    QPoint Centre() { return QPoint(Screen().width() / 2, Screen().height() / 2); }
    QPoint GlobalCentre() { return Screen().mapToGlobal(Centre()); }

    void Press(Qt::MouseButton button) { QTest::mousePress(&Screen(), button, {}, Centre()); }
    void Release(Qt::MouseButton button) { QTest::mouseRelease(&Screen(), button, {}, Centre()); }
    // Delta counts from the centre, not from the last move. The held buttons come from Qt's own
    // state, so a move after Press(Qt::LeftButton) carries the left button.
    void MoveBy(QPoint delta) {
        const QPoint local = Centre() + delta;
        QMouseEvent event(QEvent::MouseMove, QPointF(local), QPointF(Screen().mapToGlobal(local)),
                          Qt::NoButton, QApplication::mouseButtons(), Qt::NoModifier);
        QApplication::sendEvent(&Screen(), &event);
    }

    // Outlives the window that uses it: TearDown destroys the program before the fixture's members
    // go.
    FakeCursor cursor_;
};

TEST_F(MainWindowInputTest, HostKeysReachTheMachineByMeaningAndPlace) {
    Open();
    const NativeKey keypadEnter{"keypad Enter", 0xFF8D, 96, Qt::Key_Enter};
    const NativeKey enter{"Enter", 0xFF0D, 28, Qt::Key_Return};
    const NativeKey rightShift{"right Shift", 0xFFE2, 54, Qt::Key_Shift};
    const NativeKey keypad8NumLockOff{"keypad 8, Num Lock off", 0xFF97, 72, Qt::Key_Up};
    const NativeKey greyUp{"grey Up", 0xFF52, 103, Qt::Key_Up};
    const NativeKey f11{"F11", 0xFFC8, 87, Qt::Key_F11};
    const NativeKey f12{"F12", 0xFFC9, 88, Qt::Key_F12};
    const NativeKey cyrillicA{"A in a Cyrillic layout", 0x6C6, 30, 0x424};
    const NativeKey held{"S held", 's', 31, Qt::Key_S};
    RunMachine([&] {
        for (const NativeKey& key :
             {keypadEnter, enter, rightShift, keypad8NumLockOff, greyUp, f11, f12, cyrillicA})
            Tap(key);
        // Auto-repeat reaches the machine as one press.
        SendKey(QEvent::KeyPress, held);
        // A held key repeats as release and press pairs with the repeat flag set. Both must be
        // dropped, leaving only the first press and the last release of 83.
        SendKey(QEvent::KeyRelease, held, true);
        SendKey(QEvent::KeyPress, held, true);
        SendKey(QEvent::KeyRelease, held);
        // F11 and F12 leave no entry. Keypad 8 and grey Up share a Qt key but arrive as 104 and
        // 38, and the Cyrillic letter arrives as 65, from its place.
        EXPECT_EQ(KeysSeen(), (std::vector<KeySeen>{{108, true},
                                                    {108, false},
                                                    {13, true},
                                                    {13, false},
                                                    {225, true},
                                                    {225, false},
                                                    {104, true},
                                                    {104, false},
                                                    {38, true},
                                                    {38, false},
                                                    {65, true},
                                                    {65, false},
                                                    {83, true},
                                                    {83, false}}));
    });
}

TEST_F(MainWindowInputTest, WhileTheMachineTakesKeysAltMenusAndShortcutsDoNotOpenAndWhilePausedTheyDo) {
    Open();
    tMainMenu& menu = Main().Menu();
    RunMachine([&] {
        // QTest presses and releases the modifier as a key of its own, so Alt+X gives four
        // entries: 228 down, 88 down, 88 up, 228 up.
        QTest::keyClick(&Main(), Qt::Key_X, Qt::AltModifier);
        // A menu's mnemonic.
        QTest::keyClick(&Main(), Qt::Key_E, Qt::AltModifier);
        // Keys a window would use itself: Tab to move the focus, Space to press a focused button,
        // F10 to enter the menu bar.
        QTest::keyClick(&Main(), Qt::Key_Tab);
        QTest::keyClick(&Main(), Qt::Key_Space);
        QTest::keyClick(&Main(), Qt::Key_F10);
        QTest::keyClick(&Main(), Qt::Key_Q, Qt::ControlModifier);
        // A popup or a close may wait in the event queue, so events run before the checks.
        Pump();
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_EQ(Main().menuBar()->activeAction(), nullptr);
        EXPECT_TRUE(Main().isVisible());
        const std::vector<KeySeen> seen = {{228, true}, {88, true},  {88, false},  {228, false}, {228, true},
                                           {69, true},  {69, false}, {228, false}, {9, true},    {9, false},
                                           {32, true},  {32, false}, {121, true},  {121, false}, {226, true},
                                           {81, true},  {81, false}, {226, false}};
        EXPECT_EQ(KeysSeen(), seen);

        // Paused, the same Alt+E opens the menu, and the later comparison with the unchanged list
        // shows that the machine got none of it.
        Main().btnPauseClick();
        QTest::keyClick(&Main(), Qt::Key_E, Qt::AltModifier);
        EXPECT_EQ(QApplication::activePopupWidget(), menu.mnuEmulation);
        // An open popup holds the input, so it goes before the machine resumes.
        menu.mnuEmulation->hide();
        Pump();
        EXPECT_TRUE(Computer.Paused());
        EXPECT_EQ(KeysSeen(), seen);
        Main().btnPauseClick();
    });
}

TEST_F(MainWindowInputTest, AClickCapturesTheMouseWhichThenSendsRelativeMovesUntilReleased) {
    Open({.mouse = true, .title = "", .extra = ""});
    Main().SetCursorService(cursor_);
    RunMachine([&] {
        EXPECT_EQ(Screen().cursor().shape(), Qt::PointingHandCursor);
        Press(Qt::LeftButton);
        EXPECT_TRUE(Main().MouseCaptured());
        EXPECT_FALSE(cursor_.visible);
        // Capture sets the pointer to the centre, from which moves count: the two moves below
        // arrive as (5, 0) and (0, -3), not as (5, 0) and (-5, -3).
        EXPECT_EQ(cursor_.position, GlobalCentre());
        Main().UpdateControls();
        EXPECT_TRUE(Main().windowTitle().endsWith("   [press middle button or \"Win\" key to release mouse]"))
            << Main().windowTitle().toStdString();
        MoveBy({5, 0});
        EXPECT_EQ(cursor_.position, GlobalCentre());
        MoveBy({0, -3});
        // A tick with the pointer on the screen keeps the capture.
        Main().KeysTimerTimer();
        EXPECT_TRUE(Main().MouseCaptured());
        Release(Qt::LeftButton);
        Press(Qt::RightButton);
        Release(Qt::RightButton);
        // The middle button releases.
        Press(Qt::MiddleButton);
        EXPECT_FALSE(Main().MouseCaptured());
        EXPECT_TRUE(cursor_.visible);
        Main().UpdateControls();
        EXPECT_FALSE(Main().windowTitle().contains("release mouse"));
        Release(Qt::MiddleButton);
        // ... and captures without a button bit.
        Press(Qt::MiddleButton);
        EXPECT_TRUE(Main().MouseCaptured());
        // Left is 1 and right is 2, and moves carry the buttons still held. The middle press that
        // released the mouse and its own release add nothing, so the seventh event comes from the
        // second middle press.
        EXPECT_EQ(MouseEventsSeen(7),
                  (std::vector<MouseSeen>{
                      {1, 0, 0}, {1, 5, 0}, {1, 0, -3}, {0, 0, 0}, {2, 0, 0}, {0, 0, 0}, {0, 0, 0}}));

        // The left Windows key releases.
        SendKeyWindows();
        EXPECT_FALSE(Main().MouseCaptured());
        EXPECT_TRUE(cursor_.visible);

        // So does a pointer that left the screen, at the next tick.
        Press(Qt::LeftButton);
        Release(Qt::LeftButton);
        // A failed ASSERT leaves only this lambda; RunMachine still goes on to stop the machine.
        ASSERT_TRUE(Main().MouseCaptured());
        // One pixel left of the screen, written straight to the fake without a mouse event, so
        // only the tick's look at the pointer can notice it.
        cursor_.position = Screen().mapToGlobal(QPoint(-1, 10));
        Main().KeysTimerTimer();
        EXPECT_FALSE(Main().MouseCaptured());

        // And pausing.
        Press(Qt::LeftButton);
        Release(Qt::LeftButton);
        ASSERT_TRUE(Main().MouseCaptured());
        // Pausing lets go at once, with no tick needed.
        Main().btnPauseClick();
        EXPECT_FALSE(Main().MouseCaptured());
        EXPECT_TRUE(cursor_.visible);
        EXPECT_EQ(Screen().cursor().shape(), Qt::ForbiddenCursor);
        // A paused machine takes no click.
        Press(Qt::LeftButton);
        EXPECT_FALSE(Main().MouseCaptured());
        Main().btnPauseClick();

        // And another window taking the focus, at the next tick.
        Press(Qt::LeftButton);
        Release(Qt::LeftButton);
        ASSERT_TRUE(Main().MouseCaptured());
        QWidget other;
        other.show();
        other.activateWindow();
        // Activation comes later through the window system, and the tick must not look before it
        // has.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        Main().KeysTimerTimer();
        EXPECT_FALSE(Main().MouseCaptured());
        EXPECT_TRUE(cursor_.visible);
    });
    EXPECT_EQ(Screen().cursor().shape(), Qt::ForbiddenCursor);
}

TEST_F(MainWindowInputTest, AMachineWithoutAMouseHandlerGetsNoCaptureAndNoPointingHand) {
    Open();
    Main().SetCursorService(cursor_);
    RunMachine([&] {
        // Without pc.HandleMouse a running machine shows the same cursor as a paused or ended one
        // in the test above.
        EXPECT_EQ(Screen().cursor().shape(), Qt::ForbiddenCursor);
        Press(Qt::LeftButton);
        EXPECT_FALSE(Main().MouseCaptured());
        EXPECT_TRUE(cursor_.visible);
        Release(Qt::LeftButton);
    });
}

// Print Screen sends no reliable key events (a desktop's screenshot shortcut
// takes them): it reaches the machine from the key timer's poll of the
// keyboard, as the two sides of Shift and Ctrl do too, each change once.
TEST_F(MainWindowInputTest, PrintScreenAndTheModifiersSidesReachTheMachineFromTheKeyTimersPoll) {
    Open();
    FakeKeyPoll keyboard;
    Main().SetKeyStatePoll(keyboard);
    const NativeKey print{"Print", 0xFF61, 99, Qt::Key_Print};
    // Sets one key's state and ticks at once, so a press and its release are not merged into a
    // single poll. A key missing from kPolledKeys would change nothing.
    const auto hold = [&](uint16_t virtualKey, bool down) {
        for (size_t i = 0; i < kPolledKeys.size(); ++i)
            if (kPolledKeys[i] == virtualKey) keyboard.down[i] = down;
        Main().KeysTimerTimer();
    };
    RunMachine([&] {
        // Print's own events say nothing.
        Tap(print);
        Main().KeysTimerTimer();
        EXPECT_TRUE(KeysSeen().empty());
        hold(vkPrintScreen, true);
        // An unchanged state reaches the machine once.
        Main().KeysTimerTimer();
        hold(vkPrintScreen, false);
        hold(vkRightShift, true);
        hold(vkRightShift, false);
        hold(vkLeftControl, true);
        hold(vkLeftControl, false);
        EXPECT_EQ(KeysSeen(),
                  (std::vector<KeySeen>{
                      {44, true}, {44, false}, {225, true}, {225, false}, {226, true}, {226, false}}));
        // While paused, nothing is polled.
        Main().btnPauseClick();
        // Pressed and let go within the pause, so the state matches the last poll again once the
        // machine resumes, and the count stays at 6.
        hold(vkPrintScreen, true);
        hold(vkPrintScreen, false);
        Main().btnPauseClick();
        EXPECT_EQ(KeysSeen().size(), 6U);
    });
}

} // namespace
} // namespace velmoran::test
