// The drives' face in the main window: in the tool bar one panel per drive
// kind in use, with one icon box per drive, and in the Drives menu one
// submenu per drive ("Load From File", "Unload", a line, "Latch"). A double
// click on a box loads an image, a right click toggles its latch; the lamps
// light while the machine uses a drive. Which panels show, the icons and the
// lamps come from the plain model in ui/drives.
#pragma once

#include "emu/EmuDrive.h"
#include "ui/drives/DriveIconState.h"
#include "ui/drives/DrivePanelLayout.h"

#include <array>
#include <cstdint>

class QAction;
class QMenu;
class QWidget;

namespace velmoran {

class tDialogService;
class tFamilyFlags;
class tFlags;
class tMenuStyle;
struct tInterfaceTexts;

class tDrivePanels {
public:
    // The panels go into ToolBar, the submenus into Drives (each given
    // Style, when there is one). Everything here must outlive the panels.
    tDrivePanels(QWidget& toolBar, QMenu& drives, tMenuStyle* style, const tFlags& flags,
                 tFamilyFlags& familyFlags, tDialogService& dialogs, tEmuDrives& driveSet = EmuDrives);
    tDrivePanels(const tDrivePanels&) = delete;
    tDrivePanels& operator=(const tDrivePanels&) = delete;

    // The drive counts changed (or a machine was chosen): panels, boxes,
    // submenus and lines follow them; the Drives menu is enabled while any
    // drive is in use.
    void Update(bool repaintIcons);
    // Where the tools panel goes: right of the last panel shown.
    int32_t ToolsLeft() const { return layout_.ToolsLeft; }
    void RepaintIcons();
    // Every box's hint: the drive's file name while an image is loaded.
    void UpdateHints();
    // One look at the lamps (every 16th key-timer tick).
    void LookAtLamps();
    void ApplyTexts(const tInterfaceTexts& texts);

    // ---- the controls, by kind and index ----
    QWidget* Panel(int32_t kind) const { return panels_[static_cast<size_t>(kind)]; }
    QWidget* IconBox(int32_t kind, int32_t index) const { return box(kind, index).Widget; }
    QMenu* Submenu(int32_t kind, int32_t index) const { return box(kind, index).Submenu; }
    QAction* LoadItem(int32_t kind, int32_t index) const { return box(kind, index).Load; }
    QAction* UnloadItem(int32_t kind, int32_t index) const { return box(kind, index).Unload; }
    QAction* LatchItem(int32_t kind, int32_t index) const { return box(kind, index).Latch; }
    // The line after a kind's submenus; none after the last kind's.
    QAction* KindLine(int32_t kind) const { return lines_[static_cast<size_t>(kind)]; }

    // ---- what the boxes and items do with the drive of Code ----
    void PaintIcon(int32_t code, QWidget& box) const;
    void LoadFromFile(int32_t code);
    void Unload(int32_t code);
    void ToggleLatch(int32_t code);

private:
    struct tDriveControls {
        QWidget* Widget = nullptr;
        QMenu* Submenu = nullptr;
        QAction* Load = nullptr;
        QAction* Unload = nullptr;
        QAction* Latch = nullptr;
    };

    const tDriveControls& box(int32_t kind, int32_t index) const {
        return controls_[static_cast<size_t>(kind * kEmuDrivesPerKind + index)];
    }
    const tDriveControls* controlsOf(int32_t code) const;
    // Icon, items and hint of one drive after a change.
    void refresh(int32_t code);

    QMenu& drivesMenu_;
    const tFlags& flags_;
    tFamilyFlags& familyFlags_;
    tDialogService& dialogs_;
    tEmuDrives& driveSet_;
    std::array<QWidget*, kEmuDriveKindCount> panels_ = {};
    std::array<tDriveControls, kEmuDriveKindCount* kEmuDrivesPerKind> controls_ = {};
    std::array<QAction*, kEmuDriveKindCount> lines_ = {};
    tDrivePanelLayout layout_;
    tDriveLamps lamps_;
};

} // namespace velmoran
