/*
 * Holds the program's settings as members and copies those the emulation reads into the global
 * EmuSettings. The setters do that copying, so the constructor and Load go through them instead of
 * assigning members. Load turns ini text into checked values with a fallback for each key, and
 * Save writes the members back under the same sections and keys.
 */
#include "ui/settings/Flags.h"

#include "machine/EmuHost.h"
#include "ui/settings/FamilyFlags.h"
#include "ui/settings/IniFile.h"

#include <string_view>

namespace velmoran {

namespace {

constexpr std::string_view kSettings = "Settings";
constexpr std::string_view kVideo = "Video";
constexpr std::string_view kCPU = "CPU";
constexpr std::string_view kComputer = "Computer";

bool IsBlank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

} // namespace

// Calls the setters so that EmuSettings agrees with the members before any Load. These starting
// values differ from Load's fallbacks: RecompileBlocks is false here but true when the file lacks
// the key.
tFlags::tFlags(std::string path) : path_(std::move(path)) {
    SetHalftoneScreen(false);
    SetOverclocking(0);
    SetSyncFreq(0);
    SetCacheSize(0);
    SetRecompileBlocks(false);
    SetPCConfig({});
    SetModelNumber(0);
}

void tFlags::SetHalftoneScreen(bool value) {
    halftoneScreen_ = value;
    EmuSettings.HalftoneScreen = value;
}

void tFlags::SetOverclocking(int32_t value) {
    overclocking_ = value;
    EmuSettings.Overclocking = value;
}

void tFlags::SetSyncFreq(uint8_t value) {
    syncFreq_ = value;
    // Index 3 sets 441 slices. An index past the table, such as 7, is still stored and saved, but
    // the slices stay as they were.
    if (value < kSyncSlicesPerFrame.size()) EmuSettings.SyncPointsPerFrame = kSyncSlicesPerFrame[value];
}

void tFlags::SetCacheSize(uint8_t value) {
    cacheSize_ = value;
    EmuSettings.CacheSize = value;
}

void tFlags::SetRecompileBlocks(bool value) {
    recompileBlocks_ = value;
    EmuSettings.RecompileBlocks = value;
}

void tFlags::SetPCConfig(std::string value) {
    pcConfig_ = std::move(value);
    // Copies from the member, because value has already been moved from.
    EmuSettings.PCConfig = pcConfig_;
}

void tFlags::SetModelNumber(int32_t value) {
    modelNumber_ = value;
    EmuSettings.ModelNumber = value;
}

void tFlags::Load() {
    tIniFile file;
    // The result is not needed: after a failed read the object is empty and each read below gives
    // its fallback.
    file.Load(path_);
    SetRecompileBlocks(file.ReadBool(kSettings, "RecompileBlocks", true));
    SetBreakOnConsole(file.ReadBool(kSettings, "BreakOnConsole", true));
    SetIgnoreConsoleEqualStrings(file.ReadBool(kSettings, "IgnoreConsoleEqualStrings", false));
    SetHalftoneScreen(file.ReadBool(kVideo, "HalftoneScreen", false));
    SetOpenGLRender(file.ReadBool(kVideo, "OpenGLRender", false));
    SetOverclocking(file.ReadInteger(kCPU, "Overclocking", 0));
    SetEnglishLang(file.ReadBool(kComputer, "EnglishLang", true));
    // Both keep only their low byte, as a byte setting always has.
    SetSyncFreq(static_cast<uint8_t>(file.ReadInteger(kComputer, "SyncFreq", 0)));
    // The cast comes before the limit: 9 becomes 4, -1 turns into 255 and so 4, while 256 wraps to
    // 0.
    const auto cacheSize = static_cast<uint8_t>(file.ReadInteger(kComputer, "CacheSize", 4));
    SetCacheSize(cacheSize > 4 ? 4 : cacheSize);
    SetModelNumber(file.ReadInteger(kComputer, "ModelNumber", 0));
    const std::string config = file.ReadString(kSettings, "PCConfig", "");
    // The fallback of ReadString covers only an absent key; this test also catches a key that is
    // there with an empty value.
    SetPCConfig(IsBlank(config) ? "SOFT_X86" : config);
    // The name later becomes part of a file path, so it is checked here: an absent key gives
    // "X86", a refused name "Default".
    SetPCFamily(FamilyFileName(file.ReadString(kSettings, "PCFamily", "X86")));
    SetSoundDevice(file.ReadString(kSettings, "SoundDevice", ""));
    SetSoundGroup(file.ReadString(kSettings, "SoundGroup", ""));
    SetAllowDriveBlinking(file.ReadBool(kSettings, "AllowDriveBlinking", true));
    SetShowScriptEditorMaximized(file.ReadBool(kSettings, "ShowScriptEditorMaximized", false));
    SetShowScreenMessages(file.ReadBool(kSettings, "ShowScreenMessages", true));
}

bool tFlags::Save(std::string& error) const {
    // Built from nothing, so only the keys listed here reach the file. Sections appear in the
    // order of their first use: Settings, Video, CPU, Computer; the later Settings keys join the
    // first section.
    tIniFile file;
    file.WriteBool(kSettings, "RecompileBlocks", recompileBlocks_);
    file.WriteBool(kSettings, "BreakOnConsole", breakOnConsole_);
    file.WriteBool(kSettings, "IgnoreConsoleEqualStrings", ignoreConsoleEqualStrings_);
    file.WriteBool(kVideo, "HalftoneScreen", halftoneScreen_);
    file.WriteBool(kVideo, "OpenGLRender", openGLRender_);
    file.WriteInteger(kCPU, "Overclocking", overclocking_);
    file.WriteBool(kComputer, "EnglishLang", englishLang_);
    file.WriteInteger(kComputer, "ModelNumber", modelNumber_);
    file.WriteInteger(kComputer, "SyncFreq", syncFreq_);
    file.WriteInteger(kComputer, "CacheSize", cacheSize_);
    file.WriteString(kSettings, "PCConfig", pcConfig_);
    file.WriteString(kSettings, "PCFamily", pcFamily_);
    file.WriteString(kSettings, "SoundDevice", soundDevice_);
    file.WriteString(kSettings, "SoundGroup", soundGroup_);
    file.WriteBool(kSettings, "AllowDriveBlinking", allowDriveBlinking_);
    file.WriteBool(kSettings, "ShowScriptEditorMaximized", showScriptEditorMaximized_);
    file.WriteBool(kSettings, "ShowScreenMessages", showScreenMessages_);
    return file.Save(path_, error);
}

} // namespace velmoran
