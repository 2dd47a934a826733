/*
 * Carries out loading and unloading for one drive, with the boxes going through the dialog
 * service. A load runs in a fixed order: pause the machine, choose a file, remember its folder,
 * ask about other holders, then load. A return before the load leaves the drive untouched, yet the
 * folder is already remembered when the user answers No.
 */
#include "ui/app/DriveCommands.h"

#include "emu/Emu.h"
#include "ui/app/DialogService.h"
#include "ui/drives/DriveFileFilter.h"
#include "ui/drives/DriveSameFile.h"
#include "ui/settings/FamilyFlags.h"
#include "ui/texts/InterfaceTexts.h"

#include <filesystem>
#include <optional>
#include <string>

namespace velmoran {

namespace {

// Pauses a machine running unpaused for as long as it lives.
class tPauseWhileAsking {
public:
    tPauseWhileAsking() : paused_(Computer.Running() && !Computer.Paused()) {
        if (paused_) Computer.Pause();
    }
    ~tPauseWhileAsking() {
        if (paused_) Computer.Resume();
    }
    tPauseWhileAsking(const tPauseWhileAsking&) = delete;
    tPauseWhileAsking& operator=(const tPauseWhileAsking&) = delete;

private:
    // Records whether this object did the pausing, so a machine that was already paused or stopped
    // is not resumed at the end.
    bool paused_;
};

} // namespace

bool LoadDriveFromFile(tEmuDrive& drive, std::string_view driveCaption, tDialogService& dialogs,
                       tFamilyFlags& familyFlags, const tEmuDrives& drives) {
    const tPauseWhileAsking pause;
    const tMessageTexts& texts = CurrentTexts().Messages;
    tOpenFileRequest request;
    request.Title = std::string(texts.LoadTitle) + " \"" + std::string(driveCaption) + '"';
    request.Folder = familyFlags.DriveFilesFolder;
    for (const tDriveFileFilter& filter : BuildDriveFileFilters(drive, texts))
        request.Filters.push_back(filter.Text());
    const std::optional<std::string> chosen = dialogs.ChooseFileToOpen(request);
    if (!chosen) return false;

    const std::filesystem::path folder = std::filesystem::path(*chosen).parent_path();
    // A bare file name has no parent path, and the folder remembered before then stays.
    if (!folder.empty()) familyFlags.DriveFilesFolder = folder.string() + '/';

    // One question per kind that holds the file; the last answer decides.
    bool loadAgain = true;
    const int32_t holders = KindsHoldingFile(drives, drive, *chosen);
    // With no holders the loop is skipped and loadAgain stays true; with two, No followed by Yes
    // still loads.
    for (int32_t i = 0; i < holders; ++i) {
        loadAgain = AskYesNo(
            dialogs, std::string(texts.SameFileFirstLine) + "\n" + std::string(texts.SameFileSecondLine), {},
            tQuestionKind::Warning);
    }
    if (!loadAgain) return false;

    if (drive.Load(*chosen)) {
        if (drive.Ready) drive.Latched = true;
    } else {
        dialogs.ShowWarning(std::string(texts.LoadError) + ' ' + std::string(texts.FileInUse), texts.Warning);
    }
    return true;
}

bool UnloadDrive(tEmuDrive& drive) {
    // A refused unload leaves the file name and latch as they were.
    if (!drive.Unload()) return false;
    drive.FileName.clear();
    drive.Latched = false;
    return true;
}

} // namespace velmoran
