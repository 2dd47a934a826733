// The program as a user first meets it, under a real X server: a fresh
// folder starts on the Z80 + TMS9918 demonstration, Start runs it, and its
// picture fills the main window's screen scaled by the layout rule, upright,
// with the raster surface and with OpenGL.
#include "emu/Emu.h"
#include "support/FakeDialogService.h"
#include "support/FakeSoundDevices.h"
#include "support/QtTestEnvironment.h"
#include "support/TempFolder.h"
#include "ui/app/EmuScreenLayout.h"
#include "ui/app/Program.h"
#include "ui/surfaces/NoxGLCanvas2D.h"

#include <QImage>
#include <QOpenGLWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace velmoran::test {
namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 192;
constexpr uint32_t kDarkBlue = 0x5455ED; // the demonstration's first backdrop

class DemoMachineWindowTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        // The GL driver keeps two small blocks from a module it unloads at
        // exit, which the leak check can neither name nor suppress; the
        // raster case checks this same window for leaks.
        if (GetParam()) __lsan_disable();
#endif
        // The program's folder as the build lays it out, the demonstration's
        // assembled program included.
        for (const char* part : {"Configs", "Library"})
            std::filesystem::copy(std::string(VELMORAN_PROGRAM_FOLDER) + part, folder_.File(part),
                                  std::filesystem::copy_options::recursive);
        folder_.Write("velmoran.ini", GetParam() ? "[Video]\nOpenGLRender=1\n" : "[Video]\nOpenGLRender=0\n");
        program_ = std::make_unique<tProgram>(folder_.File("velmoran"), dialogs_,
                                              std::make_unique<FakeSoundDevices>(std::vector<std::string>{}));
        program_->Show();
        Main().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Main()));
    }
    void TearDown() override {
        Computer.Stop();
        program_.reset();
#if defined(__SANITIZE_ADDRESS__)
        if (GetParam()) __lsan_enable();
#endif
    }

    TMainForm& Main() { return program_->MainForm(); }

    // The picture the frame holds at (X, Y), Y counted from its top line. An
    // OpenGL run presents a power-of-two copy whose bottom lines hold it.
    static uint32_t FramePixel(int x, int y) {
        const tNoxGDI32Bitmap& frame = *Computer.LastFrame();
        return frame.GetPixel(x, frame.Height() - Computer.LastHeight() + y) & 0xFFFFFF;
    }

    QImage GrabScreen() {
        TNoxCanvas2D* canvas = Main().Canvas();
        if (auto* gl = dynamic_cast<TNoxGLCanvas2D*>(canvas)) return gl->GLView()->grabFramebuffer();
        return Main().EmuScreen().grab().toImage();
    }

    TempFolder folder_;
    FakeDialogService dialogs_;
    std::unique_ptr<tProgram> program_;
};

TEST_P(DemoMachineWindowTest, StartShowsTheDemonstrationsPictureScaledAndUpright) {
    TMainForm& main = Main();
    EXPECT_EQ(main.Flags().PCConfig(), "tms-demo");
    EXPECT_EQ(main.windowTitle(), "Velmoran - Z80 + TMS9918 demonstration");
    ASSERT_TRUE(main.StartButton().isEnabled());

    bool shown = false;
    int polls = 0;
    std::function<void()> look = [&] {
        // A few frames in, the program has drawn its screen.
        if (!Computer.Running() || Computer.LastFrame() == nullptr || ++polls < 10) {
            if (polls < 500)
                QTimer::singleShot(20, &main, look);
            else
                Computer.Stop();
            return;
        }
        shown = true;
        ASSERT_EQ(Computer.LastHeight(), kHeight);
        EXPECT_EQ(main.Canvas()->Kind(), GetParam() ? sckOpenGL : sckBitmap);

        // Where the layout rule puts it.
        const tEmuScreenGeometry expected = LayoutEmuScreen(
            main.CenterPanel().width(), main.CenterPanel().height(), kHeight, Computer.LastAspect());
        ASSERT_TRUE(expected.Visible);
        EXPECT_GT(expected.Width, kWidth) << "the window leaves room to scale";
        EXPECT_EQ(main.EmuScreen().geometry(),
                  QRect(expected.Left, expected.Top, expected.Width, expected.Height));

        // Each sampled pixel of the frame at its scaled place; line 0 on top.
        const QImage screen = GrabScreen();
        ASSERT_EQ(screen.size(), QSize(expected.Width, expected.Height));
        int mismatches = 0;
        int asymmetric = 0;
        for (int y = 0; y < kHeight; y += 7) {
            for (int x = 3; x < kWidth; x += 11) {
                const int sx = (2 * x + 1) * expected.Width / (2 * kWidth);
                const int sy = (2 * y + 1) * expected.Height / (2 * kHeight);
                const uint32_t want = FramePixel(x, y);
                const uint32_t got = screen.pixel(sx, sy) & 0xFFFFFF;
                if (got != want && ++mismatches <= 5)
                    ADD_FAILURE() << "frame (" << x << ", " << y << ") " << std::hex << want << " shows "
                                  << got;
                asymmetric += want != FramePixel(x, kHeight - 1 - y);
            }
        }
        EXPECT_EQ(mismatches, 0);
        // Upside down would not pass unnoticed.
        EXPECT_GT(asymmetric, 0);
        EXPECT_EQ(FramePixel(0, 0), kDarkBlue);
        EXPECT_EQ(screen.pixel(1, 1) & 0xFFFFFF, kDarkBlue);
        // VELMORAN_WINDOW_PICTURE names a PNG to look at the running window in.
        if (const char* picture = std::getenv("VELMORAN_WINDOW_PICTURE")) main.grab().save(picture);
        main.btnStopClick();
    };
    QTimer::singleShot(0, &main, look);
    main.btnStartClick();
    main.ResetTimerTimer();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(Computer.Running());
    EXPECT_TRUE(dialogs_.messages.empty()) << dialogs_.messages.front();
}

INSTANTIATE_TEST_SUITE_P(Surfaces, DemoMachineWindowTest, ::testing::Values(false, true),
                         [](const auto& surface) { return surface.param ? "OpenGL" : "Raster"; });

} // namespace
} // namespace velmoran::test
