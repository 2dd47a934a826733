/*
 * Starts the program on a written settings file and a given list of device names, then compares
 * its Sound menu, rendered as one line of text, with the expected line. One test varies the stored
 * group and device and checks what the menu marks at start; the other triggers menu items and
 * follows the choice into the menu, the program's flags and the settings file.
 */
#include "ui/app/SoundMenu.h"

#include "support/ProgramFolderTest.h"
#include "support/QtTestEnvironment.h"

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

namespace velmoran {
namespace {

class SoundMenuTest : public test::ProgramFolderTest {
protected:
    QMenu& Sound() { return *program_->MainForm().Menu().mnuSound; }
    // The menu as text: "*" before a checked item, a submenu's items in
    // brackets after its title.
    static QString Shown(const QMenu& menu) {
        // A submenu is rendered by the same function, so its title and its items each carry their
        // own mark: with B chosen the result is "No Sound, *WaveSound[A, *B]".
        QStringList items;
        for (const QAction* item : menu.actions()) {
            QString text = (item->isChecked() ? "*" : "") + item->text();
            if (item->menu() != nullptr) text += "[" + Shown(*item->menu()) + "]";
            items << text;
        }
        return items.join(", ");
    }

    std::unique_ptr<tProgram> program_;
};

TEST_F(SoundMenuTest, TheMenuListsNoSoundThenEachTypesDevicesAndChecksTheStoredOne) {
    struct Case {
        std::string settings;
        std::vector<std::string> devices;
        QString shown;
    };
    // A stored device that is not listed falls back to No Sound, of two equal names only the first
    // is checked, and "b" finds "B", so case does not count.
    const Case cases[] = {
        {"", {}, "*No Sound"},
        {"SoundGroup=WaveSound\nSoundDevice=A\n", {}, "*No Sound"},
        {"SoundGroup=WaveSound\nSoundDevice=A\n", {"A", "A"}, "No Sound, *WaveSound[*A, A]"},
        {"SoundGroup=WaveSound\nSoundDevice=b\n", {"A", "B"}, "No Sound, *WaveSound[A, *B]"},
        // The name is there, but under another type.
        {"SoundGroup=\nSoundDevice=A\n", {"A"}, "*No Sound, WaveSound[A]"},
    };
    for (const Case& c : cases) {
        folder_.Write("velmoran.ini", "[Settings]\n" + c.settings);
        program_ = Start(c.devices);
        EXPECT_EQ(Shown(Sound()), c.shown) << c.settings;
        program_.reset();
    }
}

TEST_F(SoundMenuTest, ChoosingADeviceStoresItsNameAndGroup) {
    folder_.Write("velmoran.ini", "[Settings]\nSoundGroup=WaveSound\nSoundDevice=A\n");
    program_ = Start({"A", "B"});
    // Item 0 is No Sound, so item 1 is the first type, whose submenu holds the devices.
    QMenu* wave = Sound().actions()[1]->menu();
    ASSERT_NE(wave, nullptr);
    wave->actions()[1]->trigger();
    EXPECT_EQ(Shown(Sound()), "No Sound, *WaveSound[A, *B]");
    EXPECT_EQ(program_->MainForm().SoundMenu().SoundItem(), wave->actions()[1]);
    EXPECT_EQ(program_->MainForm().Flags().SoundDevice(), "B");

    Sound().actions()[0]->trigger();
    EXPECT_EQ(Shown(Sound()), "*No Sound, WaveSound[A, B]");
    // Choosing the checked item again must leave it checked, though triggering a checkable action
    // can toggle it.
    Sound().actions()[0]->trigger();
    EXPECT_EQ(Shown(Sound()), "*No Sound, WaveSound[A, B]");
    // The program is destroyed before the file is read, so settings written as late as its
    // shutdown count.
    program_.reset();
    EXPECT_NE(Settings().find("SoundDevice=No Sound\nSoundGroup=\n"), std::string::npos) << Settings();
}

} // namespace
} // namespace velmoran
