/*
 * Drives one 32-bit bitmap through sizing, filling, clearing, streaming, copying and file loading,
 * and checks its pixels, its flags and the change notice after each. The fixture hands each of its
 * tests a fresh empty bitmap with a watcher attached before anything is sized, so the call counts
 * start at zero. Pixel memory runs top line first even though the header height is positive, and
 * the stream, picture and file tests all check against that order. Refused sizes and failed loads
 * leave the bitmap empty with null memory, whatever it held before.
 */
#include "gfx/NoxBitmap.h"

#include "support/TestPictures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace velmoran;

namespace {

// Counts OnChange calls and remembers the block each one announced, as the
// bitmap stream does when it re-points its memory.
struct tChangeWatch {
    int calls = 0;
    // Kept so a test can compare it with Bits() afterwards; equality shows the notice came once
    // the new block was in place, not before.
    uint8_t* lastBits = nullptr;
    void Changed(tNoxBitmap& bitmap) {
        ++calls;
        lastBits = bitmap.Bits();
    }
    void Attach(tNoxBitmap& bitmap) {
        // The event is bound to this object's address, so the watcher must stay put and outlive
        // any change the bitmap reports.
        bitmap.OnChange = tNoxBitmap::tChangeEvent::bind<&tChangeWatch::Changed>(this);
    }
};

class Bitmap : public ::testing::Test {
protected:
    void SetUp() override { watch.Attach(bitmap); }

    // Gives every pixel a value of its own: row in the high half, column in the low.
    void Number() {
        // Distinct values expose swapped rows or columns: pixel (4, 2) gets 2 << 16 | 4 = 0x20004.
        // Columns must stay below 65536 or they would run into the row half.
        for (int32_t y = 0; y < bitmap.Height(); ++y)
            for (int32_t x = 0; x < bitmap.Width(); ++x)
                bitmap.SetPixel(x, y, static_cast<uint32_t>(y << 16 | x));
    }

    tNoxGDI32Bitmap bitmap;
    tChangeWatch watch;
};

std::vector<uint8_t> Saved(const tNoxBitmap& bitmap) {
    tNoxMemorySink sink;
    // A non-fatal check, because the function returns a value; after a failed save the caller
    // still gets whatever bytes reached the sink.
    EXPECT_TRUE(bitmap.SaveToStream(sink));
    return sink.Bytes;
}

} // namespace

TEST(BitmapStride, RoundsRowsUpToFourBytes) {
    struct Case {
        int32_t width, bits, stride;
    };
    // The bits of a row are rounded up to a multiple of 32 and turned into bytes: 3 x 24 = 72 bits
    // become 96, or 12 bytes, and 33 one-bit pixels become 64 bits, or 8 bytes. Zero width gives
    // zero, not a minimum of four.
    for (const Case& t : {Case{3, 24, 12}, Case{5, 1, 4}, Case{33, 1, 8}, Case{256, 32, 1024}, Case{1, 8, 4},
                          Case{5, 4, 4}, Case{7, 16, 16}, Case{0, 32, 0}})
        EXPECT_EQ(BitmapStride(t.width, t.bits), t.stride) << t.width << " x " << t.bits;
}

TEST_F(Bitmap, StartsEmptyAs32BitKind) {
    EXPECT_EQ(bitmap.Kind(), bkGDI32);
    EXPECT_EQ(bitmap.Tag(), 0);
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_EQ(bitmap.Bits(), nullptr);
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(tNoxGDI32Bitmap(7).Tag(), 7);
}

TEST_F(Bitmap, SetSizeLaysOutRowsTopLineFirstInMemory) {
    ASSERT_TRUE(bitmap.SetSize(256, 192, 0, true));
    EXPECT_FALSE(bitmap.Empty());
    EXPECT_EQ(bitmap.Stride(), 1024);
    EXPECT_EQ(bitmap.Rows()[0], reinterpret_cast<uint32_t*>(bitmap.Bits()));
    // Row 1 starts exactly 256 x 4 = 1024 bytes after row 0, so the row table walks forward
    // through memory and no row is stored upside down.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(bitmap.Rows()[1]) - reinterpret_cast<uint8_t*>(bitmap.Rows()[0]),
              1024);
    EXPECT_EQ(bitmap.Header().biWidth, 256);
    EXPECT_EQ(bitmap.Header().biHeight, 192); // bottom-up as the platform sees it
    EXPECT_EQ(bitmap.Header().biBitCount, 32);
    EXPECT_EQ(watch.calls, 1);
    EXPECT_EQ(watch.lastBits, bitmap.Bits());
}

TEST_F(Bitmap, SizeChangesAndFills) {
    struct Step {
        int32_t width, height;
        uint8_t fillByte;
        bool fill;
        bool result;
        int32_t wantWidth, wantHeight;
        int changes; // OnChange calls this step adds
        // Expected at both ends of the block, so a fill that stops short of the last row is
        // noticed.
        uint8_t firstByte;
    };
    // Each step starts where the one before ended.
    const Step steps[] = {
        {320, 200, 0x5A, true, true, 320, 200, 1, 0x5A},
        {320, 200, 0x11, true, true, 320, 200, 0, 0x11},  // same size: fill only
        {320, 200, 0x77, false, true, 320, 200, 0, 0x11}, // same size, no fill: pixels kept
        {64, 32, 0, false, true, 64, 32, 1, 0},           // new size: a zeroed block
        {0, 100, 0, true, true, 0, 0, 1, 0},              // a zero side empties
        {0, 100, 0, true, true, 0, 0, 0, 0},              // already empty: nobody told
        {-5, 10, 0, false, true, 0, 0, 0, 0},
        {kMaxBitmapSide, 1, 0, false, true, kMaxBitmapSide, 1, 1, 0},
        {kMaxBitmapSide + 1, 10, 0, false, false, 0, 0, 1, 0}, // refused, and emptied
        {20000, 20000, 0, false, false, 0, 0, 0, 0},
    };
    // The steps share one bitmap, so their order matters: the "already empty" step expects no
    // notice only because the step before it emptied the bitmap. Likewise 20000 x 20000, which
    // would take 1.6 billion bytes, is refused silently because the oversized side before it had
    // already emptied everything.
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        // The watcher counts over the whole test, so each step is judged by the difference.
        const int before = watch.calls;
        EXPECT_EQ(bitmap.SetSize(s.width, s.height, s.fillByte, s.fill), s.result) << "step " << i;
        EXPECT_EQ(bitmap.Width(), s.wantWidth) << "step " << i;
        EXPECT_EQ(bitmap.Height(), s.wantHeight) << "step " << i;
        // Width alone is enough here: whenever a side is zero, negative or refused, both sides are
        // expected to read zero.
        EXPECT_EQ(bitmap.Empty(), s.wantWidth == 0) << "step " << i;
        EXPECT_EQ(watch.calls - before, s.changes) << "step " << i;
        if (!bitmap.Empty()) {
            const size_t size = static_cast<size_t>(bitmap.Height()) * bitmap.Stride();
            EXPECT_EQ(bitmap.Bits()[0], s.firstByte) << "step " << i;
            EXPECT_EQ(bitmap.Bits()[size - 1], s.firstByte) << "step " << i;
        } else {
            EXPECT_EQ(bitmap.Bits(), nullptr) << "step " << i;
            EXPECT_EQ(bitmap.Rows(), nullptr) << "step " << i;
        }
    }
}

TEST_F(Bitmap, ScreenSizeHolds256000Bytes) {
    ASSERT_TRUE(bitmap.SetSize(320, 200, 0, true));
    // Each row is 320 x 4 = 1280 bytes with no padding, times 200 rows.
    EXPECT_EQ(bitmap.Height() * bitmap.Stride(), 256000);
}

TEST_F(Bitmap, ClearWithoutReleaseKeepsEverything) {
    ASSERT_TRUE(bitmap.SetSize(4, 4, 1, true));
    // Reset by hand so the checks below show what Clear does to the flag, not what sizing left in
    // it.
    bitmap.Modified = false;
    bitmap.Clear(false);
    EXPECT_FALSE(bitmap.Empty());
    EXPECT_FALSE(bitmap.Modified);
    bitmap.Clear(true);
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_TRUE(bitmap.Modified);
    // One notice from SetSize and one from Clear(true); Clear(false) must add none.
    EXPECT_EQ(watch.calls, 2);
}

TEST_F(Bitmap, StreamRoundTripKeepsPixelsAndTransparency) {
    ASSERT_TRUE(bitmap.SetSize(5, 3, 0, false));
    Number();
    bitmap.Transparent = true;
    bitmap.TransparentColor = 0x123456;
    const std::vector<uint8_t> bytes = Saved(bitmap);
    // A 32-byte header followed by 60 bytes of pixels. Four-byte pixels always fill whole 32-bit
    // words, so rows carry no padding.
    ASSERT_EQ(bytes.size(), 32u + 5 * 3 * 4);
    EXPECT_EQ(std::memcmp(bytes.data(), "NOXBITMP", 8), 0);
    EXPECT_EQ(bytes[9], bkGDI32);
    // The first memory row, the top line, comes first: pixel (1, 0) at 36.
    EXPECT_EQ(bytes[36], 1);

    tNoxGDI32Bitmap copy;
    tChangeWatch copyWatch;
    copyWatch.Attach(copy);
    tNoxMemorySource source(bytes);
    ASSERT_TRUE(copy.LoadFromStream(source));
    // The load must stop exactly behind its own pixels, so that data following in the same stream
    // can be read next.
    EXPECT_EQ(source.Position(), bytes.size());
    EXPECT_EQ(copy.Width(), 5);
    EXPECT_EQ(copy.Height(), 3);
    EXPECT_TRUE(copy.Transparent);
    EXPECT_EQ(copy.TransparentColor, 0x123456u);
    EXPECT_EQ(copy.GetPixel(4, 2), 0x20004u);
    // Sizing and filling from the stream count as one change, not one for each row.
    EXPECT_EQ(copyWatch.calls, 1);
}

TEST_F(Bitmap, SavingAnEmptyBitmapWritesNothing) {
    tNoxMemorySink sink;
    EXPECT_FALSE(bitmap.SaveToStream(sink));
    // An empty bitmap must be turned down before the header goes out, or the sink would be left
    // with a fragment.
    EXPECT_TRUE(sink.Bytes.empty());
}

TEST_F(Bitmap, LoadRefusesBadStreamsAndStaysEmpty) {
    ASSERT_TRUE(bitmap.SetSize(3, 2, 0, false));
    Number();
    const std::vector<uint8_t> good = Saved(bitmap);
    // Works on a fresh copy of the good stream each time, so a case carries only its own defect.
    // The offset must leave room for the bytes given, since nothing checks it.
    auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        std::vector<uint8_t> stream = good;
        for (uint8_t b : bytes) stream[at++] = b;
        return stream;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
    };
    // Width, height and their product sit at 20, 24 and 28. In the 65536 x 65536 case the true
    // product is 2^32, which wraps to the stored 0 in 32 bits, so a 32-bit product check alone
    // would let it through. The two-byte kind patch shows that more than the low byte is compared.
    const Case cases[] = {
        {"empty", {}},
        {"signature", patched(0, {'X'})},
        {"base version", patched(8, {1})},
        {"kind of another layer", patched(9, {bkGDI})},
        {"kind 12 with our low byte", patched(9, {bkGDI32, 1})},
        {"drawable version", patched(13, {1})},
        {"transparent 2", patched(14, {2})},
        {"GDI version", patched(19, {1})},
        {"product not width x height", patched(28, {7})},
        {"negative width", patched(20, {0xFD, 0xFF, 0xFF, 0xFF})},
        {"zero size", patched(20, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"absurd size", patched(20, {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0})}, // 65536 x 65536
        {"last pixel cut", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"rows missing", std::vector<uint8_t>(good.begin(), good.begin() + 32)},
    };
    for (const Case& t : cases) {
        // Refilled before each case, so being empty afterwards proves the failed load dropped the
        // old picture.
        ASSERT_TRUE(bitmap.SetSize(8, 8, 0xFF, true));
        tNoxMemorySource source(t.stream);
        EXPECT_FALSE(bitmap.LoadFromStream(source)) << t.what;
        EXPECT_TRUE(bitmap.Empty()) << t.what;
        EXPECT_EQ(bitmap.Bits(), nullptr) << t.what;
    }
}

TEST_F(Bitmap, StreamProgressEverySixteenthRow) {
    struct tLog {
        std::vector<std::pair<tNoxProgressStage, int>> reports;
        tRect last;
        void Report(const void*, tNoxProgressStage stage, uint8_t percent, bool, const tRect& rect,
                    std::string_view) {
            reports.emplace_back(stage, percent);
            // Overwritten by each report, so after the run it holds the rectangle of the final
            // one.
            last = rect;
        }
    };
    ASSERT_TRUE(bitmap.SetSize(2, 32, 0, false));
    Number();
    tLog saveLog, loadLog;
    tNoxMemorySink sink;
    ASSERT_TRUE(bitmap.SaveToStream(sink, tNoxProgressEvent::bind<&tLog::Report>(&saveLog)));
    tNoxGDI32Bitmap copy;
    tNoxMemorySource source(sink.Bytes);
    ASSERT_TRUE(copy.LoadFromStream(source, tNoxProgressEvent::bind<&tLog::Report>(&loadLog)));

    using S = tNoxProgressStage;
    // With 32 rows, running reports come after row indexes 15 and 31, measured against the last
    // index: 15 * 100 / 31 = 48 and 31 * 100 / 31 = 100. Row 0 gets no running report of its own.
    const std::vector<std::pair<S, int>> expected = {
        {S::psStarting, 0}, {S::psRunning, 48}, {S::psRunning, 100}, {S::psEnding, 100}};
    EXPECT_EQ(saveLog.reports, expected);
    EXPECT_EQ(loadLog.reports, expected);
    EXPECT_EQ(loadLog.last, (tRect{0, 0, 2, 32}));
    EXPECT_EQ(copy.GetPixel(1, 31), 0x1F0001u);
}

TEST_F(Bitmap, AssignCopiesPixelsOrOnlySettings) {
    tNoxGDI32Bitmap source;
    ASSERT_TRUE(source.SetSize(3, 2, 0, false));
    source.SetPixel(2, 1, 0xABCDEF);
    source.Transparent = true;
    source.TransparentColor = 0x00FF00;

    EXPECT_FALSE(bitmap.Assign(nullptr, false));
    // Assigning a bitmap to itself succeeds; it must not clear the source before copying from it.
    EXPECT_TRUE(bitmap.Assign(&bitmap, false));

    // With true, only the transparency settings travel, so the target stays without pixels.
    ASSERT_TRUE(bitmap.Assign(&source, true));
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_TRUE(bitmap.Transparent);
    EXPECT_EQ(bitmap.TransparentColor, 0x00FF00u);

    ASSERT_TRUE(bitmap.Assign(&source, false));
    EXPECT_EQ(bitmap.Width(), 3);
    EXPECT_EQ(bitmap.GetPixel(2, 1), 0xABCDEFu);
    // The copy owns a separate block, so drawing on one bitmap cannot change the other.
    EXPECT_NE(bitmap.Bits(), source.Bits());

    const tNoxGDI32Bitmap empty;
    // An empty source is a valid one: the call succeeds and the 3 x 2 picture from above is
    // dropped.
    EXPECT_TRUE(bitmap.Assign(&empty, false));
    EXPECT_TRUE(bitmap.Empty());
}

TEST_F(Bitmap, PicturesInAndOut) {
    auto picture = std::make_unique<tNoxPicture>();
    picture->Width = 2;
    picture->Height = 2;
    picture->Pixels = {1, 2, 3, 4};
    // Taken before the move below, which gives up the original picture while its pixels are still
    // needed for comparison.
    tNoxPicture copy = *picture;

    ASSERT_TRUE(bitmap.TakePicture(std::move(picture)));
    // Picture pixels are stored row after row from the top, so (1, 0) is index 1 and (0, 1) is
    // index 2.
    EXPECT_EQ(bitmap.GetPixel(1, 0), 2u);
    EXPECT_EQ(bitmap.GetPixel(0, 1), 3u);
    EXPECT_EQ(bitmap.Rows()[1][1], 4u);

    tNoxPicture out;
    bitmap.Transparent = true;
    ASSERT_TRUE(bitmap.AssignTo(&out));
    EXPECT_EQ(out.Pixels, copy.Pixels);
    EXPECT_TRUE(out.Transparent);
    EXPECT_FALSE(bitmap.AssignTo(nullptr));

    copy.Pixels[0] = 9;
    ASSERT_TRUE(bitmap.AssignFrom(&copy));
    EXPECT_EQ(bitmap.GetPixel(0, 0), 9u);

    const tNoxPicture empty;
    // An empty picture empties the bitmap and counts as success, while a null pointer below is a
    // failure.
    EXPECT_TRUE(bitmap.AssignFrom(&empty));
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_FALSE(bitmap.AssignFrom(nullptr));

    // Pixels that do not cover the sides would give rows into nowhere.
    auto shortPicture = std::make_unique<tNoxPicture>();
    shortPicture->Width = 4;
    shortPicture->Height = 4;
    // One short of the 4 x 4 = 16 pixels needed.
    shortPicture->Pixels.resize(15);
    EXPECT_FALSE(bitmap.TakePicture(std::move(shortPicture)));
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_FALSE(bitmap.TakePicture(nullptr));
}

TEST_F(Bitmap, LoadFromFileShowsTheTopLineInTheFirstRow) {
    test::tBmpSpec spec;
    // Bottom-up: blue, white stored first; red, green are the top line.
    spec.pixelBytes = {0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, /**/ 0, 0, 0xFF, 0, 0xFF, 0, 0, 0};
    const std::vector<uint8_t> bytes = test::MakeBmp(spec);
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("velmoran-bitmap-" + std::to_string(::getpid()) + ".BMP");
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // the load opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    ASSERT_TRUE(bitmap.LoadFromFile(path.string()));
    EXPECT_EQ(bitmap.Width(), 2);
    // The file stores blue, green, red; in memory a pixel reads 0xRRGGBB, so the bytes 0, 0, 0xFF
    // become 0xFF0000.
    EXPECT_EQ(bitmap.Rows()[0][0], 0xFF0000u);
    EXPECT_EQ(bitmap.Rows()[0][1], 0x00FF00u);
    EXPECT_EQ(bitmap.Rows()[1][0], 0x0000FFu);
    EXPECT_EQ(watch.lastBits, bitmap.Bits());

    // A file that cannot be opened also costs the bitmap the picture it had just loaded.
    EXPECT_FALSE(bitmap.LoadFromFile(path.string() + ".missing"));
    EXPECT_TRUE(bitmap.Empty());
    std::filesystem::remove(path);
}
