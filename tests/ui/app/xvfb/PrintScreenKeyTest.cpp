// Print Screen on an X server where a desktop's screenshot shortcut has taken
// the key, as desktops do: no window gets its events, and still the machine
// gets it, down and up, from the key timer's poll of the keyboard.
#include "support/QtTestEnvironment.h"
#include "support/X11Keyboard.h"
#include "ui/app/MainWindowFixture.h"

namespace velmoran::test {
namespace {

constexpr uint32_t kPrintKeysym = 0xFF61;

class PrintScreenKeyTest : public MainWindowTest {};

TEST_F(PrintScreenKeyTest, PrintScreenTakenByTheDesktopStillReachesTheMachine) {
    X11Keyboard keyboard;
    ASSERT_TRUE(keyboard.Grab(kPrintKeysym));
    Open();
    RunMachine([&] {
        ASSERT_TRUE(keyboard.Press(kPrintKeysym));
        QTest::qWait(100);
        ASSERT_TRUE(keyboard.Release(kPrintKeysym));
        QTest::qWait(100);
        EXPECT_EQ(KeysSeen(), (std::vector<KeySeen>{{44, true}, {44, false}}));
    });
}

} // namespace
} // namespace velmoran::test
