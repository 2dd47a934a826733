// Where the drive panels go in the main window's tool bar: one panel per kind
// in use, side by side from the floppy panel's place, each as wide as its
// drives need; the tools panel follows the last.
#pragma once

#include "emu/EmuDrive.h"

#include <array>
#include <cstdint>

namespace velmoran {

struct tDrivePanelPlace {
    bool Visible = false;
    int32_t Left = 0;
    int32_t Width = 0;
    int32_t BoxCount = 0; // boxes shown, one per drive in use
};

struct tDrivePanelLayout {
    std::array<tDrivePanelPlace, kEmuDriveKindCount> Panels;
    int32_t ToolsLeft = 0;
    bool DrivesMenuEnabled = false; // at least one panel is shown
};

// Counts: the drives each kind uses (0-4).
tDrivePanelLayout LayoutDrivePanels(const std::array<int32_t, kEmuDriveKindCount>& counts);
tDrivePanelLayout LayoutDrivePanels(const tEmuDrives& drives);

} // namespace velmoran
