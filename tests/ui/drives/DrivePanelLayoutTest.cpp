/*
 * Checks the horizontal placing of the drive panels, the boxes inside them and the lookup of a
 * drive by its code. The layout takes one drive count per kind, either as a list or from a drive
 * set, and places the visible panels from left to right in kind order. Each panel starts where the
 * previous visible one ends, and the tools start after the last.
 */
#include "ui/drives/DrivePanelLayout.h"

#include "ui/drives/DriveKinds.h"

#include <gtest/gtest.h>

namespace velmoran {
namespace {

TEST(DrivePanelLayoutTest, TwoFloppiesAndAHardDiskSitSideBySideBeforeTheTools) {
    const tDrivePanelLayout layout = LayoutDrivePanels({2, 1, 0, 0, 0, 0});
    EXPECT_TRUE(layout.Panels[dkFloppy].Visible);
    // The first panel starts at 253. With two floppies it is 167 wide, so the hard disk panel
    // starts at 253 + 167 = 420 and the tools at 420 + 117 = 537.
    EXPECT_EQ(layout.Panels[dkFloppy].Left, 253);
    EXPECT_EQ(layout.Panels[dkFloppy].Width, 167);
    EXPECT_EQ(layout.Panels[dkFloppy].BoxCount, 2);
    EXPECT_TRUE(layout.Panels[dkHardDisk].Visible);
    EXPECT_EQ(layout.Panels[dkHardDisk].Left, 420);
    EXPECT_EQ(layout.Panels[dkHardDisk].Width, 117);
    for (int kind : {dkROM, dkCassette, dkCD, dkProgram}) EXPECT_FALSE(layout.Panels[kind].Visible) << kind;
    EXPECT_EQ(layout.ToolsLeft, 537);
    EXPECT_TRUE(layout.DrivesMenuEnabled);
}

TEST(DrivePanelLayoutTest, EveryKindWithFourDrivesHasItsDesignedWidth) {
    const tDrivePanelLayout layout = LayoutDrivePanels({4, 4, 4, 4, 4, 4});
    const int widths[] = {267, 267, 264, 267, 258, 307};
    // The running sum proves that the panels neither overlap nor leave gaps, whatever their
    // widths.
    int left = 253;
    for (int kind = 0; kind < kEmuDriveKindCount; ++kind) {
        EXPECT_EQ(layout.Panels[kind].Left, left) << kind;
        EXPECT_EQ(layout.Panels[kind].Width, widths[kind]) << kind;
        left += widths[kind];
    }
    EXPECT_EQ(layout.ToolsLeft, left);
}

TEST(DrivePanelLayoutTest, AMachineWithoutDrivesShowsNoPanelAndDisablesTheMenu) {
    const tDrivePanelLayout layout = LayoutDrivePanels({0, 0, 0, 0, 0, 0});
    for (const tDrivePanelPlace& panel : layout.Panels) EXPECT_FALSE(panel.Visible);
    // Without panels the tools move up to the place where the first panel would start.
    EXPECT_EQ(layout.ToolsLeft, 253);
    EXPECT_FALSE(layout.DrivesMenuEnabled);
}

TEST(DrivePanelLayoutTest, ThePanelsFollowTheDriveSetsCounts) {
    tEmuDrives drives;
    drives.SetCount(dkProgram, 1);
    const tDrivePanelLayout layout = LayoutDrivePanels(drives);
    EXPECT_EQ(layout.Panels[dkProgram].Left, 253);
    EXPECT_EQ(layout.Panels[dkProgram].Width, 157);
    EXPECT_EQ(layout.ToolsLeft, 410);
}

TEST(DrivePanelLayoutTest, BoxesStepByFiftyFromTheirKindsFirstPlace) {
    // The first floppy box is at 57, so the fourth is at 57 + 3 * 50 = 207.
    EXPECT_EQ(DriveBoxLeft(dkFloppy, 0), 57);
    EXPECT_EQ(DriveBoxLeft(dkFloppy, 3), 207);
    EXPECT_EQ(DriveBoxLeft(dkCD, 0), 49);
    EXPECT_EQ(DriveBoxLeft(dkProgram, 1), 148);
}

TEST(DrivePanelLayoutTest, ACodeFindsItsDriveOnlyWhileItsKindUsesIt) {
    tEmuDrives drives;
    drives.SetCount(dkFloppy, 3);
    // A code is ten times the kind plus the drive's index, so 2 is the third floppy and 10 the
    // first hard disk. With six kinds, 60 lies past the end.
    EXPECT_EQ(FindDrive(drives, 2), drives.GetDrive(dkFloppy, 2));
    EXPECT_EQ(FindDrive(drives, 3), nullptr);  // fourth floppy not in use
    EXPECT_EQ(FindDrive(drives, 10), nullptr); // no hard disk
    EXPECT_EQ(FindDrive(drives, 5), nullptr);  // not a drive code
    EXPECT_EQ(FindDrive(drives, -1), nullptr);
    EXPECT_EQ(FindDrive(drives, 60), nullptr);
}

} // namespace
} // namespace velmoran
