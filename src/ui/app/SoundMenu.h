// The Sound menu: "No Sound" directly in it and one submenu per named channel
// type holding that type's devices, built once from the sound-device list.
// The checked device is the one the settings name; choosing another stores
// it in the settings and nowhere else, as the emulation makes no sound.
#pragma once

class QAction;
class QMenu;

namespace velmoran {

class tFlags;
class tMenuStyle;
class tNoxSoundOut;

class tSoundMenu {
public:
    tSoundMenu(QMenu& sound, tNoxSoundOut& soundOut, tFlags& flags, tMenuStyle& style);

    // Lists the devices again, selects the stored one and fills the menu.
    void Build();
    // The checked device item (null before Build).
    QAction* SoundItem() const { return soundItem_; }

private:
    void check(QAction* item, bool checked);
    void choose(QAction* item);

    QMenu& sound_;
    tNoxSoundOut& soundOut_;
    tFlags& flags_;
    tMenuStyle& style_;
    QAction* soundItem_ = nullptr;
};

} // namespace velmoran
