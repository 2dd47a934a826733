/*
 * Lays the panels out from left to right with a running edge that each shown panel moves on by its
 * width. The overload for the drives gathers their counts and hands them to the one for plain
 * counts.
 */
#include "ui/drives/DrivePanelLayout.h"

#include "ui/drives/DriveKinds.h"

#include <algorithm>

namespace velmoran {

tDrivePanelLayout LayoutDrivePanels(const std::array<int32_t, kEmuDriveKindCount>& counts) {
    tDrivePanelLayout layout;
    int32_t x = kDrivePanelsLeft;
    for (size_t kind = 0; kind < counts.size(); ++kind) {
        tDrivePanelPlace& place = layout.Panels[kind];
        place.BoxCount = std::clamp(counts[kind], 0, kEmuDrivesPerKind);
        place.Left = x;
        // An unused kind stays hidden with width 0 and leaves the edge where it was.
        if (place.BoxCount == 0) continue;
        // Each drive short of four takes one box step off the designed width.
        place.Visible = true;
        // Two drives of the first kind take 267 - 2 * 50 = 167.
        place.Width =
            kDriveKindLooks[kind].DesignedWidth - (kEmuDrivesPerKind - place.BoxCount) * kDriveBoxStep;
        x += place.Width;
        layout.DrivesMenuEnabled = true;
    }
    layout.ToolsLeft = x;
    return layout;
}

tDrivePanelLayout LayoutDrivePanels(const tEmuDrives& drives) {
    std::array<int32_t, kEmuDriveKindCount> counts = {};
    for (int32_t kind = 0; kind < kEmuDriveKindCount; ++kind)
        counts[static_cast<size_t>(kind)] = drives.GetCount(kind);
    return LayoutDrivePanels(counts);
}

} // namespace velmoran
