// Drives as the user interface and machine scripts meet them: images loaded
// into slots, counts declared by config scripts, and the drive members of
// BASIC scripts reading and writing the images.
#include "emu/EmuDrive.h"

#include "machine/EmuHost.h"
#include "support/ScriptModuleRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace velmoran;
using velmoran::test::ScriptErrorAt;

namespace {

// Counts what the drives ask of the main window.
class tPanelHost : public tEmuHost {
public:
    // Tests set this back to 0 when they want to count repaints from a certain point on.
    int Repaints = 0;
    int PanelUpdates = 0;
    void RepaintDriveIcons() override { ++Repaints; }
    // Calls with repaint false are not counted, so a test's expected number covers just the
    // updates that also ask for a repaint.
    void UpdateDrivePanels(bool repaint) override { PanelUpdates += repaint ? 1 : 0; }
};

// Scripts and C++ checks work on the same Drives object. What one script leaves in a slot is there
// for the next RunScript call and for direct checks through GetDrive.
class EmuDriveTest : public ::testing::Test {
protected:
    std::filesystem::path Folder;
    tEmuDrives Drives;
    tPanelHost Host;
    tEmuHost* previousHost = nullptr;

    void SetUp() override {
        // Process ID plus test name keeps test processes running side by side out of each other's
        // folders.
        Folder = std::filesystem::temp_directory_path() /
                 ("velmoran-drives-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(Folder);
        // Host is a member of the fixture and dies with it, so the former host is kept here and
        // put back in TearDown.
        previousHost = SetEmuHost(&Host);
    }
    void TearDown() override {
        // The former host returns first, so whatever ResetAll asks of a host no longer reaches the
        // counters. ResetAll then closes the images before their folder is deleted.
        SetEmuHost(previousHost);
        Drives.ResetAll();
        std::filesystem::remove_all(Folder);
    }

    std::string MakeImage(const std::string& name, const std::string& bytes) {
        const std::string path = (Folder / name).string();
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file. The bytes are therefore on disk before a drive opens the returned path.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Reads through a separate stream, so it sees what has reached the file, not what a drive may
    // still hold. Callers unload the drive first. A file that cannot be opened gives an empty
    // string.
    static std::string FileBytes(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    // What the script printed, or its error text; "DRIVES" is imported
    // first and publishes the test's drive set.
    std::string RunScript(const std::string& text) {
        return test::RunWithModules("USE INTERNAL \"DRIVES\"\n" + text,
                                    [this](tNoxScriptState& state, const std::string& key) {
                                        if (key != "DRIVES") return false;
                                        RegisterEmuDriveObjects(state, Drives);
                                        return true;
                                    });
    }
};

TEST_F(EmuDriveTest, SixKindsOfFourDrivesEachWithTheirScriptDrives) {
    for (int32_t kind = 0; kind < kEmuDriveKindCount; ++kind) {
        const bool disk = kind == dkFloppy || kind == dkHardDisk || kind == dkCD;
        for (int32_t index = 0; index < kEmuDrivesPerKind; ++index) {
            tEmuDrive* drive = Drives.GetDrive(kind, index);
            ASSERT_NE(drive, nullptr) << kind << " " << index;
            EXPECT_EQ(drive->Index, index);
            // Comparing with disk checks both directions: floppy, hard disk and CD drives must be
            // disk drives, and the other three kinds must not be.
            EXPECT_EQ(dynamic_cast<tEmuDiskDrive*>(drive) != nullptr, disk) << kind;
            tScriptFileDrive* script = Drives.GetScriptDrive(kind, index);
            ASSERT_NE(script, nullptr);
            EXPECT_EQ(script->Owner, drive);
            EXPECT_EQ(dynamic_cast<tScriptDiskDrive*>(script) != nullptr, disk) << kind;
        }
        EXPECT_EQ(Drives.GetCount(kind), 0);
    }
    EXPECT_NE(dynamic_cast<tFDDDrive*>(Drives.GetDrive(dkFloppy, 0)), nullptr);
    EXPECT_NE(dynamic_cast<tScriptBINDrive*>(Drives.GetScriptDrive(dkProgram, 3)), nullptr);
    // Indexes run from 0 to 3. One past the end and -1 both give a null pointer and are not moved
    // to the nearest drive.
    EXPECT_EQ(Drives.GetDrive(dkHardDisk, 4), nullptr);
    EXPECT_EQ(Drives.GetDrive(dkHardDisk, -1), nullptr);
    EXPECT_EQ(Drives.GetScriptDrive(dkROM, 4), nullptr);

    // A count set from C++ is cut down to 4, whereas a script assigning 5 gets an error, as the
    // count test below shows.
    Drives.SetCount(dkFloppy, 6);
    EXPECT_EQ(Drives.GetCount(dkFloppy), 4);
}

TEST_F(EmuDriveTest, LoadingReportsReadinessAndRemembersTheName) {
    tEmuDrive& drive = *Drives.GetDrive(dkFloppy, 0);
    const std::string image = MakeImage("a.img", "ABCD");
    const std::string empty = MakeImage("empty.img", "");

    EXPECT_FALSE(drive.Load((Folder / "missing.img").string()));
    EXPECT_EQ(drive.FileName, "") << "a missing file changes nothing";
    EXPECT_FALSE(drive.Load({})) << "nothing remembered to reload";

    EXPECT_TRUE(drive.Load(image));
    EXPECT_TRUE(drive.Ready);
    // Unlike the missing file above, an empty image replaces what was there: Ready drops from true
    // to false and the empty file's name is remembered, although Load answers false.
    EXPECT_FALSE(drive.Load(empty));
    EXPECT_FALSE(drive.Ready) << "an empty image does not make a drive ready";
    EXPECT_EQ(drive.FileName, empty);

    EXPECT_TRUE(drive.Load(image));
    drive.Latched = true;
    // Unloading clears Ready but keeps the file name and the latch. The kept name is what lets
    // Load with an empty path open the image again.
    drive.Unload();
    EXPECT_FALSE(drive.Ready);
    EXPECT_EQ(drive.FileName, image);
    EXPECT_TRUE(drive.Latched);
    EXPECT_TRUE(drive.Load({})) << "the remembered image reloads";
}

TEST_F(EmuDriveTest, ACountReloadsTheFirstDrivesAndUnloadsTheRest) {
    const std::string first = MakeImage("first.img", "1111");
    const std::string third = MakeImage("third.img", "3333");
    ASSERT_TRUE(Drives.GetDrive(dkFloppy, 0)->Load(first));
    ASSERT_TRUE(Drives.GetDrive(dkFloppy, 2)->Load(third));
    // Drive 0 now has a remembered name but no open image, drive 1 has had neither, and drive 2 is
    // loaded. A count of 2 must reload drive 0, find nothing for drive 1 and unload drive 2, hence
    // TRUE FALSE FALSE.
    Drives.GetDrive(dkFloppy, 0)->Unload();

    // The two counts print without a separator, so "22" is 2 twice: emuDrives and emu.Drives reach
    // the same drive set.
    EXPECT_EQ(RunScript("emuDrives.FDDCount = 2\n"
                        "PRINT emuDrives.FDDCount; emu.Drives.FDDCount\n"
                        "PRINT emuDrives.FDD(0).Ready; \" \"; emuDrives.FDD(1).Ready; \" \"; "
                        "emuDrives.FDD(2).Ready\n"
                        "emuDrives.FDDCount = 2\n"),
              "22\nTRUE FALSE FALSE\n");
    EXPECT_EQ(Host.PanelUpdates, 1) << "assigning the same count again does nothing";
    EXPECT_EQ(Drives.GetDrive(dkFloppy, 2)->FileName, third) << "an unloaded drive keeps its file name";

    EXPECT_EQ(RunScript("emu.Drives.CDCount = 5\n"), ScriptErrorAt(2, "Incorrect parameter"));
    EXPECT_EQ(RunScript("emuDrives.HDDCount = -1\n"), ScriptErrorAt(2, "Incorrect parameter"));
    EXPECT_EQ(Drives.GetCount(dkCD), 0);
}

TEST_F(EmuDriveTest, BytesWrittenThroughADriveAreInTheFileAfterUnloading) {
    const std::string image = MakeImage("disk.img", "ABCDEFGH");
    ASSERT_TRUE(Drives.GetDrive(dkHardDisk, 1)->Load(image));
    // 122 is 'z' at offset 1. 1684234849 is 0x64636261, stored low byte first as 61 62 63 64,
    // which is "abcd" at offsets 4 to 7. ABCDEFGH thus becomes AzCDabcd.
    EXPECT_EQ(RunScript("emuDrives.HDD(1).Byte(1) = 122\n"
                        "emuDrives.HDD(1).Dword(4) = 1684234849\n"
                        "PRINT emuDrives.HDD(1).Size; \" \"; emuDrives.HDD(1).Byte(0)\n"),
              "8 65\n");
    Drives.GetDrive(dkHardDisk, 1)->Unload();
    EXPECT_EQ(FileBytes(image), "AzCDabcd");

    // The image keeps its length: writing at its end is refused, while an
    // explicit resize is allowed.
    ASSERT_TRUE(Drives.GetDrive(dkHardDisk, 1)->Load({}));
    EXPECT_EQ(RunScript("emuDrives.HDD(1).Pos = 8\nemuDrives.HDD(1).Byte = 1\n"),
              ScriptErrorAt(3, "Incorrect index"));
    EXPECT_EQ(RunScript("emuDrives.HDD(1).Size = 4\n"), "");
    // The drive set's end closes what is still loaded.
    {
        // No Unload is called here: the set's destructor at the closing brace has to get the 'Q'
        // written over the 'z' at offset 2 into the file.
        tEmuDrives drives;
        ASSERT_TRUE(drives.GetDrive(dkCD, 0)->Load(MakeImage("cd.img", "xyz")));
        const uint8_t byte = 'Q';
        tStream* stream = drives.GetScriptDrive(dkCD, 0)->Stream();
        stream->SetPosition(2);
        ASSERT_EQ(stream->Write(&byte, 1), 1);
    }
    EXPECT_EQ(FileBytes((Folder / "cd.img").string()), "xyQ");
    Drives.GetDrive(dkHardDisk, 1)->Unload();
    EXPECT_EQ(FileBytes(image), "AzCD");
}

// A drive's members are added when a script first reaches its element: a
// copy taken before that, and every later compile, still finds them.
TEST_F(EmuDriveTest, ADriveCopiedBeforeItsFirstUseAnswersItsMembers) {
    ASSERT_TRUE(Drives.GetDrive(dkHardDisk, 2)->Load(MakeImage("kept.img", "XYZ")));
    // Kept is taken before any member of HDD(2) has been used. The bytes X, Y, Z are 88, 89, 90,
    // so offsets 1 and 2 print 89 and 90.
    const std::string script = "DIM Kept AS OBJECT\n"
                               "Kept = emuDrives.HDD(2)\n"
                               "PRINT Kept.Size; \" \"; Kept.Byte(1); \" \"; emuDrives.HDD(2).Byte(2)\n";
    EXPECT_EQ(RunScript(script), "3 89 90\n");
    EXPECT_EQ(RunScript(script), "3 89 90\n");
    // Adding members late must not hide a wrong name: an unknown member still stops the script.
    EXPECT_EQ(RunScript("PRINT emuDrives.HDD(2).NoSuchMember\n"),
              ScriptErrorAt(2, "Field or method not found in object"));
    Drives.GetDrive(dkHardDisk, 2)->Unload();
}

TEST_F(EmuDriveTest, AnImageAnotherWriterHoldsIsReadOnly) {
    const std::string image = MakeImage("shared.img", "ABCDEFGH");
    tEmuFile writer;
    // The writer has to hold the file before the drive loads it, since that is what makes the
    // drive read-only. Loading still succeeds and the drive is ready.
    ASSERT_TRUE(writer.Open(image, false));
    ASSERT_TRUE(writer.Writable());
    ASSERT_TRUE(Drives.GetDrive(dkROM, 0)->Load(image));
    EXPECT_TRUE(Drives.GetDrive(dkROM, 0)->Ready);

    EXPECT_EQ(RunScript("PRINT emuDrives.ROM(0).Byte(2)\n"), "67\n");
    EXPECT_EQ(RunScript("emuDrives.ROM(0).Byte(2) = 1\n"), ScriptErrorAt(2, "Forbidden operation"));
    EXPECT_EQ(RunScript("emuDrives.ROM(0).Size = 4\n"), ScriptErrorAt(2, "Forbidden operation"));
    EXPECT_EQ(RunScript("emuDrives.ROM(0).Size = 8\n"), "") << "the size it has is no resize";
    Drives.GetDrive(dkROM, 0)->Unload();
    writer.Close();
    EXPECT_EQ(FileBytes(image), "ABCDEFGH");
}

TEST_F(EmuDriveTest, DriveFlagsAndTheIconsTheyRepaint) {
    ASSERT_TRUE(Drives.GetDrive(dkCassette, 2)->Load(MakeImage("tape.cas", "T")));
    // Usable follows Detected here, not the latch: it stays FALSE with an image loaded and the
    // latch set, and turns TRUE once Detected is assigned.
    EXPECT_EQ(RunScript("PRINT emuDrives.CAS(2).Index; \" \"; emuDrives.CAS(2).Usable\n"
                        "emuDrives.CAS(2).Latched = TRUE\n"
                        "emuDrives.CAS(2).Latched = TRUE\n"
                        "PRINT emuDrives.CAS(2).Usable\n"
                        "emuDrives.CAS(2).Detected = TRUE\n"
                        "PRINT emuDrives.CAS(2).Usable\n"),
              "2 FALSE\nFALSE\nTRUE\n");
    EXPECT_EQ(Host.Repaints, 2) << "a latch change and a detection repaint; an unchanged latch does not";
    EXPECT_TRUE(Drives.GetDrive(dkCassette, 2)->DetectedReported);

    // After a reset of the run state, the first report repaints even when
    // it confirms the value.
    Drives.ResetRunState();
    // Cleared after the reset, so a repaint caused by the reset itself would not count. Of the two
    // equal reports that follow, just the first repaints.
    Host.Repaints = 0;
    EXPECT_EQ(RunScript("emuDrives.CAS(2).Detected = FALSE\n"
                        "emuDrives.CAS(2).Detected = FALSE\n"),
              "");
    EXPECT_EQ(Host.Repaints, 1);

    // 4294967295 is the largest unsigned 32-bit value; it must read back unchanged and not as -1.
    EXPECT_EQ(RunScript("emuDrives.CAS(2).Accessed = TRUE\nemuDrives.CAS(2).Flags = 4294967295\n"
                        "PRINT emuDrives.CAS(2).Accessed; \" \"; emuDrives.CAS(2).Flags\n"),
              "TRUE 4294967295\n");
    Drives.ResetRunState();
    tEmuFileDrive& tape = static_cast<tEmuFileDrive&>(*Drives.GetDrive(dkCassette, 2));
    EXPECT_FALSE(tape.Accessed);
    EXPECT_EQ(tape.Flags, 0u);
    EXPECT_TRUE(tape.Ready) << "the image stays open through a run's reset";
}

TEST_F(EmuDriveTest, PathFiltersAndGeometry) {
    const std::string image = MakeImage("a.img", "ABCD");
    ASSERT_TRUE(Drives.GetDrive(dkFloppy, 0)->Load(image));
    // Path(FALSE) gives the folder with its trailing slash. Path without an argument acts like
    // Path(TRUE) and gives the full file name.
    EXPECT_EQ(RunScript("PRINT emuDrives.FDD(0).Path(FALSE)\n"
                        "PRINT emuDrives.FDD(0).Path; \"|\"; emuDrives.FDD(0).Path(TRUE)\n"),
              Folder.string() + "/\n" + image + "|" + image + "\n");

    EXPECT_EQ(RunScript("emuDrives.FDD(0).AddFileExt(\"Disk images\", \"IMG\", \"IMA\")\n"), "");
    std::string filter;
    std::string extension;
    const tEmuDrive& floppy = *Drives.GetDrive(dkFloppy, 0);
    EXPECT_TRUE(floppy.GetFileExt(1, filter, extension));
    EXPECT_EQ(filter + "/" + extension, "Disk images/IMA");
    // Both strings still hold the previous answer, so finding them empty proves that a failed
    // lookup clears its outputs.
    EXPECT_FALSE(floppy.GetFileExt(2, filter, extension));
    EXPECT_EQ(filter + extension, "");

    EXPECT_EQ(RunScript("emuDrives.FDD(0).SetCHS(80, 2, 18)\n"
                        "emuDrives.FDD(0).SectorSize = 512\n"
                        "PRINT emuDrives.FDD(0).CylinderCount; \" \"; emuDrives.FDD(0).HeadCount; \" \"; "
                        "emuDrives.FDD(0).SectorCount; \" \"; emuDrives.FDD(0).SectorSize\n"
                        "emuDrives.FDD(0).SetCHS(40, -1, 9)\n"),
              ScriptErrorAt(5, "Incorrect parameter"));
    const auto& disk = static_cast<const tEmuDiskDrive&>(floppy);
    EXPECT_EQ(disk.CylinderCount, 80u) << "a refused SetCHS stores nothing";
    EXPECT_EQ(disk.SectorSize, 512u);

    // A machine choice forgets the filters and geometry but not the image's
    // name or its latch.
    Drives.GetDrive(dkFloppy, 0)->Latched = true;
    Drives.SetCount(dkFloppy, 1);
    // The references floppy and disk are read again after this call, so ResetAll must clear the
    // drive objects in place and not replace them.
    Drives.ResetAll();
    EXPECT_EQ(Drives.GetCount(dkFloppy), 0);
    EXPECT_TRUE(floppy.FilterNames.empty());
    EXPECT_EQ(disk.SectorSize, 0u);
    EXPECT_FALSE(floppy.Ready);
    EXPECT_EQ(floppy.FileName, image);
    EXPECT_TRUE(floppy.Latched);
}

} // namespace
