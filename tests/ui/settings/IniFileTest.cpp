/*
 * Checks the ini reader and writer that the settings classes rest on. Parse or Load fills a
 * tIniFile, reads look a key up by section and name without regard to case, and a value that does
 * not parse gives the caller's fallback. Writes collect keys under their sections, and Text or
 * Save puts them out in that order. Strings are kept literally, while numbers go through
 * ParseIniInteger and its stricter rules.
 */
#include "ui/settings/IniFile.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace velmoran {
namespace {

TEST(IniFile, SectionsAndKeysAreFoundWithoutRegardToCaseAndTheFirstDuplicateWins) {
    tIniFile file;
    // The mark at the start is skipped, and blanks around names and values are trimmed. A value
    // runs from the first '=' to the end of the line, so Path is "a=b". [SETTINGS] continues the
    // earlier section: its PCConfig comes too late to count, but its PCFamily is found.
    file.Parse("\xEF\xBB\xBF"
               "ignored=before any section\r\n"
               "[Settings]\r\n"
               "  PCConfig  =  cpm-z80  \r\n"
               "; a comment=not a key\n"
               "a line without an equals sign\n"
               "pcconfig=second\n"
               "Path=a=b\n"
               "[ cpu ]\n"
               "Overclocking=50\n"
               "[SETTINGS]\n"
               "PCConfig=third\n"
               "PCFamily=CPM\n");
    EXPECT_EQ(file.ReadString("settings", "PCCONFIG", "none"), "cpm-z80");
    EXPECT_EQ(file.ReadString("Settings", "PCFamily", "none"), "CPM");
    EXPECT_EQ(file.ReadString("Settings", "Path", "none"), "a=b");
    EXPECT_EQ(file.ReadInteger("CPU", "overclocking", 0), 50);
    EXPECT_EQ(file.ReadString("Settings", "ignored", "none"), "none");
    EXPECT_EQ(file.ReadString("Settings", "; a comment", "none"), "none");
    EXPECT_EQ(file.ReadString("Video", "PCConfig", "none"), "none");
}

// The value matters only where the text parses; the zeros in the other rows are not compared.
struct IntegerCase {
    const char* text;
    bool parses;
    int32_t value;
};

TEST(IniFile, IntegersAreDecimalOrHexadecimalAndNothingElse) {
    // One matching pair of quotes is taken off, with blanks inside it allowed. Hexadecimal digits
    // fill the 32 bits directly, so $FFFFFFFF is -1 and nine digits are too many, while a decimal
    // number has to fit the signed range: 2147483648 fails. A sign is accepted before decimal
    // digits only.
    const IntegerCase cases[] = {
        {" 42 ", true, 42},
        {"\"7\"", true, 7},
        {"' 7 '", true, 7},
        {"-5", true, -5},
        {"+5", true, 5},
        {"-2147483648", true, INT32_MIN},
        {"2147483647", true, INT32_MAX},
        {"$FF", true, 255},
        {"0x10", true, 16},
        {"0XaB", true, 0xAB},
        {"$FFFFFFFF", true, -1},
        {"", false, 0},
        {"\"\"", false, 0},
        {"abc", false, 0},
        {"12abc", false, 0},
        {"1.5", false, 0},
        {"2147483648", false, 0},
        {"$", false, 0},
        {"0x", false, 0},
        {"$123456789", false, 0},
        {"-$5", false, 0},
        {"+-5", false, 0},
        {"\"5", false, 0},
        {"1 2", false, 0},
    };
    for (const IntegerCase& c : cases) {
        // A value that no case yields, to show that a failed parse leaves the caller's variable
        // alone.
        int32_t value = 12345;
        EXPECT_EQ(ParseIniInteger(c.text, value), c.parses) << c.text;
        EXPECT_EQ(value, c.parses ? c.value : 12345) << c.text;
    }
}

TEST(IniFile, ValuesThatCannotBeReadAsIntegersGiveTheFallback) {
    tIniFile file;
    file.Parse("[Computer]\nEnglishLang=abc\nSyncFreq=2\nModelNumber=\n");
    EXPECT_TRUE(file.ReadBool("Computer", "EnglishLang", true));
    // Asked with both fallbacks, since a single one could agree with a fixed answer by chance.
    EXPECT_FALSE(file.ReadBool("Computer", "EnglishLang", false));
    EXPECT_TRUE(file.ReadBool("Computer", "SyncFreq", false));
    // A key that is present but empty counts as unreadable, not as 0.
    EXPECT_EQ(file.ReadInteger("Computer", "ModelNumber", 9), 9);
    EXPECT_EQ(file.ReadInteger("Computer", "Missing", -3), -3);
}

TEST(IniFile, KeysAreWrittenInTheOrderOfTheirFirstWriteUnderTheirSections) {
    tIniFile file;
    file.WriteBool("Settings", "RecompileBlocks", true);
    file.WriteInteger("CPU", "Overclocking", -25);
    file.WriteString("Settings", "PCConfig", "cpm-z80");
    // This finds the key written first and changes it in place, so its position and its original
    // spelling both stay.
    file.WriteString("settings", "recompileblocks", "0");
    // A line break would end the value and start a key of its own.
    file.WriteString("CPU", "Note", "one\n[Settings]\nPCConfig=injected");
    EXPECT_EQ(file.Text(),
              "[Settings]\nRecompileBlocks=0\nPCConfig=cpm-z80\n[CPU]\nOverclocking=-25\nNote=\n");
}

TEST(IniFile, SavedValuesComeBackUnchanged) {
    test::TempFolder folder;
    const std::string path = folder.File("round.ini");
    // Values that tempt a writer to quote or escape, or a reader to interpret. "'quoted'" keeps
    // its quotes and "$FF" stays text, because the stripping and converting belong to integer
    // reads alone.
    const std::string values[] = {
        "C:\\Images\\disk.img", "say \"hi\"", "a,b,c", "x=y", "Русский", "'quoted'", "$FF"};
    tIniFile file;
    for (size_t i = 0; i < std::size(values); ++i)
        file.WriteString("Values", "Key" + std::to_string(i), values[i]);
    std::string error;
    ASSERT_TRUE(file.Save(path, error)) << error;
    tIniFile read;
    ASSERT_TRUE(read.Load(path));
    for (size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(read.ReadString("Values", "Key" + std::to_string(i), "missing"), values[i]);
}

TEST(IniFile, ASaveReplacesTheFileWholeAndLeavesNothingBeside) {
    test::TempFolder folder;
    const std::string path = folder.File("settings.ini");
    // Save does not merge: the old section must vanish, as the new object never read it.
    folder.Write("settings.ini", "[Old]\nUnknown=1\n");
    tIniFile file;
    file.WriteInteger("New", "Value", 1);
    std::string error;
    ASSERT_TRUE(file.Save(path, error)) << error;
    EXPECT_EQ(test::ReadFile(path), "[New]\nValue=1\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(IniFile, AMissingFileReadsAsEmpty) {
    test::TempFolder folder;
    tIniFile file;
    EXPECT_FALSE(file.Load(folder.File("missing.ini")));
    // A folder can be there and still not be read as a file, so it has to give the same answer as
    // a missing one.
    EXPECT_FALSE(file.Load(folder.path().string()));
    EXPECT_EQ(file.Text(), "");
}

} // namespace
} // namespace velmoran
