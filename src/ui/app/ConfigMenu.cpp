/*
 * Copies the script-declared items of the EmuConfigs menu model into a Qt menu and keeps their
 * captions, enabled state and check marks up to date. Sync has to run first: it builds the Qt
 * items and fills the map from model item to QAction, through which Item and Check find them.
 * Check passes over an entry without a mirrored item.
 */
#include "ui/app/ConfigMenu.h"

#include "emu/EmuConfigs.h"
#include "ui/app/MenuStyle.h"
#include "ui/app/QtText.h"

#include <QAction>
#include <QMenu>

namespace velmoran {

tConfigMenu::tConfigMenu(QMenu& computer, QAction& before, tMenuStyle& style)
    : computer_(computer), before_(before), style_(style) {}

tConfigMenu::~tConfigMenu() { clear(); }

void tConfigMenu::clear() {
    // An item may be the one whose click is being handled: it leaves its
    // menu now and goes once the click is over.
    for (const Made& made : made_) {
        made.menu->removeAction(made.item);
        made.owner->deleteLater();
    }
    made_.clear();
    items_.clear();
}

void tConfigMenu::mirror(const tEmuMenuItem& model, QMenu& menu, QAction* before) {
    for (const auto& child : model.Items) {
        if (!child->FromScripts) continue;
        QAction* item = nullptr;
        QObject* owner = nullptr;
        if (child->Separator) {
            item = new QAction(&menu);
            item->setSeparator(true);
            owner = item;
        } else if (child->ChoosesConfig) {
            item = new QAction(FromUtf8(child->Caption), &menu);
            item->setCheckable(true);
            // The click handler keeps the index and looks the entry up when it runs, so an index
            // past the end does nothing; a negative Tag turns into a huge size_t and fails the
            // same test.
            const auto index = static_cast<size_t>(child->Tag);
            QObject::connect(item, &QAction::triggered, item, [this, index] {
                if (Chosen && index < EmuConfigs.Entries().size()) Chosen(*EmuConfigs.Entries()[index]);
            });
            owner = item;
        } else {
            auto* submenu = new QMenu(FromUtf8(child->Caption), &menu);
            SetOwnerDrawMenu(submenu, style_);
            item = submenu->menuAction();
            item->setCheckable(true);
            mirror(*child, *submenu, nullptr);
            owner = submenu;
        }
        // Inserting ahead of the same item keeps the model's order: A, then B, before X gives A,
        // B, X. A null before, as in submenus, appends.
        menu.insertAction(before, item);
        made_.push_back({&menu, item, owner});
        items_[child.get()] = item;
    }
}

void tConfigMenu::Sync() {
    const auto& entries = EmuConfigs.Entries();
    // The entry count alone decides on a rebuild; captions are refreshed below in either case.
    if (entries.size() != mirroredEntries_) {
        clear();
        mirror(EmuConfigs.ComputerMenu(), computer_, &before_);
        mirroredEntries_ = entries.size();
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        QAction* item = Item(i);
        if (item != nullptr && !item->isSeparator()) item->setText(FromUtf8(entries[i]->MenuItem->Caption));
    }
}

QAction* tConfigMenu::Item(size_t index) const {
    const auto& entries = EmuConfigs.Entries();
    if (index >= entries.size() || entries[index]->MenuItem == nullptr) return nullptr;
    const auto found = items_.find(entries[index]->MenuItem);
    return found == items_.end() ? nullptr : found->second;
}

std::optional<std::string> tConfigMenu::Check(const std::string& folder, int32_t model, bool enabled) {
    std::optional<std::string> caption;
    const auto& entries = EmuConfigs.Entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        QAction* item = Item(i);
        if (item == nullptr) continue;
        item->setEnabled(enabled);
        item->setChecked(false);
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        const tEmuConfig& entry = *entries[i];
        QAction* item = Item(i);
        if (item == nullptr || entry.Folder.empty() || entry.Folder != folder || entry.ModelNumber != model)
            continue;
        item->setChecked(true);
        const std::string text = entry.MenuItem->Caption;
        // "Name (x)" gives "Name ", the blank included; without a "(" find answers npos and substr
        // keeps the whole caption.
        caption = text.substr(0, text.find('('));
        // Climbs from the entry's submenu to the Computer menu itself, which has no item to check.
        for (const tEmuMenuItem* menu = entry.ParentMenu;
             menu != nullptr && menu != &EmuConfigs.ComputerMenu(); menu = menu->Parent)
            if (const auto found = items_.find(menu); found != items_.end()) found->second->setChecked(true);
    }
    return caption;
}

} // namespace velmoran
