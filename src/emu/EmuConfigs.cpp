/*
 * Builds the computer menu and a parallel flat list of entries from a sequence of Add, Separate
 * and Leave calls. The last entry's ParentMenu is the cursor that tells the next call which menu
 * to extend, so call order decides the nesting. A second list keeps editor file paths and captions
 * in step by index.
 */
#include "emu/EmuConfigs.h"

#include <algorithm>

namespace velmoran {

tEmuConfigList EmuConfigs;
tEmuEditorFiles EmuEditorFiles;

namespace {

std::string Trimmed(const std::string& text) {
    constexpr const char* kBlanks = " \t\r\n";
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

} // namespace

// The position is clamped to the end. The returned pointer survives later insertions because the
// vector moves only the owning pointers.
tEmuMenuItem* tEmuMenuItem::Insert(size_t position, std::unique_ptr<tEmuMenuItem> item) {
    item->Parent = this;
    item->FromScripts = true;
    position = std::min(position, Items.size());
    return Items.insert(Items.begin() + static_cast<std::ptrdiff_t>(position), std::move(item))->get();
}

void tEmuConfigList::Clear() {
    entries_.clear();
    std::erase_if(computerMenu_.Items, [](const auto& item) { return item->FromScripts; });
    // Tag counts the script items at the menu's front; left stale, it would put new ones behind
    // the fixed items.
    computerMenu_.Tag = 0;
}

tEmuMenuItem* tEmuConfigList::CurrentMenu() {
    return entries_.empty() ? &computerMenu_ : entries_.back()->ParentMenu;
}

void tEmuConfigList::Add(int32_t modelNumber, std::string family, std::string folder,
                         std::string englishCaption, std::string russianCaption) {
    tEmuMenuItem* menu = CurrentMenu();
    auto entry = std::make_unique<tEmuConfig>();
    entry->ModelNumber = modelNumber;
    entry->Family = Trimmed(family);
    if (entry->Family.empty()) entry->Family = "Default";
    entry->Folder = std::move(folder);
    entry->EnglishCaption = std::move(englishCaption);
    entry->RussianCaption = std::move(russianCaption);

    auto made = std::make_unique<tEmuMenuItem>();
    made->Caption = entry->EnglishCaption;
    tEmuMenuItem* item = menu->Insert(static_cast<size_t>(std::max(menu->Tag, 0)), std::move(made));
    entry->MenuItem = item;
    // A blank folder opens a submenu, whose item becomes the cursor; otherwise the cursor stays
    // put.
    if (!Trimmed(entry->Folder).empty()) {
        entry->Kind = ecMachine;
        item->ChoosesConfig = true;
        // Index this entry gets from the push_back below: with three entries present, 3.
        item->Tag = static_cast<int32_t>(entries_.size());
        entry->ParentMenu = menu;
    } else {
        entry->Kind = ecSubmenu;
        entry->Family.clear();
        item->Tag = 0;
        entry->ParentMenu = item;
    }
    ++menu->Tag;
    entries_.push_back(std::move(entry));
}

void tEmuConfigList::Separate() {
    tEmuMenuItem* menu = CurrentMenu();
    auto entry = std::make_unique<tEmuConfig>();
    entry->Kind = ecSeparator;
    // A separator never leads a menu, but its entry is still recorded.
    if (menu->Tag > 0) {
        auto made = std::make_unique<tEmuMenuItem>();
        made->Separator = true;
        entry->MenuItem = menu->Insert(static_cast<size_t>(menu->Tag), std::move(made));
        ++menu->Tag;
    }
    entry->ParentMenu = menu;
    entries_.push_back(std::move(entry));
}

void tEmuConfigList::Leave() {
    tEmuMenuItem* menu = CurrentMenu();
    auto entry = std::make_unique<tEmuConfig>();
    entry->Kind = ecEndSubmenu;
    // Leaving the top menu stays there.
    entry->ParentMenu = menu == &computerMenu_ || menu->Parent == nullptr ? &computerMenu_ : menu->Parent;
    entries_.push_back(std::move(entry));
}

bool tEmuEditorFiles::Add(const std::string& path, const std::string& caption) {
    // A repeated path, compared exactly, keeps its first caption.
    if (std::find(Paths.begin(), Paths.end(), path) != Paths.end()) return false;
    Paths.push_back(path);
    Captions.push_back(caption);
    return true;
}

void tEmuEditorFiles::Clear() {
    Paths.clear();
    Captions.clear();
}

} // namespace velmoran
