// The console's output ring as its writers and the view meet it: line
// breaks, tabs, wrapping, the duplicate-line filter, the full ring and its
// scrolling, the log, and writers on two threads while the view refreshes.
#include "ui/console/ConsoleRing.h"
#include "ui/console/ConsoleLog.h"

#include "support/FileSizeLimit.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace velmoran;

namespace {

// Feeds characters and lines to the output ring and reads them back by ring index, through the
// view and through the log. A line end is held as pending until the next write, so a test that
// needs the new line to exist writes a zero character first. Lines come back padded with blanks,
// which Text trims before comparing. The view follows the newest lines unless it has been
// scrolled, and SaveConsoleLog puts the log on disk, returning an empty string for success.
std::unique_ptr<tConsoleRing> NewRing() { return std::make_unique<tConsoleRing>(); }

void Write(tConsoleRing& ring, std::string_view text) {
    for (const char c : text) ring.WriteChar(c);
}

// Ring line Index without its trailing blanks.
std::string Text(const tConsoleRing& ring, int32_t index) {
    std::string line = ring.Line(index);
    // On a blank line find_last_not_of returns npos, and npos + 1 is 0, so the whole line is
    // erased.
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

// The lines in use, oldest first, without trailing blanks.
std::vector<std::string> Lines(const tConsoleRing& ring) {
    std::vector<std::string> lines;
    // Counting up from index 0 gives the oldest line first just until the ring wraps.
    for (int32_t i = 0; i <= ring.LineIndex(); ++i) lines.push_back(Text(ring, i));
    return lines;
}

TEST(ConsoleRingTest, TabPadsToTheNextFourthColumnAndNeverFillsTheLine) {
    struct tCase {
        int32_t column;
        int32_t spaces;
    };
    // From column 86 the next stop is 88, two spaces. From 88 the stop would be 92, but padding
    // ends at 89, the last column; at 89 nothing is added.
    for (const tCase c : {tCase{89, 0}, tCase{88, 1}, tCase{86, 2}, tCase{1, 3}, tCase{0, 4}}) {
        auto ring = NewRing();
        if (c.column >= 1) {
            // A later line starts at column 1.
            Write(*ring, "x\n");
            // Begins the pending line, so that the column is already 1 and column - 1 letters
            // reach the wanted one.
            ring->WriteChar('\0');
            Write(*ring, std::string(static_cast<size_t>(c.column - 1), 'a'));
        }
        ASSERT_EQ(ring->Column(), c.column);
        const int32_t line = ring->LineIndex();
        ring->WriteChar('\t');
        EXPECT_EQ(ring->Column(), c.column + c.spaces) << "tab at column " << c.column;
        EXPECT_EQ(ring->LineIndex(), line) << "tab at column " << c.column;
    }
}

TEST(ConsoleRingTest, TheFirstLineHolds90CharactersAndLaterLines89) {
    auto ring = NewRing();
    // The 200 characters split as 90 + 89 + 21, because later lines leave column 0 unused.
    Write(*ring, std::string(200, 'x'));
    EXPECT_EQ(ring->LineIndex(), 2);
    EXPECT_EQ(Text(*ring, 0), std::string(90, 'x'));
    EXPECT_EQ(Text(*ring, 1), std::string(89, 'x'));
    EXPECT_EQ(Text(*ring, 2), std::string(21, 'x'));
}

TEST(ConsoleRingTest, LineEndsCarriageReturnsAndZero) {
    auto ring = NewRing();
    Write(*ring, "a");
    ring->EndLine();
    ring->EndLine(); // two ends make one break
    // The carriage return is dropped and the second newline makes a blank line, where a second
    // EndLine made none.
    Write(*ring, "b\r\n\nc");
    ring->WriteChar('\0'); // nothing pending: nothing happens
    EXPECT_EQ(Lines(*ring), (std::vector<std::string>{"a", "b", "", "c"}));
    ring->EndLine();
    ring->WriteChar('\0'); // begins the pending blank line
    EXPECT_EQ(ring->LineIndex(), 4);
    EXPECT_EQ(Text(*ring, 4), "");
    EXPECT_EQ(ring->Line(3).find('\r'), std::string::npos);
}

TEST(ConsoleRingTest, ALineOf89CharactersLeavesAnEmptyLineBeforeTheNextText) {
    auto ring = NewRing();
    Write(*ring, "first\n");
    Write(*ring, std::string(89, 'y'));
    // The 89 characters have filled the line to its end, so this EndLine ends the line after it,
    // which stays empty.
    ring->EndLine();
    Write(*ring, "next");
    EXPECT_EQ(Lines(*ring), (std::vector<std::string>{"first", std::string(89, 'y'), "", "next"}));
}

TEST(ConsoleRingTest, IgnoringEqualStringsWritesOverTheRepeat) {
    auto ring = NewRing();
    ring->SetIgnoreEqualStrings(true);
    Write(*ring, "abc\nabc\n");
    // The repeat stays visible until the next write begins.
    EXPECT_EQ(Lines(*ring), (std::vector<std::string>{"abc", "abc"}));
    Write(*ring, "x");
    EXPECT_EQ(Lines(*ring), (std::vector<std::string>{"abc", "x"}));

    // Off, the repeat stays.
    auto plain = NewRing();
    Write(*plain, "abc\nabc\nx");
    EXPECT_EQ(Lines(*plain), (std::vector<std::string>{"abc", "abc", "x"}));
}

TEST(ConsoleRingTest, TheFirstLineIsNotComparedBeforeTheRingWraps) {
    auto ring = NewRing();
    ring->SetIgnoreEqualStrings(true);
    // Line 35,999 holds old text equal to the first line: no comparison.
    for (int32_t i = 0; i < tConsoleRing::kLines - 1; ++i) Write(*ring, "old\n");
    // The loop filled indexes 0 to 35,998, so this abc lands on 35,999 and its line end is still
    // pending: the ring has not wrapped. If the first abc after Clear were compared with it, z
    // would overwrite that line and LineIndex would stay 0.
    Write(*ring, "abc\n");
    ring->Clear();
    Write(*ring, "abc\nz");
    EXPECT_EQ(ring->LineIndex(), 1);
    EXPECT_EQ(Text(*ring, 0), "abc");
}

TEST(ConsoleRingTest, AFullRingWrapsAndScrollsOverItsNewest35982Positions) {
    auto ring = NewRing();
    std::string text;
    for (int32_t i = 0; i < tConsoleRing::kLines + 5; ++i) text += "line " + std::to_string(i) + "\n";
    Write(*ring, text);
    Write(*ring, "last");
    EXPECT_TRUE(ring->Wrapped());
    // The oldest line follows the line being written.
    const int32_t oldest = (ring->LineIndex() + 1) % tConsoleRing::kLines;
    EXPECT_EQ(Text(*ring, oldest), "line 6");
    EXPECT_EQ(Text(*ring, ring->LineIndex()), "last");
    EXPECT_EQ(ring->RingToView(oldest), 0);
    EXPECT_EQ(ring->ViewToRing(0), oldest);
    // At the end of the scroll range the newest line is in view row 17, hence 35,999 - 17 =
    // 35,982.
    EXPECT_EQ(ring->ScrollMax(), 35982);
    EXPECT_EQ(ring->ViewPosition(), 35982);

    // Scrolled up, the view shows old lines until new output arrives.
    tConsoleRing::tView view;
    EXPECT_TRUE(ring->SetViewPosition(0));
    ASSERT_TRUE(ring->Refresh(view));
    EXPECT_EQ(view[0].substr(0, 6), "line 6");
    EXPECT_FALSE(ring->Refresh(view));
    ring->WriteChar('!');
    ASSERT_TRUE(ring->Refresh(view));
    EXPECT_EQ(ring->ViewPosition(), 35982);
    EXPECT_EQ(view[17].substr(0, 5), "last!");
    EXPECT_EQ(view[18], "");
}

TEST(ConsoleRingTest, TheScrollBarComesWithTheNineteenthLine) {
    auto ring = NewRing();
    for (int i = 0; i < 18; ++i) Write(*ring, "l\n");
    Write(*ring, "l");
    EXPECT_EQ(ring->LineIndex(), 18);
    // Line indexes 0 to 17 fit without scrolling; index 18 gives 18 - 17 = 1. After Clear there is
    // nothing to scroll and the value is -1.
    EXPECT_EQ(ring->ScrollMax(), 1);
    EXPECT_EQ(ring->ViewPosition(), 1);
    ring->Clear();
    EXPECT_EQ(ring->ScrollMax(), -1);
    Write(*ring, "a\nb");
    tConsoleRing::tView view;
    ASSERT_TRUE(ring->Refresh(view));
    EXPECT_EQ(view[1].substr(0, 1), "b");
    // Entries past the newest line keep what they held.
    EXPECT_EQ(view[2], "");
}

TEST(ConsoleRingTest, TheLogHoldsEveryLineOldestFirst) {
    auto ring = NewRing();
    std::ostringstream empty;
    ring->WriteLog(empty);
    EXPECT_EQ(empty.str(), std::string(90, ' ') + "\r\n");

    Write(*ring, "one\ntwo");
    test::TempFolder folder;
    const std::string path = folder.File("Velmoran.log");
    std::ofstream(path) << "an older log, longer than the new one ........................................";
    ASSERT_EQ(SaveConsoleLog(*ring, path), "");
    std::ifstream in(path, std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(log, "one" + std::string(87, ' ') + "\r\ntwo" + std::string(87, ' ') + "\r\n");

    EXPECT_NE(SaveConsoleLog(*ring, folder.File("missing/folder/Velmoran.log")), "");

    // A disk that fills up midway leaves the older log as it was.
    for (int i = 0; i < 200; ++i) ring->WriteLine("line " + std::to_string(i));
    const std::string older = test::ReadFile(path);
    {
        // The 200 lines above take 92 bytes each, 18,400 in all, well past this limit of 8192.
        // With the signal ignored, the write that crosses it fails with an error instead of ending
        // the process.
        const test::FileSizeLimit full(8192, test::FileSizeSignal::IgnoredAsTheProgramDoes);
        ASSERT_TRUE(full.Set());
        EXPECT_EQ(SaveConsoleLog(*ring, path),
                  "The log file " + path + " could not be written: File too large");
    }
    EXPECT_EQ(test::ReadFile(path), older);
    // One entry in the folder means the failed attempt left no partial file beside the log.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(ConsoleRingTest, TwoWritersAndTheRefreshLoseNothing) {
    auto ring = NewRing();
    constexpr int kPerWriter = 3000;
    // Each writer writes its letter and a running number per line.
    const auto writer = [&](char letter) {
        for (int i = 0; i < kPerWriter; ++i) ring->WriteLine(std::string(1, letter) + std::to_string(i));
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    tConsoleRing::tView view;
    for (int i = 0; i < 2000; ++i) {
        ring->Refresh(view);
        ring->ScrollMax();
    }
    a.join();
    b.join();
    // Begins the pending line after the last one, so LineIndex is 6000 and the loop below covers
    // each written line; 6000 lines do not wrap the ring.
    ring->WriteChar('\0');
    std::vector<int> next(2, 0);
    for (int32_t i = 0; i < ring->LineIndex(); ++i) {
        const std::string line = Text(*ring, i);
        ASSERT_FALSE(line.empty()) << "line " << i;
        const int writerIndex = line[0] - 'a';
        ASSERT_TRUE(writerIndex == 0 || writerIndex == 1) << line;
        // The two writers may interleave in any order, but each one's numbers must come in
        // sequence, so a lost, doubled or torn line shows here.
        EXPECT_EQ(line.substr(1), std::to_string(next[writerIndex])) << "line " << i;
        ++next[writerIndex];
    }
    EXPECT_EQ(next[0], kPerWriter);
    EXPECT_EQ(next[1], kPerWriter);
}

} // namespace
