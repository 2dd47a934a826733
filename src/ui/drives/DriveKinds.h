// The six drive kinds as the main window shows them: each kind's panel name,
// designed width and icon-box places, and the drive code (kind x 10 + index)
// that ties an icon box and a drive submenu to their drive.
#pragma once

#include "emu/EmuDrive.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace velmoran {

struct tDriveKindLook {
    std::string_view Name; // the panel is Name + "Panel", the boxes Name + index
    int32_t DesignedWidth; // the panel's width with all four boxes
    int32_t FirstBoxLeft;  // box 0's left edge inside the panel
};

inline constexpr std::array<tDriveKindLook, kEmuDriveKindCount> kDriveKindLooks = {{
    {"FDD", 267, 57},
    {"HDD", 267, 57},
    {"ROM", 264, 57},
    {"CAS", 267, 57},
    {"CD", 258, 49},
    {"BIN", 307, 98},
}};

inline constexpr int32_t kDriveBoxWidth = 47;
inline constexpr int32_t kDriveBoxHeight = 16;
inline constexpr int32_t kDriveBoxStep = 50;
// The floppy panel's left edge in the tool bar: the run buttons come first.
inline constexpr int32_t kDrivePanelsLeft = 253;

inline constexpr int32_t DriveCode(int32_t kind, int32_t index) { return kind * 10 + index; }

inline constexpr int32_t DriveBoxLeft(int32_t kind, int32_t index) {
    return kDriveKindLooks[static_cast<size_t>(kind)].FirstBoxLeft + index * kDriveBoxStep;
}

// The drive a code names while its kind uses it; null for any other code.
tEmuDrive* FindDrive(const tEmuDrives& drives, int32_t code);

} // namespace velmoran
