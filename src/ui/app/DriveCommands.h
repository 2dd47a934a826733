// What the drive panels and the Drives menu do to a drive: load an image the
// user picks in the open-file dialog, unload it, toggle the latch. No
// widgets: the boxes go through the dialog service, so tests answer them.
#pragma once

#include "emu/EmuDrive.h"

#include <string_view>

namespace velmoran {

class tDialogService;
class tFamilyFlags;

// Asks for an image (a running machine is paused meanwhile and resumed on
// every way out), asks again when another drive holds it, and loads it; a
// loaded image is latched, a failed load says so in a warning and leaves the
// drive as its load left it. False when the user cancelled or answered No;
// true once a load was tried. DriveCaption: the drive's submenu caption, for
// the dialog's title. The dialog starts in the family's DriveFilesFolder,
// which becomes the chosen file's folder.
bool LoadDriveFromFile(tEmuDrive& drive, std::string_view driveCaption, tDialogService& dialogs,
                       tFamilyFlags& familyFlags, const tEmuDrives& drives = EmuDrives);

// Unloads the image; when the drive lets it go, its file name and latch are
// cleared as well (the family file then remembers it empty).
bool UnloadDrive(tEmuDrive& drive);

} // namespace velmoran
