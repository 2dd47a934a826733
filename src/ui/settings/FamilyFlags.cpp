/*
 * Moves the drive settings between the shared EmuDrives table and one ini file for each family.
 * Loading and saving walk the same kinds and indexes and build the same section and key names, so
 * what one writes the other finds. Both get their file from Path, which settles the folder first
 * and may change the global EmuFolders.Settings for all later users.
 */
#include "ui/settings/FamilyFlags.h"

#include "base/PlainFileName.h"
#include "emu/EmuDrive.h"
#include "machine/EmuHost.h"
#include "ui/settings/IniFile.h"

#include <filesystem>
#include <system_error>

namespace velmoran {

namespace {

constexpr const char* kSettings = "Settings";

std::string DriveSection(int32_t kind) { return "DriveKind" + std::to_string(kind); }

// The settings folder, or the program's folder from the first time it is
// found missing on.
const std::string& SettingsFolder() {
    // With an error code the test does not throw; a failed query counts as a missing folder.
    std::error_code ignored;
    if (!std::filesystem::is_directory(EmuFolders.Settings, ignored))
        EmuFolders.Settings = EmuFolders.Program;
    return EmuFolders.Settings;
}

} // namespace

std::string FamilyFileName(std::string_view name) {
    return IsPlainFileName(name) ? std::string(name) : std::string("Default");
}

// Folder and name are joined as they are, so the folder string has to end in its separator.
std::string tFamilyFlags::Path() const { return SettingsFolder() + FamilyFileName(Family) + ".ini"; }

void tFamilyFlags::Load() {
    tIniFile file;
    file.Load(Path());
    DriveFilesFolder = file.ReadString(kSettings, "DriveFilesFolder", EmuFolders.Program);
    // The reset comes before the loop, which then fills in each drive's path and latch.
    EmuDrives.ResetAll();
    for (int32_t kind = 0; kind < kEmuDriveKindCount; ++kind) {
        const std::string section = DriveSection(kind);
        for (int32_t index = 0; index < kEmuDrivesPerKind; ++index) {
            tEmuDrive* drive = EmuDrives.GetDrive(kind, index);
            drive->FileName = file.ReadString(section, "Path" + std::to_string(index), "");
            drive->Latched = file.ReadBool(section, "Latch" + std::to_string(index), false);
        }
    }
}

bool tFamilyFlags::Save(std::string& error) const {
    // Starts from an empty file object, so keys not written below do not survive a save.
    tIniFile file;
    file.WriteString(kSettings, "DriveFilesFolder", DriveFilesFolder);
    for (int32_t kind = 0; kind < kEmuDriveKindCount; ++kind) {
        const std::string section = DriveSection(kind);
        for (int32_t index = 0; index < kEmuDrivesPerKind; ++index) {
            const tEmuDrive* drive = EmuDrives.GetDrive(kind, index);
            file.WriteString(section, "Path" + std::to_string(index), drive->GetFileName());
            file.WriteBool(section, "Latch" + std::to_string(index), drive->Latched);
        }
    }
    return file.Save(Path(), error);
}

} // namespace velmoran
