// The machine menu and the script editor's file lists as the machine scripts
// fill them: the configuration list script adds machine entries, separators
// and submenus with "emu.Configs.*", and "emuScripts.AddEditorFile" names the
// scripts the editor offers. The main window shows the model; the framework
// only builds it, so it runs headless.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmoran {

// One item of the machine menu, or a menu holding items.
struct tEmuMenuItem {
    std::string Caption;
    bool Separator = false;
    // A machine entry: clicking it chooses the configuration at Tag of the
    // machine-menu list.
    bool ChoosesConfig = false;
    // Machine entries: the entry's index in the list. Menus: how many items
    // the machine scripts have inserted so far (the next insert position).
    int32_t Tag = 0;
    tEmuMenuItem* Parent = nullptr;
    bool FromScripts = false; // inserted by the machine scripts
    std::vector<std::unique_ptr<tEmuMenuItem>> Items;

    // Inserts Item at Position (clamped to the item count) and answers it.
    tEmuMenuItem* Insert(size_t position, std::unique_ptr<tEmuMenuItem> item);
};

enum tEmuConfigKind : uint8_t { ecMachine = 0, ecSeparator = 1, ecSubmenu = 2, ecEndSubmenu = 3 };

// One entry of the machine-menu list.
struct tEmuConfig {
    int32_t ModelNumber = 0;
    std::string Family;
    std::string Folder; // the configuration folder's name under Configs/
    std::string EnglishCaption;
    std::string RussianCaption;
    tEmuConfigKind Kind = ecMachine;
    tEmuMenuItem* MenuItem = nullptr;   // the item made for the entry, if any
    tEmuMenuItem* ParentMenu = nullptr; // where the following entries go
};

// The machine-menu list and the Computer menu it fills.
class tEmuConfigList {
public:
    tEmuConfigList() = default;
    tEmuConfigList(const tEmuConfigList&) = delete;
    tEmuConfigList& operator=(const tEmuConfigList&) = delete;

    // Empties the list and removes the items the scripts inserted; the
    // Computer menu's own items stay.
    void Clear();

    // Folder empty (after trimming) opens a submenu captioned
    // EnglishCaption that the following entries go into; otherwise a
    // machine entry. An empty Family becomes "Default".
    void Add(int32_t modelNumber, std::string family, std::string folder, std::string englishCaption,
             std::string russianCaption);
    // A separator after the current menu's last inserted item; none (the
    // entry still counts) when nothing was inserted there yet.
    void Separate();
    // Ends the current submenu: the following entries go to its parent.
    void Leave();

    const std::vector<std::unique_ptr<tEmuConfig>>& Entries() const { return entries_; }
    tEmuMenuItem& ComputerMenu() { return computerMenu_; }
    // Where the next entry goes.
    tEmuMenuItem* CurrentMenu();

private:
    std::vector<std::unique_ptr<tEmuConfig>> entries_;
    tEmuMenuItem computerMenu_;
};

// The script editor's two parallel lists: full paths and captions.
struct tEmuEditorFiles {
    std::vector<std::string> Paths;
    std::vector<std::string> Captions;

    // Appends the file unless its path is listed already; false then.
    bool Add(const std::string& path, const std::string& caption);
    void Clear();
};

extern tEmuConfigList EmuConfigs;
extern tEmuEditorFiles EmuEditorFiles;

} // namespace velmoran
