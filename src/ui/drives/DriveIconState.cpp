/*
 * Computes picture numbers from a drive's state and keeps the lamps between looks. Look uses up
 * the Accessed flags as it goes, so it must be the one place that reads and clears them on a tick.
 */
#include "ui/drives/DriveIconState.h"

#include "ui/drives/DriveKinds.h"

namespace velmoran {

int32_t DriveIconIndex(const tEmuDrive& drive, bool machineRunning, bool lampLit) {
    int32_t index = drive.Ready ? diLoaded : diEmpty;
    // Each latched picture sits one below its unlatched one: loaded 1 becomes 0, empty 3 becomes
    // 2.
    if (drive.Latched) --index;
    if (index == diLoadedLatched && !drive.Detected && machineRunning)
        index = drive.DetectedReported ? diUndetected : diUnreported;
    // Pictures 0 to 3 gain 4, but 8 and 9 gain 2: loaded 1 becomes 5, unreported 9 becomes 11.
    if (lampLit) index += index < diLitOffset ? diLitOffset : diUndetectedLit - diUndetected;
    return index;
}

bool tDriveLamps::Lit(int32_t kind, int32_t index) const {
    if (kind < 0 || kind >= kEmuDriveKindCount || index < 0 || index >= kEmuDrivesPerKind) return false;
    // Lamps lie kind by kind, in the order Look walks them.
    return lit_[static_cast<size_t>(kind * kEmuDrivesPerKind + index)];
}

std::vector<int32_t> tDriveLamps::Look(tEmuDrives& drives, bool blinking) {
    std::vector<int32_t> changed;
    for (int32_t kind = 0; kind < kEmuDriveKindCount; ++kind) {
        for (int32_t index = 0; index < kEmuDrivesPerKind; ++index) {
            bool& lit = lit_[static_cast<size_t>(kind * kEmuDrivesPerKind + index)];
            tEmuDrive* drive = FindDrive(drives, DriveCode(kind, index));
            if (drive == nullptr) {
                // Out of use: no box shows it, and none comes back lit.
                lit = false;
                continue;
            }
            const bool was = lit;
            // Steady use alternates lit and dark; a drive no longer used goes
            // dark at once.
            lit = drive->Accessed && !lit && blinking;
            drive->Accessed = false;
            if (lit != was) changed.push_back(DriveCode(kind, index));
        }
    }
    return changed;
}

} // namespace velmoran
