// The program settings, kept in memory for the whole run and in the program's
// ini file between runs: loaded when the main window is made and saved when
// it goes. The values the framework reads (tEmuSettings) follow every load
// and every change made through the setters.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace velmoran {

// The synchronisation frequencies' run-loop slices per 1/50 s frame, by the
// SyncFreq index: 2450, 7350, 14700, 22050 and 44100 Hz.
inline constexpr std::array<uint16_t, 5> kSyncSlicesPerFrame = {49, 147, 294, 441, 882};

class tFlags {
public:
    // Path: the settings file; nothing is read until Load.
    explicit tFlags(std::string path);

    const std::string& Path() const { return path_; }
    // Reads the file; a missing file gives every default. CacheSize beyond
    // 4 becomes 4; Overclocking and SyncFreq are checked by the main window.
    void Load();
    // Writes every stored key into a new file in place of the old one. False
    // (Error telling why, the old file as it was) when it cannot be written.
    bool Save(std::string& error) const;

    bool HalftoneScreen() const { return halftoneScreen_; }
    bool OpenGLRender() const { return openGLRender_; }
    int32_t Overclocking() const { return overclocking_; } // percent; 0 Auto
    bool EnglishLang() const { return englishLang_; }
    uint8_t SyncFreq() const { return syncFreq_; }
    uint8_t CacheSize() const { return cacheSize_; }
    bool RecompileBlocks() const { return recompileBlocks_; }
    bool BreakOnConsole() const { return breakOnConsole_; }
    bool IgnoreConsoleEqualStrings() const { return ignoreConsoleEqualStrings_; }
    const std::string& PCConfig() const { return pcConfig_; }
    const std::string& PCFamily() const { return pcFamily_; }
    const std::string& PCCaption() const { return pcCaption_; } // never stored
    const std::string& SoundDevice() const { return soundDevice_; }
    const std::string& SoundGroup() const { return soundGroup_; }
    bool AllowDriveBlinking() const { return allowDriveBlinking_; }
    bool ShowScreenMessages() const { return showScreenMessages_; }
    bool ShowScriptEditorMaximized() const { return showScriptEditorMaximized_; }
    int32_t ModelNumber() const { return modelNumber_; }

    void SetHalftoneScreen(bool value);
    void SetOpenGLRender(bool value) { openGLRender_ = value; }
    void SetOverclocking(int32_t value);
    void SetEnglishLang(bool value) { englishLang_ = value; }
    // An index of kSyncSlicesPerFrame also sets the run loop's slices.
    void SetSyncFreq(uint8_t value);
    void SetCacheSize(uint8_t value);
    void SetRecompileBlocks(bool value);
    void SetBreakOnConsole(bool value) { breakOnConsole_ = value; }
    void SetIgnoreConsoleEqualStrings(bool value) { ignoreConsoleEqualStrings_ = value; }
    void SetPCConfig(std::string value);
    void SetPCFamily(std::string value) { pcFamily_ = std::move(value); }
    void SetPCCaption(std::string value) { pcCaption_ = std::move(value); }
    void SetSoundDevice(std::string value) { soundDevice_ = std::move(value); }
    void SetSoundGroup(std::string value) { soundGroup_ = std::move(value); }
    void SetAllowDriveBlinking(bool value) { allowDriveBlinking_ = value; }
    void SetShowScreenMessages(bool value) { showScreenMessages_ = value; }
    void SetShowScriptEditorMaximized(bool value) { showScriptEditorMaximized_ = value; }
    void SetModelNumber(int32_t value);

private:
    std::string path_;
    bool halftoneScreen_ = false;
    bool openGLRender_ = false;
    int32_t overclocking_ = 0;
    bool englishLang_ = false;
    uint8_t syncFreq_ = 0;
    uint8_t cacheSize_ = 0;
    bool recompileBlocks_ = false;
    bool breakOnConsole_ = false;
    bool ignoreConsoleEqualStrings_ = false;
    std::string pcConfig_;
    std::string pcFamily_;
    std::string pcCaption_;
    std::string soundDevice_;
    std::string soundGroup_;
    bool allowDriveBlinking_ = false;
    bool showScreenMessages_ = false;
    bool showScriptEditorMaximized_ = false;
    int32_t modelNumber_ = 0;
};

} // namespace velmoran
