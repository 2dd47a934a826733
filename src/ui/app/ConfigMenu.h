// The Computer menu's machine entries: the window's mirror of the menu model
// the machine scripts fill (EmuConfigs), ahead of the menu's own items, and
// the check marks that show the chosen machine.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QAction;
class QMenu;

namespace velmoran {

struct tEmuConfig;
struct tEmuMenuItem;
class tMenuStyle;

class tConfigMenu {
public:
    // The entries go into Computer ahead of its item Before.
    tConfigMenu(QMenu& computer, QAction& before, tMenuStyle& style);
    ~tConfigMenu();
    tConfigMenu(const tConfigMenu&) = delete;
    tConfigMenu& operator=(const tConfigMenu&) = delete;

    // Called with the entry the user chose.
    std::function<void(const tEmuConfig&)> Chosen;

    // Mirrors the entries declared since the last call and takes every
    // caption from the model again.
    void Sync();

    // Checks the entries of Folder (exactly) and Model, with every submenu
    // that holds one, and unchecks the rest; every entry is enabled by
    // Enabled. Answers the caption of the last checked entry, cut before its
    // first "(", or nothing when none matches.
    std::optional<std::string> Check(const std::string& folder, int32_t model, bool enabled);

    // The item made for the entry at Index of EmuConfigs; null for none.
    QAction* Item(size_t index) const;

private:
    void clear();
    void mirror(const tEmuMenuItem& model, QMenu& menu, QAction* before);

    QMenu& computer_;
    QAction& before_;
    tMenuStyle& style_;
    size_t mirroredEntries_ = 0;
    std::unordered_map<const tEmuMenuItem*, QAction*> items_;
    struct Made {
        QMenu* menu;
        QAction* item;
        QObject* owner; // the item, or the submenu that owns it
    };
    std::vector<Made> made_; // what clear() takes away again
};

} // namespace velmoran
