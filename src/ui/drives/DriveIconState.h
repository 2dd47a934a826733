// What a drive's icon shows: which of its kind's twelve pictures, chosen from
// the drive's image, latch and detection, and whether its activity lamp is
// lit. The lamps are looked at on a slow tick: a drive the machine touched
// since the last look lights (or goes out, so steady use blinks), one left
// alone goes dark.
#pragma once

#include "emu/EmuDrive.h"

#include <array>
#include <cstdint>
#include <vector>

namespace velmoran {

// The twelve pictures of each kind.
enum tDriveIcon : int32_t {
    diLoadedLatched = 0,
    diLoaded = 1,
    diEmptyLatched = 2,
    diEmpty = 3,
    // 4-7: the four above with the lamp lit.
    diLitOffset = 4,
    // Loaded and latched but not recognised by the running machine: after
    // it reported on the medium, or before any report.
    diUndetected = 8,
    diUnreported = 9,
    // 10 and 11: those two with the lamp lit.
    diUndetectedLit = 10,
    diUnreportedLit = 11,
};

inline constexpr int32_t kDriveIconCount = 12;

int32_t DriveIconIndex(const tEmuDrive& drive, bool machineRunning, bool lampLit);

// The lamps of the 24 drives.
class tDriveLamps {
public:
    bool Lit(int32_t kind, int32_t index) const;
    // One look at every drive in use: Accessed is cleared as it is read; a
    // lamp lights only with Blinking allowed. Answers the drive codes whose
    // lamp changed, to be repainted.
    std::vector<int32_t> Look(tEmuDrives& drives, bool blinking);
    void PutOut() { lit_ = {}; }

private:
    std::array<bool, kEmuDriveKindCount* kEmuDrivesPerKind> lit_ = {};
};

} // namespace velmoran
