/*
 * Runs the whole program on a folder of machine scripts and works its Computer menu by triggering
 * the actions a user would choose. A test first lays down the list of machines and their config
 * scripts, then calls Start(), which builds the menu from them, and reads the outcome from check
 * marks, flags, the window title and the recorded dialogs. The list must be in place before
 * Start(). Destroying the program stores its settings, so a test of what persists resets program_
 * before it reads them or starts again.
 */
#include "ui/app/ConfigMenu.h"

#include "emu/EmuConfigs.h"
#include "machine/EmuHost.h"
#include "support/ProgramFolderTest.h"
#include "support/QtTestEnvironment.h"

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

#include <filesystem>

namespace velmoran {
namespace {

// The base supplies folder_, dialogs_, Start() and Settings(). program_ is null until a test
// assigns it, so the helpers below may be called neither before Start() nor after a reset.
class ConfigMenuTest : public test::ProgramFolderTest {
protected:
    // Index counts declared entries, not places in the menu: a submenu takes a number too, and the
    // entry inside it takes the next one.
    QAction* Item(size_t index) { return program_->MainForm().ConfigMenu().Item(index); }
    // Chooses the entry at Index from the Computer menu.
    void Choose(size_t index) {
        // ASSERT returns from this helper alone: a missing entry is not triggered, but the calling
        // test goes on to its own checks.
        ASSERT_NE(Item(index), nullptr);
        Item(index)->trigger();
    }
    // An entry without an action counts as unchecked, so the result has Count elements and can be
    // compared whole.
    std::vector<bool> Checks(size_t count) {
        std::vector<bool> checks;
        for (size_t i = 0; i < count; ++i) checks.push_back(Item(i) != nullptr && Item(i)->isChecked());
        return checks;
    }

    // A restart must reset this first; assigning over a live program would start the new one
    // before the old one had stored its settings.
    std::unique_ptr<tProgram> program_;
};

// Both entries name folder M, so the folder cannot tell them apart and the model number has to
// decide which one is checked.
TEST_F(ConfigMenuTest, TwoModelsOfOneFolderAreTwoEntriesAndTheChosenOneAloneIsChecked) {
    folder_.Write("Configs/M/config", "");
    // The model number is an optional first argument, ahead of family, folder and caption. An
    // empty family is filed as "Default".
    folder_.Write("Configs/configs", "emu.Configs.Add(1, \"\", \"M\", \"A\")\n"
                                     "emu.Configs.Add(2, \"\", \"M\", \"B (x)\")\n");
    program_ = Start();
    TMainForm& main = program_->MainForm();
    ASSERT_EQ(EmuConfigs.Entries().size(), 2U);
    EXPECT_EQ(EmuConfigs.Entries()[0]->Family, "Default");
    EXPECT_EQ(EmuConfigs.Entries()[1]->Family, "Default");
    // The entries come first, ahead of the menu's own items.
    const QList<QAction*> items = main.Menu().mnuComputer->actions();
    ASSERT_GE(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "A");
    EXPECT_EQ(items[1]->text(), "B (x)");
    EXPECT_EQ(items[2], main.Menu().mnuComputerTop);

    Choose(1);
    EXPECT_EQ(main.Flags().ModelNumber(), 2);
    EXPECT_EQ(main.Flags().PCConfig(), "M");
    EXPECT_EQ(Checks(2), std::vector<bool>({false, true}));
    // The title takes the caption up to its opening parenthesis and keeps the space before it, so
    // "B (x)" becomes "B ".
    EXPECT_EQ(main.windowTitle(), "Velmoran - B ");
    Choose(0);
    EXPECT_EQ(Checks(2), std::vector<bool>({true, false}));
    EXPECT_EQ(main.windowTitle(), "Velmoran - A");

    program_.reset();
    // Entry 0 was chosen last, hence model 1. The newline closes the value, so a stored 10 would
    // not match.
    EXPECT_NE(Settings().find("ModelNumber=1\n"), std::string::npos);
    EXPECT_NE(Settings().find("PCConfig=M\nPCFamily=Default\n"), std::string::npos);
}

TEST_F(ConfigMenuTest, ASubmenuHoldsTheEntriesUntilLeaveAndIsCheckedWithThem) {
    // Folder a2 is listed below but never written; its entry appears all the same, as the menu
    // follows the list and not the folders.
    folder_.Write("Configs/a/config", "");
    folder_.Write("Configs/b/config", "");
    // Neither leading separator makes a line.
    folder_.Write("Configs/configs", "emu.Configs.Separate\n"
                                     "emu.Configs.Add(\"\", \"\", \"Sub\")\n"
                                     "emu.Configs.Separate\n"
                                     "emu.Configs.Add(\"F\", \"a\", \"Inside (first)\")\n"
                                     "emu.Configs.Separate\n"
                                     "emu.Configs.Add(\"F\", \"a2\", \"Also inside\")\n"
                                     "emu.Configs.Leave\n"
                                     "emu.Configs.Add(\"F\", \"b\", \"Whole caption\")\n");
    program_ = Start();
    TMainForm& main = program_->MainForm();
    const QList<QAction*> top = main.Menu().mnuComputer->actions();
    ASSERT_GE(top.size(), 3);
    QMenu* sub = top[0]->menu();
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->title(), "Sub");
    EXPECT_EQ(top[1]->text(), "Whole caption");
    const QList<QAction*> inside = sub->actions();
    // Of the two separators declared in the submenu, the first has nothing above it and is
    // dropped; the second stands between two entries and stays.
    ASSERT_EQ(inside.size(), 3);
    EXPECT_EQ(inside[0]->text(), "Inside (first)");
    EXPECT_TRUE(inside[1]->isSeparator());
    EXPECT_EQ(inside[2]->text(), "Also inside");

    // The check mark climbs from the entry to its submenu, and choosing an entry outside has to
    // clear both.
    inside[0]->trigger();
    EXPECT_TRUE(inside[0]->isChecked());
    EXPECT_TRUE(sub->menuAction()->isChecked());
    EXPECT_EQ(main.Flags().PCCaption(), "Inside ");
    top[1]->trigger();
    EXPECT_FALSE(inside[0]->isChecked());
    EXPECT_FALSE(sub->menuAction()->isChecked());
    EXPECT_TRUE(top[1]->isChecked());
    EXPECT_EQ(main.windowTitle(), "Velmoran - Whole caption");
}

TEST_F(ConfigMenuTest, ChoosingAMachineSwitchesFamiliesResetsTheSpeedAndRunsItsConfigOnce) {
    // Makes machine a of family First the stored choice, so b's config has not run before the test
    // chooses it.
    folder_.Write("velmoran.ini", "[Settings]\nPCConfig=a\nPCFamily=First\n");
    folder_.Write("Configs/a/config", "");
    // Each run of b's config declares one more entry, so the entries count
    // its runs.
    folder_.Write("Configs/b/config", "emu.Configs.Separate\n");
    folder_.Write("Configs/configs", "emu.Configs.Add(\"First\", \"a\", \"A\")\n"
                                     "emu.Configs.Add(\"Second\", \"b\", \"B\")\n");
    folder_.Write("Settings/Second.ini", "");
    program_ = Start();
    TMainForm& main = program_->MainForm();
    int reloads = 0;
    // Answers false on the first reload and true on the second; the script editor item is expected
    // to be disabled and enabled accordingly.
    main.ReloadEditorScripts = [&] { return ++reloads == 2; };
    // Moves the speed away from 100, so that finding 100 after the switch proves a reset.
    main.Menu().mnuAutoEmu->trigger();
    ASSERT_EQ(main.Flags().Overclocking(), 0);

    // With the file gone, its return shows that leaving a family writes that family's settings.
    std::filesystem::remove(folder_.File("Settings/First.ini"));
    Choose(1);
    // Two entries from the list and one separator from a single run of b's config; a second run
    // would make it 4.
    EXPECT_EQ(EmuConfigs.Entries().size(), 3U);
    EXPECT_TRUE(std::filesystem::exists(folder_.File("Settings/First.ini")));
    EXPECT_EQ(main.FamilyFlags().Family, "Second");
    EXPECT_EQ(main.Flags().PCFamily(), "Second");
    EXPECT_EQ(main.Flags().Overclocking(), 100);
    EXPECT_TRUE(main.Menu().mnuCPUFreq100->isChecked());
    EXPECT_EQ(EmuFolders.CurrentConfig, folder_.File("Configs/b/"));
    EXPECT_EQ(reloads, 1);
    EXPECT_FALSE(main.Menu().mnuScriptEditor->isEnabled());
    EXPECT_EQ(Checks(2), std::vector<bool>({false, true}));

    Choose(0);
    EXPECT_EQ(reloads, 2);
    EXPECT_TRUE(main.Menu().mnuScriptEditor->isEnabled());
    EXPECT_EQ(main.Flags().PCFamily(), "First");
}

TEST_F(ConfigMenuTest, AFailingConfigLeavesNoEntryCheckedAndTheMachineNamedNone) {
    folder_.Write("Configs/good/config", "");
    folder_.Write("Configs/bad/config", "this is no statement\n");
    folder_.Write("Configs/configs", "emu.Configs.Add(\"F\", \"good\", \"Good\")\n"
                                     "emu.Configs.Add(\"F\", \"bad\", \"Bad\")\n");
    program_ = Start();
    TMainForm& main = program_->MainForm();
    dialogs_.messages.clear(); // the stored machine's folder is not there
    // A good machine comes first, so the failure below has a check mark and a title to take away.
    Choose(0);
    ASSERT_TRUE(dialogs_.messages.empty());
    EXPECT_EQ(main.windowTitle(), "Velmoran - Good");

    Choose(1);
    ASSERT_EQ(dialogs_.messages.size(), 1U);
    EXPECT_EQ(Checks(2), std::vector<bool>({false, false}));
    EXPECT_EQ(main.Flags().PCConfig(), "");
    EXPECT_EQ(main.Flags().PCCaption(), "none");
    EXPECT_EQ(main.windowTitle(), "Velmoran - none");
    EXPECT_FALSE(main.Menu().mnuStart->isEnabled());
}

TEST_F(ConfigMenuTest, EntriesAreDisabledWhileAMachineRunsAndCaptionsFollowTheLanguage) {
    // Starts the program in Russian, where an entry shows its fourth argument and falls back to
    // the first caption if it has none.
    folder_.Write("velmoran.ini", "[Computer]\nEnglishLang=0\n");
    folder_.Write("Configs/configs", "emu.Configs.Add(\"\", \"\", \"Menu\", \"Меню\")\n"
                                     "emu.Configs.Add(\"F\", \"a\", \"English only\")\n");
    program_ = Start();
    tConfigMenu& menu = program_->MainForm().ConfigMenu();
    EXPECT_EQ(Item(0)->text(), "Меню");
    EXPECT_EQ(Item(1)->text(), "English only");
    program_->MainForm().Menu().mnuEnglish->trigger();
    EXPECT_EQ(Item(0)->text(), "Menu");

    // Two entries of one folder and model are both checked.
    EXPECT_EQ(menu.Check("a", 0, false), "English only");
    // The last argument of Check enables or disables the entries, independently of which one it
    // checks.
    EXPECT_FALSE(Item(0)->isEnabled());
    EXPECT_FALSE(Item(1)->isEnabled());
    EXPECT_TRUE(Item(1)->isChecked());
    // Folder names are compared by case: "A" matches no entry, so nothing is returned and the
    // earlier check mark goes.
    EXPECT_EQ(menu.Check("A", 0, true), std::nullopt);
    EXPECT_TRUE(Item(1)->isEnabled());
    EXPECT_FALSE(Item(1)->isChecked());
}

TEST_F(ConfigMenuTest, TheShippedTestMachinesSitInTheirSubmenuAndTheChoiceOutlivesARestart) {
    CopyShippedMachines();
    program_ = Start();
    EXPECT_EQ(program_->MainForm().Menu().mnuComputer->actions().value(0)->text(),
              "Z80 + TMS9918 demonstration");
    QMenu* tests = program_->MainForm().Menu().mnuComputer->actions().value(1)->menu();
    ASSERT_NE(tests, nullptr);
    EXPECT_EQ(tests->title(), "Test machines");
    QStringList captions;
    // A separator would add an empty string here, so the comparison also shows that the submenu
    // has none.
    for (QAction* item : tests->actions()) captions << item->text();
    EXPECT_EQ(captions,
              QStringList({"CP/M test machine (Z80)", "CP/M test machine (i8080)", "6502 test machine",
                           "PDP-11 test machine", "68000 test machine", "x86 test machine (8086)",
                           "x86 test machine (80286)", "x86 test machine (80386)", "x86 test machine (80486)",
                           "x86 test machine (Pentium)"}));
    tests->actions()[2]->trigger();
    // The text after << is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(dialogs_.messages.empty()) << dialogs_.messages.front();
    program_.reset();

    program_ = Start();
    program_->MainForm().UpdateControls();
    // The earlier menu died with the first program, so the pointer has to be fetched again.
    tests = program_->MainForm().Menu().mnuComputer->actions().value(1)->menu();
    ASSERT_NE(tests, nullptr);
    EXPECT_TRUE(tests->actions()[2]->isChecked());
    EXPECT_TRUE(tests->menuAction()->isChecked());
    EXPECT_EQ(program_->MainForm().windowTitle(), "Velmoran - 6502 test machine");
}

} // namespace
} // namespace velmoran
