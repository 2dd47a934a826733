/*
 * Fills the menu from the device list and keeps exactly one device item marked, together with the
 * submenu that holds it. Each item carries its list index as data and has its menu as parent;
 * choosing an item reads both back to find the names to store. Build is meant to run once, as it
 * removes no earlier items.
 */
#include "ui/app/SoundMenu.h"

#include "ui/app/MenuStyle.h"
#include "ui/app/QtText.h"
#include "ui/settings/Flags.h"
#include "ui/sound/NoxSound.h"

#include <QAction>
#include <QMenu>

namespace velmoran {

namespace {

// The submenu an item sits in, or null when it sits directly in Sound.
QMenu* Submenu(const QAction& item, const QMenu& sound) {
    auto* menu = qobject_cast<QMenu*>(item.parent());
    return menu == &sound ? nullptr : menu;
}

} // namespace

tSoundMenu::tSoundMenu(QMenu& sound, tNoxSoundOut& soundOut, tFlags& flags, tMenuStyle& style)
    : sound_(sound), soundOut_(soundOut), flags_(flags), style_(style) {}

void tSoundMenu::Build() {
    soundOut_.RefreshDevices();
    if (const int32_t stored = soundOut_.FindDevice(flags_.SoundGroup(), flags_.SoundDevice()); stored >= 0)
        soundOut_.SetSelected(stored);

    // From the last entry to the first, each inserted at the top of its menu,
    // so that the menus read in list order.
    QMenu* parent = &sound_;
    std::string group;
    for (int32_t i = soundOut_.GetDeviceCount() - 1; i >= 0; --i) {
        // A new submenu starts whenever the channel name changes, so the devices of one channel
        // must be neighbours in the list. For the channels "", X, X the two X items go into one
        // submenu, then the first entry lands above it.
        if (const std::string name = soundOut_.GetChannelName(i); name != group) {
            group = name;
            if (group.empty()) {
                parent = &sound_;
            } else {
                parent = new QMenu(FromUtf8(group), &sound_);
                SetOwnerDrawMenu(parent, style_);
                parent->menuAction()->setCheckable(true);
                sound_.insertMenu(sound_.actions().value(0), parent);
            }
        }
        auto* item = new QAction(FromUtf8(soundOut_.GetDeviceName(i)), parent);
        item->setCheckable(true);
        item->setData(i);
        QObject::connect(item, &QAction::triggered, item, [this, item] { choose(item); });
        parent->insertAction(parent->actions().value(0), item);
        if (i == soundOut_.GetSelected()) {
            soundItem_ = item;
            check(item, true);
        }
    }
}

void tSoundMenu::check(QAction* item, bool checked) {
    item->setChecked(checked);
    if (QMenu* submenu = Submenu(*item, sound_); submenu != nullptr)
        submenu->menuAction()->setChecked(checked);
}

void tSoundMenu::choose(QAction* item) {
    // Qt has already toggled the item when it reports the click, so choosing the marked one again
    // would leave it unmarked.
    if (item == soundItem_) {
        item->setChecked(true);
        return;
    }
    // The old item is cleared first: when both share a submenu, the reverse order would take away
    // the mark the new item has just given it.
    if (soundItem_ != nullptr) check(soundItem_, false);
    soundItem_ = item;
    check(item, true);
    flags_.SetSoundDevice(soundOut_.GetDeviceName(item->data().toInt()));
    const QMenu* submenu = Submenu(*item, sound_);
    flags_.SetSoundGroup(submenu == nullptr ? std::string() : ToUtf8(submenu->title()));
}

} // namespace velmoran
