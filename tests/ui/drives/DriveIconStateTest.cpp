/*
 * Checks how a drive's state picks its icon and how the activity lamps change from one look to the
 * next. The icon is a pure choice from four drive flags, the running state and the lamp. The lamps
 * keep state between calls: each look reads and clears the Accessed flags of the drives in use,
 * switches lamps and returns the codes of the drives whose lamp changed. A test therefore has to
 * set Accessed again before each look that should count as use.
 */
#include "ui/drives/DriveIconState.h"

#include "ui/drives/DriveKinds.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmoran {
namespace {

struct IconCase {
    bool ready, latched, detected, reported, running, lit;
    int32_t icon;
};

TEST(DriveIconStateTest, TheIconFollowsImageLatchDetectionAndLamp) {
    // Ready and latched together pick 0 to 3, and a lit lamp adds 4. A running machine with a
    // ready, latched but undetected drive leaves that scheme: 8 if the detection was reported, 9
    // if not, and 2 more when lit. So an undetected, unreported, lit drive gives 9 + 2 = 11.
    const IconCase cases[] = {
        // ready latched detected reported running lit -> icon
        {true, true, true, false, false, false, 0},   {true, false, false, false, true, false, 1},
        {false, true, false, false, true, false, 2},  {false, false, false, false, false, false, 3},
        {true, true, false, false, false, false, 0}, // undetected only matters while running
        {true, true, true, true, true, false, 0},     {true, true, false, true, true, false, 8},
        {true, true, false, false, true, false, 9},   {true, true, true, false, false, true, 4},
        {true, false, false, false, false, true, 5},  {false, true, false, false, false, true, 6},
        {false, false, false, false, false, true, 7}, {true, true, false, true, true, true, 10},
        {true, true, false, false, true, true, 11},
    };
    for (const IconCase& c : cases) {
        tEmuDrive drive;
        drive.Ready = c.ready;
        drive.Latched = c.latched;
        drive.Detected = c.detected;
        drive.DetectedReported = c.reported;
        EXPECT_EQ(DriveIconIndex(drive, c.running, c.lit), c.icon)
            << c.ready << c.latched << c.detected << c.reported << c.running << c.lit;
    }
}

class DriveLampsTest : public ::testing::Test {
protected:
    void SetUp() override { drives_.SetCount(dkFloppy, 2); }
    tEmuDrive& Floppy(int32_t index) { return *drives_.GetDrive(dkFloppy, index); }

    tEmuDrives drives_;
    tDriveLamps lamps_;
};

TEST_F(DriveLampsTest, ADriveInSteadyUseBlinksAtHalfTheLookRate) {
    std::vector<bool> seen;
    for (int look = 0; look < 4; ++look) {
        Floppy(1).Accessed = true;
        // The lamp flips at every look while the drive is used, so its code is returned for the
        // dark looks as well as the lit ones.
        EXPECT_EQ(lamps_.Look(drives_, true), std::vector<int32_t>{1});
        EXPECT_FALSE(Floppy(1).Accessed);
        seen.push_back(lamps_.Lit(dkFloppy, 1));
    }
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true, false}));
    EXPECT_FALSE(lamps_.Lit(dkFloppy, 0));
}

TEST_F(DriveLampsTest, ADriveNoLongerUsedGoesDarkAtTheNextLook) {
    Floppy(0).Accessed = true;
    lamps_.Look(drives_, true);
    ASSERT_TRUE(lamps_.Lit(dkFloppy, 0));
    // Accessed was cleared by the first look, so this one finds no use and reports the lamp going
    // out. The third has nothing left to change.
    EXPECT_EQ(lamps_.Look(drives_, true), std::vector<int32_t>{0});
    EXPECT_FALSE(lamps_.Lit(dkFloppy, 0));
    EXPECT_TRUE(lamps_.Look(drives_, true).empty());
}

TEST_F(DriveLampsTest, WithoutBlinkingAnAccessedLampNeverLights) {
    for (int look = 0; look < 3; ++look) {
        Floppy(0).Accessed = true;
        EXPECT_TRUE(lamps_.Look(drives_, false).empty());
        EXPECT_FALSE(lamps_.Lit(dkFloppy, 0));
        EXPECT_FALSE(Floppy(0).Accessed);
    }
}

TEST_F(DriveLampsTest, DrivesOutOfUseKeepTheirAccessAndComeBackDark) {
    Floppy(1).Accessed = true;
    lamps_.Look(drives_, true);
    drives_.SetCount(dkFloppy, 1);
    // Index 2 is beyond the count, yet the drive object still exists and can be written to. Its
    // flag must survive the look.
    drives_.GetDrive(dkFloppy, 2)->Accessed = true;
    EXPECT_TRUE(lamps_.Look(drives_, true).empty());
    EXPECT_TRUE(drives_.GetDrive(dkFloppy, 2)->Accessed);
    drives_.SetCount(dkFloppy, 2);
    // This lamp was lit when its drive went out of use, and must not still be lit when the drive
    // returns.
    EXPECT_FALSE(lamps_.Lit(dkFloppy, 1));
}

} // namespace
} // namespace velmoran
