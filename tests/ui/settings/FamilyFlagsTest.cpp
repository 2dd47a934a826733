/*
 * Checks the settings file kept for each machine family, which holds the dialog folder and the
 * path and latch of the drives. Save collects the drive values from the global EmuDrives, and Load
 * puts them back there without opening an image. The family name becomes the file name, so names
 * that could lead out of the settings folder are replaced by "Default". The fixture points the
 * global folders at a temporary one and resets the drives around each test.
 */
#include "ui/settings/FamilyFlags.h"

#include "emu/EmuDrive.h"
#include "machine/EmuHost.h"
#include "support/HangGuard.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace velmoran {
namespace {

class FamilyFlagsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This has to come first: it sets the EmuFolders paths, and the next line creates the
        // settings folder from them.
        SetEmuProgramFolder(folder_.path().string());
        std::filesystem::create_directory(EmuFolders.Settings);
        EmuDrives.ResetAll();
    }
    void TearDown() override { EmuDrives.ResetAll(); }

    test::TempFolder folder_;
};

// Builds the complete file, 2 lines plus 9 for each of the 6 drive kinds. The two paths belong to
// floppy drive 1 and program drive 0, and that program drive is latched whatever its path, so
// tests that compare with this must latch it too.
std::string ExpectedFile(const std::string& driveFilesFolder, const std::string& floppy1,
                         const std::string& program0) {
    std::string text = "[Settings]\nDriveFilesFolder=" + driveFilesFolder + "\n";
    for (int kind = 0; kind < 6; ++kind) {
        text += "[DriveKind" + std::to_string(kind) + "]\n";
        for (int index = 0; index < 4; ++index) {
            std::string path;
            if (kind == 0 && index == 1) path = floppy1;
            if (kind == 5 && index == 0) path = program0;
            const bool latched = kind == 5 && index == 0;
            text += "Path" + std::to_string(index) + "=" + path + "\nLatch" + std::to_string(index) + "=" +
                    (latched ? "1" : "0") + "\n";
        }
    }
    return text;
}

TEST_F(FamilyFlagsTest, TheFileHoldsTheFolderThenEveryDrivesPathAndLatchByKind) {
    // The comma and the quotes must reach the file as they are, without quoting or escaping.
    EmuDrives.GetDrive(dkFloppy, 1)->FileName = "/images/boot, \"A\".img";
    EmuDrives.GetDrive(dkProgram, 0)->FileName = "/programs/hello.com";
    EmuDrives.GetDrive(dkProgram, 0)->Latched = true;
    tFamilyFlags family;
    family.Family = "CPM";
    family.DriveFilesFolder = "/images/";
    std::string error;
    ASSERT_TRUE(family.Save(error)) << error;
    EXPECT_EQ(test::ReadFile(folder_.File("Settings/CPM.ini")),
              ExpectedFile("/images/", "/images/boot, \"A\".img", "/programs/hello.com"));
}

TEST_F(FamilyFlagsTest, LoadingRemembersPathsAndLatchesWithoutOpeningAnImage) {
    folder_.Write("Settings/CPM.ini", ExpectedFile("/images/", "/missing/disk.img", "/missing/hello.com"));
    // A count left over from the previous family, which Load has to bring back to 0. Drive 1 can
    // still be asked for its remembered path afterwards.
    EmuDrives.SetCount(dkFloppy, 2);
    tFamilyFlags family;
    family.Family = "CPM";
    family.Load();
    EXPECT_EQ(family.DriveFilesFolder, "/images/");
    EXPECT_EQ(EmuDrives.GetCount(dkFloppy), 0);
    EXPECT_EQ(EmuDrives.GetDrive(dkFloppy, 1)->FileName, "/missing/disk.img");
    EXPECT_FALSE(EmuDrives.GetDrive(dkFloppy, 1)->Latched);
    EXPECT_FALSE(EmuDrives.GetDrive(dkFloppy, 1)->Ready);
    EXPECT_EQ(EmuDrives.GetDrive(dkProgram, 0)->FileName, "/missing/hello.com");
    EXPECT_TRUE(EmuDrives.GetDrive(dkProgram, 0)->Latched);
    EXPECT_EQ(EmuDrives.GetDrive(dkCD, 3)->FileName, "");
}

TEST_F(FamilyFlagsTest, AMissingFileStartsTheDialogInTheProgramFolder) {
    // Left over from before the load; without a file it must be cleared, not kept for the new
    // family.
    EmuDrives.GetDrive(dkROM, 0)->FileName = "/roms/basic.rom";
    tFamilyFlags family;
    family.Load();
    EXPECT_EQ(family.Family, "Default");
    EXPECT_EQ(family.DriveFilesFolder, EmuFolders.Program);
    EXPECT_EQ(EmuDrives.GetDrive(dkROM, 0)->FileName, "");
}

TEST_F(FamilyFlagsTest, WithoutTheSettingsFolderTheFilesLiveBesideTheProgram) {
    // This removes the folder only because it is still empty; std::filesystem::remove fails on a
    // folder with content.
    std::filesystem::remove(EmuFolders.Settings);
    tFamilyFlags family;
    family.DriveFilesFolder = "/images/";
    std::string error;
    ASSERT_TRUE(family.Save(error)) << error;
    EXPECT_TRUE(std::filesystem::exists(folder_.File("Default.ini")));
    // The choice holds for the rest of the run, even once the folder exists.
    std::filesystem::create_directory(folder_.File("Settings"));
    // Cleared so that "/images/" can come back only from the file beside the program. Had Load
    // turned to the new Settings folder, it would have found no file there and given the program
    // folder instead.
    family.DriveFilesFolder.clear();
    family.Load();
    EXPECT_EQ(family.DriveFilesFolder, "/images/");
    EXPECT_EQ(EmuFolders.Settings, EmuFolders.Program);
}

TEST(FamilyFileName, OnlyAPlainFileNameInsideTheSettingsFolderIsKept) {
    // A name is kept exactly, leading blank included, or replaced as a whole; nothing is cut out
    // of it. One dot inside a name is allowed, but two in a row, either slash, a colon, a control
    // character or a blank name give "Default".
    const std::pair<std::string, std::string> cases[] = {
        {"CPM", "CPM"},
        {"Sinclair ZX", "Sinclair ZX"},
        {" X86", " X86"},
        {"v1.2", "v1.2"},
        {"", "Default"},
        {" \t ", "Default"},
        {"../../victim", "Default"},
        {"..", "Default"},
        {".", "Default"},
        {"a..b", "Default"},
        {"sub/victim", "Default"},
        {"/etc/victim", "Default"},
        {"..\\victim", "Default"},
        {"C:victim", "Default"},
        {"line\nbreak", "Default"},
        {"tab\tinside", "Default"},
        {"bell\x07", "Default"},
        {"del\x7F", "Default"},
    };
    for (const auto& [name, file] : cases) EXPECT_EQ(FamilyFileName(name), file) << name;
}

TEST_F(FamilyFlagsTest, AFamilyThatWouldLeaveTheFolderIsWrittenAsDefault) {
    tFamilyFlags family;
    family.Family = "../victim";
    EXPECT_EQ(family.Path(), EmuFolders.Settings + "Default.ini");
    std::string error;
    ASSERT_TRUE(family.Save(error)) << error;
    EXPECT_TRUE(std::filesystem::exists(folder_.File("Settings/Default.ini")));
    // "../victim" taken from the settings folder would have ended up here, one level higher.
    EXPECT_FALSE(std::filesystem::exists(folder_.File("victim.ini")));
}

// The same for a family file: a pipe in its place is never waited for, the
// drives start empty and the save fails at once.
TEST_F(FamilyFlagsTest, APipeAsTheFamilyFileIsNeitherWaitedForNorRead) {
    ASSERT_EQ(::mkfifo(folder_.File("Settings/CPM.ini").c_str(), 0600), 0);
    EmuDrives.GetDrive(dkFloppy, 0)->FileName = "/images/left.img";
    // Opening a pipe normally blocks until someone opens its other end, and nobody does here. The
    // guard therefore has to exist before Load and last until the end of the test.
    const test::HangGuard guard;
    tFamilyFlags family;
    family.Family = "CPM";
    family.Load();
    EXPECT_EQ(family.DriveFilesFolder, EmuFolders.Program);
    EXPECT_EQ(EmuDrives.GetDrive(dkFloppy, 0)->FileName, "");
    std::string error;
    EXPECT_FALSE(family.Save(error));
    EXPECT_EQ(error, "No such device or address");
    // The failed save must also leave the pipe in place instead of putting an ordinary file over
    // it.
    EXPECT_EQ(std::filesystem::status(family.Path()).type(), std::filesystem::file_type::fifo);
}

} // namespace
} // namespace velmoran
