/*
 * Checks when two paths mean the same image file, and how many drive kinds already hold a given
 * file. The fixture writes real files, because links and relative parts can only be resolved on
 * disk, and puts two floppies and one hard disk in use.
 */
#include "ui/drives/DriveSameFile.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace velmoran {
namespace {

class DriveSameFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.Write("disk.img", "one");
        // The two names must be separate files, so these tests need a file system that tells
        // letter case apart.
        folder_.Write("DISK.IMG", "two");
        folder_.Write("sub/other.img", "three");
        drives_.SetCount(dkFloppy, 2);
        drives_.SetCount(dkHardDisk, 1);
    }

    test::TempFolder folder_;
    tEmuDrives drives_;
};

TEST_F(DriveSameFileTest, OneFileReachedByTwoPathsIsTheSameAndCaseMatters) {
    std::filesystem::create_symlink(folder_.File("disk.img"), folder_.File("link.img"));
    EXPECT_TRUE(SameImageFile(folder_.File("disk.img"), folder_.File("link.img")));
    EXPECT_TRUE(SameImageFile(folder_.File("disk.img"), folder_.File("sub/../disk.img")));
    EXPECT_FALSE(SameImageFile(folder_.File("disk.img"), folder_.File("DISK.IMG")));
    // Two empty names are equal as text but name no file, so drives without an image do not match
    // each other.
    EXPECT_FALSE(SameImageFile("", ""));
}

TEST_F(DriveSameFileTest, EachKindHoldingTheFileCountsOnceAndTheDriveItselfNot) {
    tEmuDrive& target = *drives_.GetDrive(dkFloppy, 0);
    const std::string disk = folder_.File("disk.img");
    target.FileName = disk;
    // The target holds the file itself but is left out of the count.
    EXPECT_EQ(KindsHoldingFile(drives_, target, disk), 0);
    drives_.GetDrive(dkFloppy, 1)->FileName = disk;
    EXPECT_EQ(KindsHoldingFile(drives_, target, disk), 1);
    drives_.GetDrive(dkHardDisk, 0)->FileName = disk;
    EXPECT_EQ(KindsHoldingFile(drives_, target, disk), 2);
    // A drive out of use does not hold its file.
    drives_.GetDrive(dkHardDisk, 1)->FileName = disk;
    // Both hard disks still have the file name set, so the drop from 2 to 1 comes from the count
    // alone.
    drives_.SetCount(dkHardDisk, 0);
    EXPECT_EQ(KindsHoldingFile(drives_, target, disk), 1);
    EXPECT_EQ(KindsHoldingFile(drives_, target, folder_.File("sub/other.img")), 0);
}

} // namespace
} // namespace velmoran
