/*
 * Checks that a script file survives the trip from bytes to editable text and back. Decoding gives
 * UTF-16 text with '\n' for each line break and notes the encoding and the line break it found.
 * Encoding needs both notes to rebuild the bytes, so an edit changes the text and passes the same
 * struct on. The last test makes the trip through the disk and compares the messages of failed
 * reads and writes.
 */
#include "ui/editor/ScriptFileText.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace velmoran {
namespace {

TEST(ScriptFileTextTest, FilesComeBackByteForByteWhateverTheirEncodingAndLineBreaks) {
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string text;
        tScriptFileEncoding encoding;
        tScriptLineBreak lineBreak;
    };
    // Bytes that are not strict UTF-8 make the whole file a byte file, where each byte stands for
    // the code point of the same value: C0 AF becomes U+00C0 U+00AF and goes back unchanged. The
    // mark stays in the text as U+FEFF, which is how it gets written again.
    const Case cases[] = {
        {"LF", "a = 1\nprint a\n", u"a = 1\nprint a\n", tScriptFileEncoding::Utf8, tScriptLineBreak::Lf},
        {"CR LF, no break at the end", "a\r\n\r\nb", u"a\n\nb", tScriptFileEncoding::Utf8,
         tScriptLineBreak::CrLf},
        {"UTF-8 with a mark and a character beyond the basic plane",
         "\xEF\xBB\xBF' \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80\n", u"\uFEFF' \u00e9t\u00e9 \U0001F600\n",
         tScriptFileEncoding::Utf8, tScriptLineBreak::Lf},
        {"one byte per character", "' caf\xE9\xA0\r\nx\r\n", u"' caf\u00e9\u00a0\nx\n",
         tScriptFileEncoding::Bytes, tScriptLineBreak::CrLf},
        {"a sequence cut short at the end", "x\xC3", u"x\u00c3", tScriptFileEncoding::Bytes,
         tScriptLineBreak::Lf},
        {"an overlong form", "\xC0\xAF", u"\u00c0\u00af", tScriptFileEncoding::Bytes, tScriptLineBreak::Lf},
        {"an encoded surrogate", "\xED\xA0\x80", u"\u00ed\u00a0\u0080", tScriptFileEncoding::Bytes,
         tScriptLineBreak::Lf},
        {"empty", "", u"", tScriptFileEncoding::Utf8, tScriptLineBreak::Lf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const tScriptFileText file = DecodeScriptFile(c.bytes);
        EXPECT_TRUE(file.Text == c.text);
        EXPECT_EQ(file.Encoding, c.encoding);
        EXPECT_EQ(file.LineBreak, c.lineBreak);
        EXPECT_EQ(EncodeScriptFile(file), c.bytes);
    }
}

TEST(ScriptFileTextTest, EveryLineBreakIsOneLineAndTheFirstOneDecidesHowLinesAreWritten) {
    tScriptFileText file = DecodeScriptFile("a\r\nb\nc\rd");
    EXPECT_TRUE(file.Text == u"a\nb\nc\nd");
    EXPECT_EQ(EncodeScriptFile(file), "a\r\nb\r\nc\r\nd");
    file = DecodeScriptFile("a\nb\r\n");
    EXPECT_EQ(EncodeScriptFile(file), "a\nb\n");
}

TEST(ScriptFileTextTest, TypedCharactersInAByteFileAreWrittenAsUtf8LeavingTheOtherBytes) {
    tScriptFileText file = DecodeScriptFile("\xE9\n");
    ASSERT_EQ(file.Encoding, tScriptFileEncoding::Bytes);
    // U+0436 does not fit in one byte and is written as D0 B6, while U+00E9 fits and becomes the
    // single byte E9.
    file.Text += u"\u0436\u00e9";
    EXPECT_EQ(EncodeScriptFile(file), "\xE9\n\xD0\xB6\xE9");
}

TEST(ScriptFileTextTest, ReadingAndWritingReportTheSystemsReason) {
    test::TempFolder folder;
    const std::string path = folder.File("Init");
    // FF cannot occur in UTF-8, so this is read as a byte file, and the line inserted below with
    // '\n' must come out with CR LF.
    folder.Write("Init", "a\r\n\xFF\r\n");
    tScriptFileText file;
    std::string error;
    ASSERT_TRUE(ReadScriptFile(path, file, error)) << error;
    file.Text.insert(0, u"' new\n");
    ASSERT_TRUE(WriteScriptFile(path, file, error)) << error;
    EXPECT_EQ(test::ReadFile(path), "' new\r\na\r\n\xFF\r\n");

    EXPECT_FALSE(ReadScriptFile(folder.File("missing"), file, error));
    // The comparison is with the system's own wording for ENOENT; EISDIR and ENOSPC follow below.
    EXPECT_EQ(error, "No such file or directory");

    std::filesystem::create_directory(folder.File("folder"));
    EXPECT_FALSE(WriteScriptFile(folder.File("folder"), file, error));
    EXPECT_EQ(error, "Is a directory");

    // A full disk shows only when the written bytes go out.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_FALSE(WriteScriptFile("/dev/full", file, error));
        EXPECT_EQ(error, "No space left on device");
    }
}

} // namespace
} // namespace velmoran
