/*
 * Checks the path from a file name to a decoded bitmap. PictureKind picks the decoder from the
 * extension, and LoadPictureAsBitmap reads the file, decodes it and answers null on failure. The
 * PictureFiles fixture gives each test its own folder of small files, and tProgressLog records the
 * progress reports sent during a load.
 */
#include "gfx/NoxPictureLoader.h"

#include "support/TestPictures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace velmoran;
namespace fs = std::filesystem;

namespace {

// A 2 x 1 BMP: red, then blue.
std::vector<uint8_t> RedBlueBmp() {
    test::tBmpSpec spec;
    spec.height = 1;
    // BMP pixels are stored blue, green, red, so 0, 0, 0xFF is red. Two pixels take 6 bytes, and
    // the last two zeros pad the row to a multiple of four.
    spec.pixelBytes = {0, 0, 0xFF, 0xFF, 0, 0, 0, 0};
    return test::MakeBmp(spec);
}

class PictureFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name make the folder unique, so tests running side by side
        // do not delete each other's files.
        folder_ =
            fs::temp_directory_path() / ("velmoran-pictures-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path path = folder_ / name;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before anyone opens the path.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    std::string Folder(const std::string& name) {
        fs::create_directory(folder_ / name);
        return (folder_ / name).string();
    }

    fs::path folder_;
};

struct tRecordedReport {
    const void* sender;
    tNoxProgressStage stage;
    int percent;
};

struct tProgressLog {
    std::vector<tRecordedReport> reports;
    void Report(const void* sender, tNoxProgressStage stage, uint8_t percent, bool, const tRect&,
                std::string_view) {
        // Keeps just the fields the tests compare; the other arguments are ignored.
        reports.push_back({sender, stage, percent});
    }
    // The event holds a pointer to this log, so the log must stay in place for as long as the
    // event may be called.
    tNoxProgressEvent Event() { return tNoxProgressEvent::bind<&tProgressLog::Report>(this); }
};

} // namespace

TEST(PictureKind, ExtensionChoosesTheDecoder) {
    struct Case {
        const char* name;
        const char* kind;
    };
    // Blanks around the name and letter case do not matter. Only the last extension counts, so
    // "pic.bmp.txt" has no decoder, and without a dot "bmp" is a bare name.
    for (const Case& t : {Case{"pic.bmp", "BMP"}, Case{"PIC.BMP", "BMP"}, Case{" a/b.c/pic.Jpg ", "JPEG"},
                          Case{"pic.jpeg", "JPEG"}, Case{"pic.jpe", "JPEG"}, Case{"pic.png", ""},
                          Case{"bmp", ""}, Case{"pic.bmp.txt", ""}, Case{"pic.", ""}, Case{"", ""}})
        EXPECT_EQ(PictureKind(t.name), t.kind) << '"' << t.name << '"';
}

TEST_F(PictureFiles, LoadsJpegNamedWithBlanksAround) {
    const std::vector<uint32_t> pixels(8 * 8, 0x3060C0);
    const std::string path = Write("pic.jpe", test::MakeJpeg(8, 8, pixels));
    // The blanks are not part of the file's name on disk, so the load succeeds only if they are
    // trimmed before opening.
    const auto picture = LoadPictureAsBitmap("  " + path + " ", tNoxPixelFormat::pf32bit);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Width, 8);
    EXPECT_EQ(picture->Height, 8);
}

TEST_F(PictureFiles, LowerCaseBmpLoadsTopLeftFirst) {
    const auto picture = LoadPictureAsBitmap(Write("pic.bmp", RedBlueBmp()), tNoxPixelFormat::pfCustom);
    ASSERT_NE(picture, nullptr);
    // Pixels come out as 0xRRGGBB, although the file stores blue first.
    EXPECT_EQ(picture->Pixels, (std::vector<uint32_t>{0xFF0000, 0x0000FF}));
}

TEST_F(PictureFiles, AnswersNullForWhatItCannotLoad) {
    const std::string bmp = Write("good.bmp", RedBlueBmp());
    const std::string text = "not a picture\n";
    struct Case {
        const char* what;
        std::string name;
        tNoxPixelFormat format;
    };
    // Each entry fails for one reason: the folder has a fitting extension, the PNG holds valid BMP
    // bytes, and the two refused formats are asked of a good file.
    const Case cases[] = {
        {"empty name", "   ", tNoxPixelFormat::pf32bit},
        {"missing file", (folder_ / "missing.bmp").string(), tNoxPixelFormat::pf32bit},
        {"folder", Folder("folder.bmp"), tNoxPixelFormat::pf32bit},
        {"png", Write("pic.png", RedBlueBmp()), tNoxPixelFormat::pf32bit},
        {"text named bmp", Write("text.bmp", {text.begin(), text.end()}), tNoxPixelFormat::pf32bit},
        {"text named jpg", Write("text.jpg", {text.begin(), text.end()}), tNoxPixelFormat::pf32bit},
        {"empty file", Write("empty.bmp", {}), tNoxPixelFormat::pf32bit},
        {"8-bit format wanted", bmp, tNoxPixelFormat::pf8bit},
        {"24-bit format wanted", bmp, tNoxPixelFormat::pf24bit},
    };
    for (const Case& t : cases) EXPECT_EQ(LoadPictureAsBitmap(t.name, t.format), nullptr) << t.what;
    // The same file loads when the format is allowed, so the format entries above failed because
    // of the format.
    EXPECT_NE(LoadPictureAsBitmap(bmp, tNoxPixelFormat::pfDevice), nullptr);
}

TEST_F(PictureFiles, ReportsStartAndEndAlsoWhenDecodingFails) {
    tProgressLog good, bad;
    ASSERT_NE(LoadPictureAsBitmap(Write("a.bmp", RedBlueBmp()), tNoxPixelFormat::pf32bit, good.Event()),
              nullptr);
    // The name selects the JPEG decoder but the bytes are a BMP, so the failure comes after the
    // start has been reported.
    EXPECT_EQ(LoadPictureAsBitmap(Write("b.jpg", RedBlueBmp()), tNoxPixelFormat::pf32bit, bad.Event()),
              nullptr);
    for (const tProgressLog* log : {&good, &bad}) {
        // The end report must also follow a failed decode, or a progress display would stay open.
        ASSERT_EQ(log->reports.size(), 2u);
        EXPECT_EQ(log->reports[0].stage, tNoxProgressStage::psStarting);
        EXPECT_EQ(log->reports[0].percent, 0);
        EXPECT_EQ(log->reports[1].stage, tNoxProgressStage::psEnding);
        EXPECT_EQ(log->reports[1].percent, 100);
    }
}
