/*
 * Splits a drive code into kind and index, 23 into kind 2 and index 3, for the lookup.
 */
#include "ui/drives/DriveKinds.h"

namespace velmoran {

tEmuDrive* FindDrive(const tEmuDrives& drives, int32_t code) {
    if (code < 0 || code >= kEmuDriveKindCount * 10) return nullptr;
    const int32_t kind = code / 10;
    const int32_t index = code % 10;
    if (index >= drives.GetCount(kind)) return nullptr;
    return drives.GetDrive(kind, index);
}

} // namespace velmoran
