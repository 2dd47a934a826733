/*
 * Exercises the drive panels of the tool bar and their submenus through the running program: mouse
 * events go to the icon boxes, items are triggered, and the dialogs answer from values the test
 * sets beforehand. A load passes from the panel through the file dialog to the drive, and its
 * result is read back from the drive's fields, the menu items, the tool tip and single pixels of
 * the drawn icon. SetUp writes the scripts and images before Start(), as the program reads the
 * machine's config while starting. After drive counts are changed by hand, UpdateDrivePanels must
 * run before the panels agree.
 */
#include "ui/app/DrivePanels.h"

#include "emu/Emu.h"
#include "emu/EmuConfigs.h"
#include "emu/EmuDrive.h"
#include "support/ProgramFolderTest.h"
#include "support/QtTestEnvironment.h"
#include "ui/app/DriveIcons.h"
#include "ui/drives/DriveIconState.h"

#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velmoran {
namespace {

// A machine family with two floppies and a hard disk, as a user keeps it.
class DrivePanelsTest : public test::ProgramFolderTest {
protected:
    // Leaves the program started and shown, with machine "disks" chosen by the stored settings.
    void SetUp() override {
        ProgramFolderTest::SetUp();
        folder_.Write("velmoran.ini",
                      "[Settings]\nPCConfig=disks\nPCFamily=Disks\n[Computer]\nEnglishLang=1\n");
        // Two machines of one family with identical drives, so a test can switch machine and still
        // expect the family's drive settings.
        folder_.Write("Configs/configs", "emu.Configs.Add(\"Disks\", \"disks\", \"Disk machine\")\n"
                                         "emu.Configs.Add(\"Disks\", \"disks2\", \"Second disk machine\")\n");
        // Group A gathers two extensions and group B one, which lets the dialog's filters show
        // both the grouping and the joined list.
        const std::string config = "emuDrives.FDDCount = 2\n"
                                   "emuDrives.HDDCount = 1\n"
                                   "emuDrives.FDD(0).AddFileExt(\"A\", \"img\", \"ima\")\n"
                                   "emuDrives.FDD(0).AddFileExt(\"B\", \"tap\")\n";
        folder_.Write("Configs/disks/config", config);
        folder_.Write("Configs/disks2/config", config);
        folder_.Write("images/disk.img", "a floppy image");
        folder_.Write("images/other.img", "another floppy image");
        // A file of no length, used as the image whose load fails.
        folder_.Write("images/empty.img", "");
        program_ = Start();
        // Qt reports a widget visible only when its ancestors are, so without this each
        // isVisible() below would be false.
        program_->Show();
    }
    // Stops the program while the folder and dialogs of the fixture still exist. A test that has
    // already reset it loses nothing.
    void TearDown() override { program_.reset(); }

    // The references from Main() and Panels() end with program_, so they are fetched anew after a
    // restart.
    TMainForm& Main() { return program_->MainForm(); }
    tDrivePanels& Panels() { return Main().DrivePanels(); }
    tEmuDrive& Drive(int32_t kind, int32_t index) { return *EmuDrives.GetDrive(kind, index); }

    // sendEvent delivers at once and straight to the box, with no hit test, so a hidden box gets
    // the event too. The spot (10, 8) lies inside a box of 47 by 16.
    static void Send(QWidget& box, QEvent::Type type, Qt::MouseButton button) {
        const QPointF spot(10, 8);
        QMouseEvent event(type, spot, box.mapToGlobal(spot), button, button, Qt::NoModifier);
        QCoreApplication::sendEvent(&box, &event);
    }
    // grab() paints the box into an image, so the colour is the one drawn for the present state
    // and needs no earlier repaint.
    static QColor Pixel(QWidget& box, QPoint spot) { return box.grab().toImage().pixelColor(spot); }

    std::unique_ptr<tProgram> program_;
};

// Checks the layout for two floppies and one hard disk, then for no drives.
TEST_F(DrivePanelsTest, TwoFloppiesAndAHardDiskShowTheirPanelsBoxesAndSubmenus) {
    QWidget* floppy = Panels().Panel(dkFloppy);
    EXPECT_TRUE(floppy->isVisible());
    // Places within the tool bar's drive slot, which begins where the first
    // panel does.
    EXPECT_EQ(floppy->geometry(), QRect(0, 0, 167, 35));
    QWidget* hardDisk = Panels().Panel(dkHardDisk);
    EXPECT_TRUE(hardDisk->isVisible());
    // The panels stand side by side without a gap: the second begins at 167, where the first ends,
    // and the slot is 167 + 117 = 284 wide.
    EXPECT_EQ(hardDisk->geometry(), QRect(167, 0, 117, 35));
    // The kinds the machine has no drives of; dkProgram is left out of the line check.
    for (int kind : {dkROM, dkCassette, dkCD, dkProgram}) {
        EXPECT_FALSE(Panels().Panel(kind)->isVisible()) << kind;
        for (int index = 0; index < 4; ++index)
            EXPECT_FALSE(Panels().Submenu(kind, index)->menuAction()->isVisible()) << kind << index;
        if (kind != dkProgram) {
            EXPECT_FALSE(Panels().KindLine(kind)->isVisible()) << kind;
        }
    }
    EXPECT_EQ(Main().DrivesPanel().width(), 167 + 117);
    EXPECT_TRUE(Main().Menu().mnuDrives->menuAction()->isEnabled());
    EXPECT_TRUE(Panels().KindLine(dkFloppy)->isVisible());
    EXPECT_TRUE(Panels().KindLine(dkHardDisk)->isVisible());
    // With a count of 2 the indexes 0 and 1 are in use, so index 2 is the first that must stay
    // hidden. Captions count from one: index 0 is "Floppy Drive 1".
    EXPECT_TRUE(Panels().IconBox(dkFloppy, 1)->isVisible());
    EXPECT_FALSE(Panels().IconBox(dkFloppy, 2)->isVisible());
    EXPECT_EQ(Panels().IconBox(dkFloppy, 1)->geometry(), QRect(107, 9, 47, 16));
    EXPECT_EQ(Panels().Submenu(dkFloppy, 0)->title(), "Floppy Drive 1");
    EXPECT_EQ(Panels().Submenu(dkHardDisk, 0)->title(), "Hard Drive 1");
    EXPECT_TRUE(Panels().Submenu(dkFloppy, 1)->menuAction()->isVisible());
    EXPECT_FALSE(Panels().Submenu(dkFloppy, 2)->menuAction()->isVisible());
    // Every item has a key of its own.
    EXPECT_EQ(Panels().LoadItem(dkFloppy, 0)->text(), "&Load From File");
    EXPECT_EQ(Panels().UnloadItem(dkFloppy, 0)->text(), "&Unload");
    EXPECT_EQ(Panels().LatchItem(dkFloppy, 0)->text(), "L&atch");
    EXPECT_FALSE(Panels().UnloadItem(dkFloppy, 0)->isEnabled());

    // A machine without drives hides them all and disables the menu.
    EmuDrives.SetCount(dkFloppy, 0);
    // SetCount changes the drives alone; the panels, menu and slot width follow at the next
    // UpdateDrivePanels.
    EmuDrives.SetCount(dkHardDisk, 0);
    Main().UpdateDrivePanels(true);
    EXPECT_FALSE(floppy->isVisible());
    EXPECT_FALSE(Main().Menu().mnuDrives->menuAction()->isEnabled());
    EXPECT_EQ(Main().DrivesPanel().width(), 0);
}

TEST_F(DrivePanelsTest, ADoubleClickOpensTheDialogAndACancelChangesNothing) {
    // A copy, so that it still holds the old value if the flag should change.
    const std::string folder = Main().FamilyFlags().DriveFilesFolder;
    Send(*Panels().IconBox(dkFloppy, 0), QEvent::MouseButtonDblClick, Qt::LeftButton);
    ASSERT_EQ(dialogs_.openFileRequests.size(), 1U);
    // Refers into the vector, so it must not be used after another dialog adds a request.
    const tOpenFileRequest& request = dialogs_.openFileRequests[0];
    EXPECT_EQ(request.Title, "Load \"Floppy Drive 1\"");
    EXPECT_EQ(request.Folder, folder);
    // The first filter joins the extensions of both groups, each group follows under its own name,
    // and the filter for all files closes the list.
    EXPECT_EQ(request.Filters, (std::vector<std::string>{"All Supported Files (*.img *.ima *.tap)",
                                                         "A (*.img *.ima)", "B (*.tap)", "All Files (*.*)"}));
    EXPECT_FALSE(Drive(dkFloppy, 0).Ready);
    EXPECT_TRUE(Drive(dkFloppy, 0).FileName.empty());
    EXPECT_EQ(Main().FamilyFlags().DriveFilesFolder, folder);
    // Other buttons and boxes out of use do nothing.
    Send(*Panels().IconBox(dkFloppy, 0), QEvent::MouseButtonDblClick, Qt::RightButton);
    // Index 3 is beyond the two floppies; its box exists but must not open a dialog.
    Send(*Panels().IconBox(dkFloppy, 3), QEvent::MouseButtonDblClick, Qt::LeftButton);
    EXPECT_EQ(dialogs_.openFileRequests.size(), 1U);
}

TEST_F(DrivePanelsTest, ALoadedImageIsLatchedShownAndRemembersItsFolder) {
    QWidget& box = *Panels().IconBox(dkFloppy, 1);
    // Taken before the load, so the colour checked afterwards is known to have changed.
    EXPECT_EQ(Pixel(box, tDriveIconLook::kMediumSpot), tDriveIconLook::kEmptySlot);
    dialogs_.chosenFile = folder_.File("images/disk.img");
    Panels().LoadItem(dkFloppy, 1)->trigger();
    ASSERT_EQ(dialogs_.openFileRequests.size(), 1U);
    EXPECT_EQ(dialogs_.openFileRequests[0].Title, "Load \"Floppy Drive 2\"");
    EXPECT_TRUE(Drive(dkFloppy, 1).Ready);
    EXPECT_TRUE(Drive(dkFloppy, 1).Latched);
    // The folder of the chosen file is stored with a closing slash, ready for the next dialog.
    EXPECT_EQ(Main().FamilyFlags().DriveFilesFolder, folder_.File("images") + "/");
    EXPECT_TRUE(Panels().UnloadItem(dkFloppy, 1)->isEnabled());
    EXPECT_TRUE(Panels().LatchItem(dkFloppy, 1)->isChecked());
    EXPECT_EQ(box.toolTip().toStdString(), folder_.File("images/disk.img"));
    EXPECT_EQ(Pixel(box, tDriveIconLook::kMediumSpot), tDriveIconLook::kMedium);
    EXPECT_EQ(Pixel(box, tDriveIconLook::kLatchSpot), tDriveIconLook::kLatch);
    EXPECT_TRUE(dialogs_.warnings.empty());
    EXPECT_TRUE(dialogs_.questions.empty());
}

// The drives are asked in turn with the same file: a link answered No, the hard disk answered Yes,
// and a file that differs in case.
TEST_F(DrivePanelsTest, AFileAnotherDriveHoldsIsLoadedAgainOnlyOnYes) {
    dialogs_.chosenFile = folder_.File("images/disk.img");
    // The number names kind and drive together: 0, 1 and 2 reach the floppies of those indexes,
    // and 10 reaches the first hard disk.
    Panels().LoadFromFile(0);
    ASSERT_TRUE(Drive(dkFloppy, 0).Ready);
    // The same file through a link.
    std::filesystem::create_symlink(folder_.File("images/disk.img"), folder_.File("images/link.img"));
    dialogs_.chosenFile = folder_.File("images/link.img");
    dialogs_.answer = false;
    Panels().LoadFromFile(1);
    ASSERT_EQ(dialogs_.questions.size(), 1U);
    EXPECT_EQ(dialogs_.questions[0].text,
              "Selected file already used in other drive.\nAre you really want to load it again?");
    EXPECT_EQ(dialogs_.questions[0].caption, "Warning");
    EXPECT_EQ(dialogs_.questions[0].kind, tQuestionKind::Warning);
    // No leaves the second drive as it was, without even the file name.
    EXPECT_FALSE(Drive(dkFloppy, 1).Ready);
    EXPECT_TRUE(Drive(dkFloppy, 1).FileName.empty());

    // The hard disk asks once for the floppy kind; Yes loads it.
    dialogs_.answer = true;
    Panels().LoadFromFile(10);
    EXPECT_EQ(dialogs_.questions.size(), 2U);
    EXPECT_TRUE(Drive(dkHardDisk, 0).Ready);
    // A file of the same name in another case is another file.
    dialogs_.chosenFile = folder_.File("images/DISK.IMG");
    // Needs a file system that tells case apart; on another this would overwrite disk.img and be
    // the same file. The answer is still Yes, so the unchanged count of questions is what shows
    // that none was asked.
    folder_.Write("images/DISK.IMG", "upper");
    Panels().LoadFromFile(1);
    EXPECT_EQ(dialogs_.questions.size(), 2U);
    EXPECT_TRUE(Drive(dkFloppy, 1).Ready);
}

TEST_F(DrivePanelsTest, AFailedLoadWarnsAndLeavesTheDriveAsItsLoadLeftIt) {
    dialogs_.chosenFile = folder_.File("images/empty.img");
    // The file exists and the dialog returns it, so the failure comes from the load itself and not
    // from a cancel.
    Panels().LoadFromFile(0);
    ASSERT_EQ(dialogs_.warnings.size(), 1U);
    EXPECT_EQ(dialogs_.warnings[0].text, "Error while loading! Possibly file used in other application.");
    EXPECT_EQ(dialogs_.warnings[0].caption, "Warning");
    EXPECT_FALSE(Drive(dkFloppy, 0).Ready);
    // The latch set by a successful load must not be set here, and the box gets no tool tip for a
    // file that is not in use.
    EXPECT_FALSE(Drive(dkFloppy, 0).Latched);
    EXPECT_FALSE(Panels().UnloadItem(dkFloppy, 0)->isEnabled());
    EXPECT_TRUE(Panels().IconBox(dkFloppy, 0)->toolTip().isEmpty());
}

TEST_F(DrivePanelsTest, ARightClickTogglesTheLatchAndUnloadEmptiesTheDrive) {
    // Adds a third drive while the program runs, which brings the box of index 2 into use.
    EmuDrives.SetCount(dkFloppy, 3);
    Main().UpdateDrivePanels(true);
    QWidget& third = *Panels().IconBox(dkFloppy, 2);
    Send(third, QEvent::MouseButtonPress, Qt::RightButton);
    EXPECT_TRUE(Drive(dkFloppy, 2).Latched);
    // The latch belongs to one drive, so its neighbour must not change.
    EXPECT_FALSE(Drive(dkFloppy, 0).Latched);
    EXPECT_TRUE(Panels().LatchItem(dkFloppy, 2)->isChecked());
    EXPECT_EQ(Pixel(third, tDriveIconLook::kLatchSpot), tDriveIconLook::kLatch);
    // The menu item flips the same latch as the right click, here from on to off.
    Panels().LatchItem(dkFloppy, 2)->trigger();
    EXPECT_FALSE(Drive(dkFloppy, 2).Latched);
    EXPECT_FALSE(Panels().LatchItem(dkFloppy, 2)->isChecked());
    // A left press is no toggle; only its double click has a meaning here.
    Send(third, QEvent::MouseButtonPress, Qt::LeftButton);
    EXPECT_FALSE(Drive(dkFloppy, 2).Latched);

    dialogs_.chosenFile = folder_.File("images/other.img");
    Panels().LoadFromFile(2);
    ASSERT_TRUE(Drive(dkFloppy, 2).Ready);
    // The load has latched the drive, so unloading has to clear the latch along with the file name
    // and the ready state.
    Panels().UnloadItem(dkFloppy, 2)->trigger();
    EXPECT_FALSE(Drive(dkFloppy, 2).Ready);
    EXPECT_FALSE(Drive(dkFloppy, 2).Latched);
    EXPECT_TRUE(Drive(dkFloppy, 2).FileName.empty());
    EXPECT_FALSE(Panels().UnloadItem(dkFloppy, 2)->isEnabled());
    EXPECT_FALSE(Panels().LatchItem(dkFloppy, 2)->isChecked());
    EXPECT_TRUE(third.toolTip().isEmpty());
    EXPECT_EQ(Pixel(third, tDriveIconLook::kMediumSpot), tDriveIconLook::kEmptySlot);
}

// With an access before each look the lamp changes over: lit, dark, lit. A look without a new
// access then leaves it dark.
TEST_F(DrivePanelsTest, LampsBlinkWhileADriveIsUsedAndOnlyWhenAllowed) {
    QWidget& box = *Panels().IconBox(dkHardDisk, 0);
    Main().Flags().SetAllowDriveBlinking(true);
    Drive(dkHardDisk, 0).Accessed = true;
    Panels().LookAtLamps();
    EXPECT_EQ(Pixel(box, tDriveIconLook::kLampSpot), tDriveIconLook::kLampLit);
    Drive(dkHardDisk, 0).Accessed = true;
    Panels().LookAtLamps();
    EXPECT_EQ(Pixel(box, tDriveIconLook::kLampSpot), tDriveIconLook::kLampDark);
    Drive(dkHardDisk, 0).Accessed = true;
    Panels().LookAtLamps();
    EXPECT_EQ(Pixel(box, tDriveIconLook::kLampSpot), tDriveIconLook::kLampLit);
    Panels().LookAtLamps();
    EXPECT_EQ(Pixel(box, tDriveIconLook::kLampSpot), tDriveIconLook::kLampDark);

    Main().Flags().SetAllowDriveBlinking(false);
    // The lamp is dark at this point, so with blinking allowed this access would light it; staying
    // dark shows that the flag is obeyed.
    Drive(dkHardDisk, 0).Accessed = true;
    Panels().LookAtLamps();
    EXPECT_EQ(Pixel(box, tDriveIconLook::kLampSpot), tDriveIconLook::kLampDark);
}

TEST_F(DrivePanelsTest, PathsLatchesAndTheFolderComeBackPerFamilyAfterARestart) {
    dialogs_.chosenFile = folder_.File("images/disk.img");
    Panels().LoadFromFile(1);
    // Latches a drive that holds no file, so the restart shows that latches are stored apart from
    // paths.
    Send(*Panels().IconBox(dkHardDisk, 0), QEvent::MouseButtonPress, Qt::RightButton);
    // Ends the first program so that its settings are written before the second one reads them.
    program_.reset();

    program_ = Start();
    EXPECT_EQ(Drive(dkFloppy, 1).FileName, folder_.File("images/disk.img"));
    EXPECT_TRUE(Drive(dkFloppy, 1).Ready);
    EXPECT_TRUE(Drive(dkFloppy, 1).Latched);
    EXPECT_TRUE(Drive(dkHardDisk, 0).Latched);
    EXPECT_EQ(Main().FamilyFlags().DriveFilesFolder, folder_.File("images") + "/");
    EXPECT_TRUE(Panels().LatchItem(dkFloppy, 1)->isChecked());
    EXPECT_TRUE(Panels().UnloadItem(dkFloppy, 1)->isEnabled());

    // Another machine of the family finds them too.
    Main().mnuPCConfigClick(EmuConfigs.Entries()[1].get());
    // The machine has changed but its family has not, so the drives keep the file, the latch and
    // the folder.
    EXPECT_EQ(Main().Flags().PCConfig(), "disks2");
    EXPECT_TRUE(Drive(dkFloppy, 1).Ready);
    EXPECT_TRUE(Drive(dkHardDisk, 0).Latched);
    EXPECT_EQ(Main().FamilyFlags().DriveFilesFolder, folder_.File("images") + "/");
}

TEST_F(DrivePanelsTest, ARunningMachineIsPausedWhileTheDialogIsOpenAndResumedOnEveryWayOut) {
    // A Z80 running through zeroed memory, with a floppy drive.
    program_.reset();
    folder_.Write("Configs/disks/config", "emuDrives.FDDCount = 1\n");
    // A zero byte is a NOP on the Z80, so the machine keeps running without a program until the
    // callback stops it.
    folder_.Write("Configs/disks/Init",
                  "PUBLIC USE INTERNAL \"CPU_Z80\"\nFrequency = 1000000\nmem.Size = 64 * KB\n");
    program_ = Start();
    std::vector<bool> pausedInDialog;
    std::vector<bool> pausedAfter;
    QColor mediumWhileRunning;
    // Runs while the dialog is open, the one moment at which the pause can be seen from outside.
    dialogs_.whileChoosing = [&] { pausedInDialog.push_back(Computer.Paused()); };
    // Queued before Run and carried out during it, as the loads must happen on a running machine.
    // The states are collected here and compared once Run has returned.
    QTimer::singleShot(0, &Main(), [&] {
        Panels().LoadFromFile(0); // cancelled
        pausedAfter.push_back(Computer.Paused());
        dialogs_.chosenFile = folder_.File("images/disk.img");
        Panels().LoadFromFile(0); // loaded
        pausedAfter.push_back(Computer.Paused());
        // Loaded and latched, but the machine has not reported on it.
        mediumWhileRunning = Pixel(*Panels().IconBox(dkFloppy, 0), tDriveIconLook::kMediumSpot);
        // A machine the user paused stays paused.
        Computer.Pause();
        // The file is still chosen, so this load succeeds too. It must not resume a machine that
        // was paused before the dialog opened.
        Panels().LoadFromFile(0);
        pausedAfter.push_back(Computer.Paused());
        // Ends the Run below; without it the test would not get past that call.
        Computer.Stop();
    });
    Computer.Run(false);
    EXPECT_TRUE(dialogs_.messages.empty()) << dialogs_.messages.front();
    // One value for each of the three dialogs: the machine stands still in all of them.
    EXPECT_EQ(pausedInDialog, (std::vector<bool>{true, true, true}));
    // Resumed after the cancel and after the load, but left paused where the pause came before the
    // dialog.
    EXPECT_EQ(pausedAfter, (std::vector<bool>{false, false, true}));
    EXPECT_TRUE(Drive(dkFloppy, 0).Ready);
    // The colour taken during the run differs from the one after the stop, although the drive
    // holds the same file.
    EXPECT_EQ(mediumWhileRunning, tDriveIconLook::kUnreportedMedium);
    EXPECT_EQ(Pixel(*Panels().IconBox(dkFloppy, 0), tDriveIconLook::kMediumSpot), tDriveIconLook::kMedium);
}

TEST_F(DrivePanelsTest, InRussianTheSubmenusAndTheDialogSpeakRussian) {
    // Changes the language of windows already built, so the captions must be renewed in place and
    // keep their drive numbers.
    ApplyRussian(program_->Windows());
    EXPECT_EQ(Panels().Submenu(dkFloppy, 0)->title(), "Гибкий диск 1");
    EXPECT_EQ(Panels().Submenu(dkHardDisk, 0)->title(), "Жесткий диск 1");
    Panels().LoadFromFile(1);
    ASSERT_EQ(dialogs_.openFileRequests.size(), 1U);
    EXPECT_EQ(dialogs_.openFileRequests[0].Title, "Загрузить \"Гибкий диск 2\"");
    // The filter for all files comes last, so back() finds it whatever groups stand before it.
    EXPECT_EQ(dialogs_.openFileRequests[0].Filters.back(), "Все файлы (*.*)");
}

} // namespace
} // namespace velmoran
