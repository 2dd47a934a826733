// The main window's screen while no frame shows: the surface a start makes
// or keeps, and the message of a pending start or reset, seen in a grab.
#include "MainWindowFixture.h"
#include "gfx/NoxBitmap.h"
#include "support/QtTestEnvironment.h"
#include "ui/surfaces/NoxCanvas2D.h"
#include "ui/surfaces/NoxGLCanvas2D.h"

#include <QImage>

namespace velmoran::test {
namespace {

class MainWindowScreenTest : public MainWindowTest {
protected:
    void TearDown() override {
        TNoxGLCanvas2D::ForceContextFailure(false);
        MainWindowTest::TearDown();
    }

    // The box around the red pixels of the screen's grab; empty for none.
    QRect RedBox() {
        const QImage image = Main().EmuScreen().grab().toImage();
        QRect box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor colour = image.pixelColor(x, y);
                if (colour.red() > 200 && colour.green() < 60 && colour.blue() < 60) box |= QRect(x, y, 1, 1);
            }
        return box;
    }
};

TEST_F(MainWindowScreenTest, OpenGLThatCannotBeHadGivesARasterSurfaceQuietlyAndARasterStartKeepsItsSurface) {
    Open({}, "[Video]\nOpenGLRender=1\n");
    TNoxGLCanvas2D::ForceContextFailure(true);
    RunMachine([&] {
        ASSERT_NE(Main().Canvas(), nullptr);
        EXPECT_EQ(Main().Canvas()->Kind(), sckGDI);
        EXPECT_TRUE(Main().Canvas()->Attached());
        EXPECT_EQ(Main().Canvas()->Control(), &Main().EmuScreen());
    });
    EXPECT_TRUE(dialogs_.messages.empty());

    Main().Menu().mnuOpenGLRendering->trigger();
    ASSERT_FALSE(Main().Flags().OpenGLRender());
    RunMachine([&] { EXPECT_EQ(Main().Canvas()->Kind(), sckBitmap); });
    const TNoxCanvas2D* raster = Main().Canvas();
    RunMachine([&] { EXPECT_EQ(Main().Canvas(), raster); });
    EXPECT_TRUE(dialogs_.messages.empty());
}

TEST_F(MainWindowScreenTest, APendingStartOrResetShowsItsMessageRedAboveTheMiddle) {
    Open();
    TMainForm& main = Main();
    // Stopped, the screen fills the panel and shows nothing.
    EXPECT_EQ(main.EmuScreen().geometry(), main.CenterPanel().rect());
    EXPECT_TRUE(RedBox().isEmpty());

    main.btnStartClick();
    EXPECT_EQ(main.ScreenMessage(), "Launch");
    const QRect launch = RedBox();
    ASSERT_FALSE(launch.isEmpty());
    const QSize screen = main.EmuScreen().size();
    // Centred across, its text box's middle 30 pixels above the middle;
    // the letters sit within the line's height of 37-pixel type.
    EXPECT_NEAR(launch.center().x(), screen.width() / 2, 3);
    EXPECT_NEAR(launch.center().y(), screen.height() / 2 - 30, 12);
    EXPECT_GT(launch.width(), 80);
    EXPECT_GT(launch.height(), 20);

    // The reset's message once the old run has ended.
    int runs = 0;
    std::function<void()> reset = [&] {
        if (!Computer.Running()) {
            QTimer::singleShot(5, &main, reset);
            return;
        }
        ++runs;
        main.btnStartClick();
    };
    QTimer::singleShot(0, &main, reset);
    main.ResetTimerTimer();
    ASSERT_EQ(runs, 1);
    EXPECT_EQ(main.ScreenMessage(), "Rebooting");
    const QRect rebooting = RedBox();
    EXPECT_NEAR(rebooting.center().x(), screen.width() / 2, 3);
    EXPECT_GT(rebooting.width(), launch.width());
    main.ResetTimer().stop();
    main.Menu().mnuShowScreenMessages->trigger();
    ASSERT_FALSE(main.Flags().ShowScreenMessages());
    main.btnStartClick();
    EXPECT_EQ(main.ScreenMessage(), "");
    EXPECT_TRUE(RedBox().isEmpty());
    main.ResetTimer().stop();
}

TEST_F(MainWindowScreenTest, ARunStartsBlackRatherThanOnTheLastFrameOfTheRunBefore) {
    Open();
    // The picture of the run before, all green; it outlives both runs.
    tNoxGDI32Bitmap frame;
    ASSERT_TRUE(frame.SetSize(320, 200, 0, false));
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 320; ++x) frame.SetPixel(x, y, 0x00FF00);
    const auto middle = [&] {
        Pump();
        const QImage image = Main().CenterPanel().grab().toImage();
        return image.pixel(image.width() / 2, image.height() / 2) & 0xFFFFFF;
    };
    RunMachine([&] {
        Computer.PresentFrame(&frame, 320, 200, -1);
        EXPECT_EQ(middle(), 0x00FF00U);
    });
    // The recorder draws no picture of its own.
    RunMachine([&] { EXPECT_EQ(middle(), 0U); });
}

} // namespace
} // namespace velmoran::test
