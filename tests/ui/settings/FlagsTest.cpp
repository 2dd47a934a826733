/*
 * Checks the program's main settings on their way from the ini file through tFlags to the
 * framework. Load fills in a default for whatever is missing or unreadable, and both Load and the
 * setters copy the machine settings into the global EmuSettings. Save writes a fixed list of keys
 * in a fixed order and drops anything else the file held. When it cannot write, the previous file
 * has to stay as it was, which the later tests provoke with file modes and a pipe.
 */
#include "ui/settings/Flags.h"

#include "machine/EmuHost.h"
#include "support/HangGuard.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmoran {
namespace {

class FlagsTest : public ::testing::Test {
protected:
    // Each call overwrites the same file, and the returned flags keep its path, so a later Save
    // replaces the text given here.
    tFlags LoadFrom(const std::string& text) {
        folder_.Write("velmoran.ini", text);
        tFlags flags(Path());
        flags.Load();
        return flags;
    }
    std::string Path() const { return folder_.File("velmoran.ini"); }

    test::TempFolder folder_;
};

TEST_F(FlagsTest, AMissingFileGivesEveryDefault) {
    tFlags flags(Path());
    flags.Load();
    EXPECT_TRUE(flags.RecompileBlocks());
    EXPECT_TRUE(flags.BreakOnConsole());
    EXPECT_FALSE(flags.IgnoreConsoleEqualStrings());
    EXPECT_FALSE(flags.HalftoneScreen());
    EXPECT_FALSE(flags.OpenGLRender());
    EXPECT_EQ(flags.Overclocking(), 0);
    EXPECT_TRUE(flags.EnglishLang());
    EXPECT_EQ(flags.SyncFreq(), 0);
    EXPECT_EQ(flags.CacheSize(), 4);
    EXPECT_EQ(flags.ModelNumber(), 0);
    EXPECT_EQ(flags.PCConfig(), "SOFT_X86");
    EXPECT_EQ(flags.PCFamily(), "X86");
    EXPECT_EQ(flags.SoundDevice(), "");
    EXPECT_TRUE(flags.AllowDriveBlinking());
    EXPECT_FALSE(flags.ShowScriptEditorMaximized());
    EXPECT_TRUE(flags.ShowScreenMessages());
}

TEST_F(FlagsTest, BlankNamesAndOddNumbersReadAsTheProgramExpects) {
    // Missing and blank are not the same for the family: a missing key gives "X86", an empty one
    // "Default". A blank PCConfig falls back to its usual default. EnglishLang=2 counts as true
    // because it is not zero, and the lower-case section and key are found all the same.
    tFlags flags =
        LoadFrom("[Settings]\nPCConfig=   \nPCFamily=\n[Computer]\nEnglishLang=2\n[cpu]\noverclocking=50\n");
    EXPECT_EQ(flags.PCConfig(), "SOFT_X86");
    EXPECT_EQ(flags.PCFamily(), "Default");
    EXPECT_TRUE(flags.EnglishLang());
    EXPECT_EQ(flags.Overclocking(), 50);

    // A family names a file inside the settings folder only.
    EXPECT_EQ(LoadFrom("[Settings]\nPCFamily=../../x\n").PCFamily(), "Default");
    EXPECT_EQ(LoadFrom("[Settings]\nPCFamily=CPM\n").PCFamily(), "CPM");

    // "abc" is no number, so the default true applies; only a readable 0 turns it off.
    EXPECT_TRUE(LoadFrom("[Computer]\nEnglishLang=abc\n").EnglishLang());
    EXPECT_FALSE(LoadFrom("[Computer]\nEnglishLang=0\n").EnglishLang());
}

TEST_F(FlagsTest, CacheSizeAndSyncFreqKeepTheirLowByte) {
    // The low byte is taken first and the limit of 4 applies after that: 258 leaves 2, while -1
    // leaves 255 and ends at 4. Text that is no number gives the default, also 4.
    const std::pair<const char*, uint8_t> cacheSizes[] = {
        {"9", 4}, {"258", 2}, {"-1", 4}, {"3", 3}, {"x", 4}};
    for (const auto& [text, size] : cacheSizes)
        EXPECT_EQ(LoadFrom(std::string("[Computer]\nCacheSize=") + text + "\n").CacheSize(), size) << text;
    EXPECT_EQ(LoadFrom("[Computer]\nSyncFreq=259\n").SyncFreq(), 3);
    // Out of range: the main window corrects it.
    EXPECT_EQ(LoadFrom("[Computer]\nSyncFreq=7\n").SyncFreq(), 7);
}

TEST_F(FlagsTest, TheFrameworkSeesTheSettingsAfterALoadAndEveryChange) {
    // EmuSettings is global and may hold values from another test, so it is emptied before the
    // load that should fill it.
    EmuSettings = {};
    tFlags flags = LoadFrom("[Settings]\nRecompileBlocks=0\nPCConfig=cpm-z80\n[Video]\nHalftoneScreen=1\n"
                            "[CPU]\nOverclocking=250\n[Computer]\nSyncFreq=1\nCacheSize=2\nModelNumber=3\n");
    EXPECT_FALSE(EmuSettings.RecompileBlocks);
    EXPECT_EQ(EmuSettings.PCConfig, "cpm-z80");
    EXPECT_TRUE(EmuSettings.HalftoneScreen);
    EXPECT_EQ(EmuSettings.Overclocking, 250);
    // SyncFreq picks a number of sync points and is not that number itself: 1 gives 147 here and 4
    // gives 882 below.
    EXPECT_EQ(EmuSettings.SyncPointsPerFrame, 147);
    EXPECT_EQ(EmuSettings.CacheSize, 2);
    EXPECT_EQ(EmuSettings.ModelNumber, 3);

    // Each setter must reach EmuSettings by itself; neither Save nor Load is called in between.
    flags.SetOverclocking(0);
    flags.SetSyncFreq(4);
    flags.SetPCConfig("m6502");
    flags.SetModelNumber(1);
    flags.SetRecompileBlocks(true);
    flags.SetHalftoneScreen(false);
    flags.SetCacheSize(0);
    EXPECT_EQ(EmuSettings.Overclocking, 0);
    EXPECT_EQ(EmuSettings.SyncPointsPerFrame, 882);
    EXPECT_EQ(EmuSettings.PCConfig, "m6502");
    EXPECT_EQ(EmuSettings.ModelNumber, 1);
    EXPECT_TRUE(EmuSettings.RecompileBlocks);
    EXPECT_FALSE(EmuSettings.HalftoneScreen);
    EXPECT_EQ(EmuSettings.CacheSize, 0);
}

TEST_F(FlagsTest, ASaveWritesExactlyTheStoredKeysInTheirOrder) {
    // The unknown key and section must be gone after the save. CacheSize=1 must survive it, which
    // shows that loaded values are written and not the defaults.
    tFlags flags = LoadFrom("[Computer]\nCacheSize=1\nUnknown=kept?\n[Other]\nKey=1\n");
    flags.SetPCConfig("cpm-z80");
    flags.SetPCFamily("CPM");
    flags.SetPCCaption("never stored");
    flags.SetEnglishLang(false);
    flags.SetModelNumber(2);
    flags.SetSoundDevice("HDA Intel");
    std::string error;
    ASSERT_TRUE(flags.Save(error)) << error;
    EXPECT_EQ(test::ReadFile(Path()), "[Settings]\n"
                                      "RecompileBlocks=1\n"
                                      "BreakOnConsole=1\n"
                                      "IgnoreConsoleEqualStrings=0\n"
                                      "PCConfig=cpm-z80\n"
                                      "PCFamily=CPM\n"
                                      "SoundDevice=HDA Intel\n"
                                      "SoundGroup=\n"
                                      "AllowDriveBlinking=1\n"
                                      "ShowScriptEditorMaximized=0\n"
                                      "ShowScreenMessages=1\n"
                                      "[Video]\n"
                                      "HalftoneScreen=0\n"
                                      "OpenGLRender=0\n"
                                      "[CPU]\n"
                                      "Overclocking=0\n"
                                      "[Computer]\n"
                                      "EnglishLang=0\n"
                                      "ModelNumber=2\n"
                                      "SyncFreq=0\n"
                                      "CacheSize=1\n");
}

TEST_F(FlagsTest, SavedTextsComeBackUnchanged) {
    tFlags flags(Path());
    flags.Load();
    flags.SetPCConfig("my \"machine\", v2\\beta");
    flags.SetSoundGroup("Звук");
    std::string error;
    ASSERT_TRUE(flags.Save(error)) << error;
    // A second object does the reading, so the texts can come only from the file.
    tFlags read(Path());
    read.Load();
    EXPECT_EQ(read.PCConfig(), "my \"machine\", v2\\beta");
    EXPECT_EQ(read.SoundGroup(), "Звук");
}

// Runs Save where this user may not write, answering 0 when it saved, 1 when
// it did not, 2 when the test could not drop its rights. Root writes
// anywhere, so as root the save runs in a child process as "nobody".
int SaveWithoutRights(const tFlags& flags) {
    std::string error;
    if (::geteuid() != 0) return flags.Save(error) ? 0 : 1;
    // Rights given up by root cannot be taken back, so a child gives them up and the test process
    // keeps its own. Only the exit code returns from the child; its error text is lost.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group has to change first, since after setuid the process may no longer change it.
        // _exit ends the child without running exit handlers or flushing output buffers copied
        // from the parent, which would otherwise appear twice.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        ::_exit(flags.Save(error) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal counts as 2, so a crash is not mistaken for the refused save that
    // the test expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

TEST_F(FlagsTest, ASaveThatCannotWriteLeavesThePreviousFileByteForByte) {
    // The CR LF breaks and the note would both be lost in a file written by Save, so any rewrite
    // shows in the comparison.
    const std::string previous = "[Settings]\r\nPCConfig=cpm-z80\r\n; the user's own note\r\n";
    struct Case {
        const char* what;
        mode_t folderMode;
        mode_t fileMode;
    };
    // A read-only folder alone does not stop the save of a writable file,
    // which is then rewritten where it is (see ReplaceFile).
    for (const Case& c :
         {Case{"read-only folder and file", 0555, 0444}, Case{"read-only file", 0777, 0444}}) {
        // Renaming a new file over the old one needs rights to the folder only, so in the second
        // case Save could replace the read-only file that way. It must refuse all the same.
        folder_.Write("velmoran.ini", previous);
        tFlags flags(Path());
        flags.Load();
        flags.SetPCConfig("changed");
        ::chmod(Path().c_str(), c.fileMode);
        ::chmod(folder_.path().c_str(), c.folderMode);
        EXPECT_EQ(SaveWithoutRights(flags), 1) << c.what;
        ::chmod(folder_.path().c_str(), 0700);
        ::chmod(Path().c_str(), 0644);
        // The modes are already back to normal here; otherwise an ordinary user could not write
        // the file for the next round.
        EXPECT_EQ(test::ReadFile(Path()), previous) << c.what;
        // One entry means that no half-written helper file was left beside the settings.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), {}), 1) << c.what;
    }
}

// A pipe where the settings file belongs is neither waited for nor read:
// the settings are the defaults, and the save fails at once.
TEST_F(FlagsTest, APipeAsTheSettingsFileIsNeitherWaitedForNorRead) {
    ASSERT_EQ(::mkfifo(Path().c_str(), 0600), 0);
    // Set up before Load, the first call that could block on the pipe.
    const test::HangGuard guard;
    tFlags flags(Path());
    flags.Load();
    EXPECT_EQ(flags.PCConfig(), "SOFT_X86");
    EXPECT_TRUE(flags.EnglishLang());
    std::string error;
    EXPECT_FALSE(flags.Save(error));
    // This is the text for ENXIO, which the system gives when a pipe without a reader is opened
    // for writing in non-blocking mode.
    EXPECT_EQ(error, "No such device or address");
    EXPECT_EQ(std::filesystem::status(Path()).type(), std::filesystem::file_type::fifo);
}

} // namespace
} // namespace velmoran
