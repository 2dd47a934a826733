/*
 * Starts the whole program inside the test process, in a folder made for the test and with its
 * boxes recorded instead of shown, and checks what a start, a menu choice or an end does. Most
 * data goes in as files: the tests write velmoran.ini and the scripts under Configs, then create a
 * tProgram, which reads them and fills the global EmuConfigs, EmuFolders and EmuSettings. They
 * then click menu entries and compare the flags, the globals, the menus and the recorded boxes.
 * The order matters: files must be written before the start, and the saved settings are read back
 * only after the program object is destroyed, because its end writes them.
 */
#include "ui/app/Program.h"

#include "emu/EmuConfigs.h"
#include "machine/EmuHost.h"
#include "support/ProgramFolderTest.h"
#include "support/QtTestEnvironment.h"
#include "ui/app/ConfigMenu.h"
#include "ui/app/ConsolePages.h"
#include "ui/app/DialogService.h"

#include <QAction>
#include <QMenu>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace velmoran {
namespace {

// Adds a nested program folder to the base fixture. The base's Start runs in folder_ itself, whose
// parent is outside the test's control, so tests of climbing names use NestedProgram and
// StartNested instead.
class ProgramTest : public test::ProgramFolderTest {
protected:
    // A program three folders down, so that a name climbing out of its
    // folders still lands inside the test's folder; Configs/configs holds
    // List.
    std::filesystem::path NestedProgram(const std::string& list) {
        // With the program in a/b/program, Settings/../.. is a/b and Settings/../../.. is a, so
        // names that climb up to three levels can be watched by looking at folder_ alone.
        const std::filesystem::path program = folder_.path() / "a" / "b" / "program";
        std::filesystem::create_directories(program);
        // The library is copied because the nested program looks for it beside itself, not in
        // folder_. The folders above must exist first: a recursive copy creates its target folder
        // but not the parents of it.
        std::filesystem::copy(folder_.File("Library"), program / "Library",
                              std::filesystem::copy_options::recursive);
        folder_.Write("a/b/program/Configs/configs", list);
        return program;
    }
    // No file named velmoran is put there; the path only tells the program which folder is its
    // own. The recorder dialogs_ is shared by successive starts, so a test that starts several
    // programs has to clear it between them.
    std::unique_ptr<tProgram> StartNested(const std::filesystem::path& program) {
        return std::make_unique<tProgram>((program / "velmoran").string(), dialogs_,
                                          std::make_unique<test::FakeSoundDevices>());
    }
};

// A hidden tab keeps its place in the widget, so an index into this list is not a tab index;
// compare currentIndex with the widget's own numbering.
QStringList VisibleTabs(QTabWidget& tabs) {
    QStringList titles;
    for (int i = 0; i < tabs.count(); ++i)
        if (tabs.isTabVisible(i)) titles << tabs.tabText(i);
    return titles;
}

// Every file under Root but those under Except, with its text.
std::map<std::string, std::string> FilesOutside(const std::filesystem::path& root,
                                                const std::filesystem::path& except) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string path = entry.path().string();
        // The slash after the excepted folder keeps the prefix test to what lies inside it:
        // without it a neighbour called program-old would be left out along with program, and a
        // file written there would go unnoticed.
        if (entry.is_regular_file() && !path.starts_with(except.string() + "/"))
            files[path] = test::ReadFile(path);
    }
    return files;
}

TEST_F(ProgramTest, AFamilyNameThatWouldLeaveTheSettingsFolderFallsBackToDefault) {
    // An empty machine list still is a list, so the start does not report it as absent.
    const std::filesystem::path program = NestedProgram("");
    // These are the files the first two names would reach: Settings/../../victim.ini is
    // a/b/victim.ini, and one more step up gives a/victim.ini. Their text is compared too, so
    // overwriting one is noticed as well as creating a new file.
    folder_.Write("a/b/victim.ini", "[Settings]\nkept=1\n");
    folder_.Write("a/victim.ini", "[Settings]\nkept=1\n");
    const std::string absolute = folder_.File("a/victim");
    // Besides climbing, absolute, drive and subfolder names, the list has control characters and
    // plain dots. The last name, a..b, climbs nowhere and still has to fall back, so two dots in a
    // row are refused wherever they stand.
    const std::string names[] = {
        "../../victim", "../../../victim", "..\\..\\victim", "sub/victim", absolute, "C:victim", "C:\\victim",
        "vic\ttim",     "vic\x01tim",      "victim\x7F",     "..",         ".",      "a..b"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const auto before = FilesOutside(folder_.path(), program);
        folder_.Write("a/b/program/velmoran.ini", "[Settings]\nPCConfig=\nPCFamily=" + name + "\n");
        // The program is a temporary of this statement and is destroyed at its end. Its settings
        // are therefore already saved when the next lines compare the files; keeping it in a
        // variable would make them read the state before the save.
        EXPECT_EQ(StartNested(program)->MainForm().Flags().PCFamily(), "Default");
        EXPECT_EQ(FilesOutside(folder_.path(), program), before);
        const std::string saved = test::ReadFile((program / "velmoran.ini").string());
        EXPECT_NE(saved.find("PCFamily=Default\n"), std::string::npos) << saved;
        // The Settings folder is kept from one name to the next, so a stray family file from any
        // earlier name would fail here too.
        for (const auto& file : std::filesystem::directory_iterator(program / "Settings"))
            EXPECT_EQ(file.path().filename(), "Default.ini");
    }
}

TEST_F(ProgramTest, AMachineDeclaringAFamilyOutsideTheSettingsFolderKeepsItsDrivesInDefault) {
    // Settings/../../<this folder>-escape.ini would lie beside this folder.
    const std::filesystem::path escape = folder_.path().string() + "-escape.ini";
    folder_.Write("velmoran.ini", "[Settings]\nPCConfig=\n");
    // The family is the first argument of Add and the folder the second. Only the family climbs
    // here; the folder a is an ordinary one, so the machine itself can be chosen.
    folder_.Write("Configs/configs", "emu.Configs.Add(\"../../" + folder_.path().filename().string() +
                                         "-escape\", \"a\", \"Climber\")\n");
    folder_.Write("Configs/a/config", "");
    auto program = Start();
    ASSERT_EQ(EmuConfigs.Entries().size(), 1U);
    program->MainForm().mnuPCConfigClick(EmuConfigs.Entries()[0].get());
    EXPECT_EQ(program->MainForm().Flags().PCFamily(), "Default");
    // Ends the program so that its family file is written; only then does the absence of the
    // escape file mean anything.
    program.reset();
    EXPECT_FALSE(std::filesystem::exists(escape));
    // Only the family is replaced: the chosen machine is still stored under its own folder name.
    EXPECT_NE(Settings().find("PCConfig=a\nPCFamily=Default\n"), std::string::npos) << Settings();
}

TEST_F(ProgramTest, AMachineFolderThatWouldLeaveConfigsRunsNothingThereAndTheFirstMachineIsChosen) {
    // Each name below would reach a config script of its own, which shows
    // where it ran.
    const std::filesystem::path program =
        NestedProgram("emu.Configs.Add(\"Good\", \"good\", \"Good machine\")\n");
    folder_.Write("a/b/program/Configs/good/config", "");
    const std::string absolute = folder_.File("a/evilcfg");
    // Each pair is a name and the folder it would lead to if simply joined to Configs. From
    // a/b/program/Configs, ../../evilcfg leads to a/b/evilcfg, while the absolute name ignores
    // Configs altogether. A backslash or a colon is an ordinary character in a Linux file name, so
    // those names lead to a single oddly named folder directly in Configs.
    const std::pair<std::string, std::string> names[] = {
        {"../../evilcfg", "a/b/evilcfg"},
        {"..", "a/b/program"},
        {".", "a/b/program/Configs"},
        {"sub/evilcfg", "a/b/program/Configs/sub/evilcfg"},
        {absolute, "a/evilcfg"},
        {"..\\..\\evilcfg", "a/b/program/Configs/..\\..\\evilcfg"},
        {"C:evilcfg", "a/b/program/Configs/C:evilcfg"},
        {"evil\tcfg", "a/b/program/Configs/evil\tcfg"},
    };
    // Every script reports its own folder in a box, so one that runs leaves a recorded message or
    // error that says which name got through.
    for (const auto& [name, folder] : names)
        folder_.Write(folder + "/config", "ErrorMsg(\"ran " + folder + "/config\")\n");
    for (const auto& [name, folder] : names) {
        SCOPED_TRACE(name);
        dialogs_.messages.clear();
        dialogs_.errors.clear();
        folder_.Write("a/b/program/velmoran.ini", "[Settings]\nPCConfig=" + name + "\nPCFamily=Good\n");
        {
            // The inner block ends the program before velmoran.ini is read below. The messages
            // streamed after the checks are evaluated only on failure, so front() is never called
            // on an empty list.
            auto started = StartNested(program);
            EXPECT_TRUE(dialogs_.messages.empty()) << dialogs_.messages.front();
            EXPECT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front().text;
            EXPECT_EQ(started->MainForm().Flags().PCConfig(), "good");
            EXPECT_EQ(EmuFolders.CurrentConfig, (program / "Configs/good/").string());
        }
        EXPECT_NE(test::ReadFile((program / "velmoran.ini").string()).find("PCConfig=good\n"),
                  std::string::npos);
    }

    // The same names declared by the machine list: choosing one runs
    // nothing and chooses no machine.
    std::string configs;
    // The good machine is no longer in the list, though its folder is still there and is stored as
    // the chosen one. The start thus has a valid machine, and the clicks below have something to
    // lose.
    for (const auto& [name, folder] : names)
        configs += "emu.Configs.Add(\"Good\", \"" + name + "\", \"Climber\")\n";
    folder_.Write("a/b/program/Configs/configs", configs);
    folder_.Write("a/b/program/velmoran.ini", "[Settings]\nPCConfig=good\n");
    auto started = StartNested(program);
    // The list takes all the names as they are declared; the refusal comes when an entry is
    // chosen.
    ASSERT_EQ(EmuConfigs.Entries().size(), std::size(names));
    dialogs_.messages.clear();
    for (const auto& entry : EmuConfigs.Entries()) {
        SCOPED_TRACE(entry->Folder);
        started->MainForm().mnuPCConfigClick(entry.get());
        EXPECT_TRUE(dialogs_.messages.empty()) << dialogs_.messages.front();
        EXPECT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front().text;
        // A refused choice does not keep the machine chosen before: both the stored name and the
        // current folder become empty.
        EXPECT_EQ(started->MainForm().Flags().PCConfig(), "");
        EXPECT_EQ(EmuFolders.CurrentConfig, "");
    }
}

TEST_F(ProgramTest, TheAboutBoxAndTheConsoleHaveAFixedBorderAndTheStatisticGridsShowEightRowsOfThree) {
    auto program = Start();
    TConsoleForm& console = *program->Windows().ConsoleForm;
    // The casts give the braced list one element type; the two forms are of different classes,
    // from which none could be deduced.
    for (QWidget* window :
         {static_cast<QWidget*>(program->Windows().AboutForm.get()), static_cast<QWidget*>(&console)}) {
        EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        // Equal minimum and maximum sizes are what keeps the window from being resized.
        EXPECT_EQ(window->minimumSize(), window->maximumSize());
    }
    // The window, the pages and the right tab must all be showing before the grids are checked. A
    // child of a hidden widget counts as not visible, so the scroll bar checks would otherwise
    // pass whatever the layout was, and the sizes would not be settled until the events are
    // processed.
    console.show();
    tConsolePages& pages = console.Pages();
    pages.parentWidget()->show();
    pages.setCurrentIndex(pages.TabOf(cpStatistic));
    QCoreApplication::processEvents();
    const QList<QTableWidget*> grids = pages.widget(pages.TabOf(cpStatistic))->findChildren<QTableWidget*>();
    ASSERT_EQ(grids.size(), 3);
    for (QTableWidget* grid : grids) {
        EXPECT_EQ(grid->rowCount(), 8);
        EXPECT_EQ(grid->columnCount(), 3);
        EXPECT_FALSE(grid->isEnabled());
        EXPECT_FALSE(grid->verticalScrollBar()->isVisible());
        EXPECT_FALSE(grid->horizontalScrollBar()->isVisible());
        // Rows count from 0, so row 7 is the eighth. Its top plus its height must fall within the
        // viewport, which means all eight rows fit without scrolling; column 2 does the same for
        // the width.
        EXPECT_LE(grid->rowViewportPosition(7) + grid->rowHeight(7), grid->viewport()->height());
        EXPECT_LE(grid->columnViewportPosition(2) + grid->columnWidth(2), grid->viewport()->width());
    }
}

TEST_F(ProgramTest, AFreshFolderStartsWithItsBoxesAndLeavesItsSettingsFilesAtTheEnd) {
    CopyShippedMachines();
    // The shipped machines are there but the list that declares them is not, so the start has
    // nothing to fall back on and has to report the list.
    std::filesystem::remove(folder_.File("Configs/configs"));
    auto program = Start();

    EXPECT_TRUE(std::filesystem::is_directory(folder_.File("Settings")));
    // The stored machine, the PC machine by default, is not there, which
    // is passed over quietly; the machine list is not there either.
    ASSERT_EQ(dialogs_.messages.size(), 1U);
    EXPECT_NE(dialogs_.messages[0].find("Configs/configs\" loading!"), std::string::npos)
        << dialogs_.messages[0];
    EXPECT_TRUE(EmuConfigs.Entries().empty());
    // The hidden top item, a line, block recompilation, the cache menu, a
    // line, the synchronisation menu and the speed menu.
    const QList<QAction*> items = program->MainForm().Menu().mnuComputer->actions();
    ASSERT_EQ(items.size(), 7);
    EXPECT_FALSE(items[0]->isVisible());
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[6]->menu(), program->MainForm().Menu().mnuCPUOverclocking);

    program.reset();
    EXPECT_NE(Settings().find("[Settings]\nRecompileBlocks=1\n"), std::string::npos);
    EXPECT_NE(Settings().find("PCConfig=\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(folder_.File("Settings/Default.ini")));
    EXPECT_TRUE(std::filesystem::exists(folder_.File("Settings/X86.ini")));
}

TEST_F(ProgramTest, ClosingTheMainWindowEndsTheEventLoopWhileAToolWindowIsOpen) {
    folder_.Write("velmoran.ini", "[Computer]\nEnglishLang=0\n");
    auto program = Start();
    program->Show();
    // Qt by default quits when the last visible window without a parent closes, which an open
    // console could prevent. The main window's closing therefore has to end the loop itself.
    program->Windows().ConsoleForm->show();
    // As a window manager's close button would.
    QTimer::singleShot(0, &program->MainForm(), [&] { program->MainForm().close(); });
    bool stuck = false;
    QTimer::singleShot(10000, [&] {
        stuck = true;
        QCoreApplication::exit(1);
    });
    // The loop returns 0 when the close ends it and 1 when the ten-second timer has to, so a loop
    // that goes on fails the test instead of hanging it.
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(stuck);
    program.reset();
    EXPECT_NE(Settings().find("EnglishLang=0\n"), std::string::npos);
}

TEST_F(ProgramTest, TheStoredMachinesConfigRunsOnceBeforeTheMachineList) {
    // Both scripts declare the same family and folder and differ only in the caption. The order of
    // the entries then shows which script ran first, and a count of exactly two shows that neither
    // ran twice; entries for the same folder are not merged.
    folder_.Write("velmoran.ini", "[Settings]\nPCConfig=first\nPCFamily=Tests\n");
    folder_.Write("Configs/first/config", "emu.Configs.Add(\"Tests\", \"first\", \"declared by config\")\n");
    folder_.Write("Configs/configs", "emu.Configs.Add(\"Tests\", \"first\", \"declared by configs\")\n");
    auto program = Start();

    EXPECT_TRUE(dialogs_.messages.empty());
    ASSERT_EQ(EmuConfigs.Entries().size(), 2U);
    EXPECT_EQ(EmuConfigs.Entries()[0]->EnglishCaption, "declared by config");
    EXPECT_EQ(EmuConfigs.Entries()[1]->EnglishCaption, "declared by configs");
    EXPECT_EQ(EmuFolders.CurrentConfig, folder_.File("Configs/first/"));
    EXPECT_EQ(EmuSettings.PCConfig, "first");

    program.reset();
    EXPECT_NE(Settings().find("PCConfig=first\nPCFamily=Tests\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(folder_.File("Settings/Default.ini")));
    EXPECT_TRUE(std::filesystem::exists(folder_.File("Settings/Tests.ini")));
}

TEST_F(ProgramTest, WithoutItsStoredMachineAStartChoosesTheDemonstrationAsAClickWould) {
    struct Case {
        const char* what;
        const char* settings;
        const char* chosen;  // folder
        const char* caption; // of the window
        const char* stored;  // in the settings file at the end
    };
    // The cases share one folder, and each overwrites velmoran.ini before its start. The first
    // three have no usable stored machine, whether the setting is absent, names a folder that does
    // not exist or is empty; the last has one and must keep it.
    const Case cases[] = {
        {"fresh folder", "", "tms-demo", "Velmoran - Z80 + TMS9918 demonstration",
         "PCConfig=tms-demo\nPCFamily=TMS9918\n"},
        {"stored folder gone", "[Settings]\nPCConfig=gone\nPCFamily=Gone\n[CPU]\nOverclocking=0\n",
         "tms-demo", "Velmoran - Z80 + TMS9918 demonstration", "PCConfig=tms-demo\nPCFamily=TMS9918\n"},
        {"no stored folder, Russian", "[Settings]\nPCConfig=\n[Computer]\nEnglishLang=0\n", "tms-demo",
         "Velmoran - Демонстрация Z80 + TMS9918", "PCConfig=tms-demo\nPCFamily=TMS9918\n"},
        {"stored machine there", "[Settings]\nPCConfig=pdp11\nPCFamily=PDP11\n", "pdp11",
         "Velmoran - PDP-11 test machine", "PCConfig=pdp11\nPCFamily=PDP11\n"},
    };
    CopyShippedMachines();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        folder_.Write("velmoran.ini", c.settings);
        dialogs_.messages.clear();
        auto program = Start();
        TMainForm& main = program->MainForm();
        // Brings the window's caption up to date by a direct call, as no event loop runs here.
        main.UpdateControls();

        EXPECT_TRUE(dialogs_.messages.empty()) << dialogs_.messages.front();
        EXPECT_EQ(main.Flags().PCConfig(), c.chosen);
        EXPECT_EQ(EmuFolders.CurrentConfig, folder_.File("Configs/" + std::string(c.chosen) + "/"));
        EXPECT_EQ(main.windowTitle().toStdString(), c.caption);
        // The demonstration is the first entry, checked when chosen.
        ASSERT_FALSE(EmuConfigs.Entries().empty());
        EXPECT_EQ(EmuConfigs.Entries()[0]->Folder, "tms-demo");
        EXPECT_EQ(main.ConfigMenu().Item(0)->isChecked(), std::string(c.chosen) == "tms-demo");
        // As a click: the speed is set to 100 %.
        if (std::string(c.chosen) == "tms-demo") {
            // In the second case the stored speed is 0, so 100 can only come from choosing the
            // machine. The stored machine of the last case is left out, since the start does not
            // choose it as a click would.
            EXPECT_EQ(main.Flags().Overclocking(), 100);
        }

        program.reset();
        EXPECT_NE(Settings().find(c.stored), std::string::npos) << Settings();
    }
}

TEST_F(ProgramTest, OptionMenusAreCheckedFromTheSettingsWhichAreCorrectedWhereNoItemFits) {
    // The speed is stored as a percentage, where 0 is Auto, but the other two as the index of a
    // menu item. No item stands for 30 % or for index 7, so the first becomes 0 and the second 2.
    folder_.Write("velmoran.ini", "[CPU]\nOverclocking=30\n[Computer]\nSyncFreq=7\nCacheSize=258\n");
    auto program = Start();
    tMainMenu& menu = program->MainForm().Menu();

    EXPECT_TRUE(menu.mnuAutoEmu->isChecked());
    EXPECT_FALSE(menu.mnuCPUFreq100->isChecked());
    EXPECT_EQ(EmuSettings.Overclocking, 0);
    EXPECT_TRUE(menu.mnuEmuSyncFreqItems[2]->isChecked());
    // The sync frequency is the points per frame times 50 frames a second: 294 * 50 = 14700 Hz,
    // the figure in the menu title below. In the next test 882 * 50 = 44100 Hz.
    EXPECT_EQ(EmuSettings.SyncPointsPerFrame, 294);
    EXPECT_TRUE(menu.mnuCacheSizeItems[2]->isChecked());
    program->MainForm().UpdateControls();
    EXPECT_EQ(menu.mnuCPUOverclocking->title(), "CPU Speed  (Auto)");
    EXPECT_EQ(menu.mnuEmuSyncFreq->title(), "Sync Frequency (14700Hz)");
    EXPECT_EQ(menu.mnuCacheSize->title(), "Recompiled Cache (256Kb, 32Mb)");

    program.reset();
    EXPECT_NE(Settings().find("[CPU]\nOverclocking=0\n"), std::string::npos);
    // The corrected values replace the stored ones in the file, so the next start finds settings
    // that fit an item.
    EXPECT_NE(Settings().find("SyncFreq=2\nCacheSize=2\n"), std::string::npos);
}

TEST_F(ProgramTest, TheOptionItemsSetTheirSettingsAndTheFrameworks) {
    auto program = Start();
    TMainForm& main = program->MainForm();
    tMainMenu& menu = main.Menu();

    menu.mnuSpeedItems[8]->trigger();
    EXPECT_EQ(main.Flags().Overclocking(), 250);
    EXPECT_EQ(EmuSettings.Overclocking, 250);
    // The title is right without a call of UpdateControls: triggering an item refreshes it.
    EXPECT_EQ(menu.mnuCPUOverclocking->title(), "CPU Speed  (250%)");
    EXPECT_FALSE(menu.mnuAutoEmu->isChecked());
    menu.mnuEmuSyncFreqItems[4]->trigger();
    EXPECT_EQ(EmuSettings.SyncPointsPerFrame, 882);
    EXPECT_EQ(menu.mnuEmuSyncFreq->title(), "Sync Frequency (44100Hz)");
    menu.mnuCacheSizeItems[0]->trigger();
    EXPECT_EQ(EmuSettings.CacheSize, 0);

    // Pairs a menu item with the getter of the flag it switches, so that one loop can check them
    // all.
    struct Toggle {
        QAction* item;
        bool (tFlags::*read)() const;
    };
    const Toggle toggles[] = {
        {menu.mnuRecompileBlocks, &tFlags::RecompileBlocks},
        {menu.mnuBreakOnConsole, &tFlags::BreakOnConsole},
        {menu.mnuHalftoneImage, &tFlags::HalftoneScreen},
        {menu.mnuOpenGLRendering, &tFlags::OpenGLRender},
        {menu.mnuAllowDriveBlinking, &tFlags::AllowDriveBlinking},
        {menu.mnuShowScriptEditorMaximized, &tFlags::ShowScriptEditorMaximized},
        {menu.mnuShowScreenMessages, &tFlags::ShowScreenMessages},
    };
    for (const Toggle& toggle : toggles) {
        // Each check is against the value before the click, so the loop does not depend on the
        // defaults. The two 1s expected in the file at the end do: those flags start off and are
        // switched once.
        const bool before = (main.Flags().*toggle.read)();
        toggle.item->trigger();
        EXPECT_NE((main.Flags().*toggle.read)(), before) << toggle.item->text().toStdString();
        EXPECT_EQ(toggle.item->isChecked(), !before) << toggle.item->text().toStdString();
    }
    EXPECT_EQ(EmuSettings.RecompileBlocks, main.Flags().RecompileBlocks());
    EXPECT_EQ(EmuSettings.HalftoneScreen, main.Flags().HalftoneScreen());

    program.reset();
    EXPECT_NE(Settings().find("[CPU]\nOverclocking=250\n"), std::string::npos);
    EXPECT_NE(Settings().find("[Video]\nHalftoneScreen=1\nOpenGLRender=1\n"), std::string::npos);
}

TEST_F(ProgramTest, TheStoredLanguageIsAppliedAndTheSettingsMenuSwitchesIt) {
    folder_.Write("velmoran.ini", "[Computer]\nEnglishLang=0\n");
    auto program = Start();
    TMainForm& main = program->MainForm();
    tMainMenu& menu = main.Menu();
    TAboutForm& about = *program->Windows().AboutForm;

    EXPECT_EQ(menu.mnuEmulation->title(), "&Эмуляция");
    EXPECT_EQ(menu.mnuAutoEmu->text(), "Авто*");
    EXPECT_EQ(menu.mnuEmuSyncFreqItems[0]->text(), "2450 Гц (скоростная эмуляция)*");
    EXPECT_EQ(program->Windows().ConsoleForm->windowTitle(),
              "Консоль эмуляции - введите \"help\" для получения списка текущих команд");
    EXPECT_EQ(VisibleTabs(about.Pages()), QStringList({"Описание", "Благодарности", "Лицензия"}));
    // Both languages' pages sit in one tab widget and only one set is visible. The current index
    // counts hidden tabs too, so it is 3 here although three titles show, and 0 once English is
    // chosen.
    EXPECT_EQ(about.Pages().currentIndex(), 3);
    // AskYesNo is given no language, so an empty caption is filled from the question's kind and
    // the language the program has set. A caption of the caller's own is kept as it is. The same
    // two questions are asked again after the switch.
    AskYesNo(dialogs_, "Sure?", "", tQuestionKind::Warning);
    AskYesNo(dialogs_, "Sure?", "", tQuestionKind::Question);
    AskYesNo(dialogs_, "Sure?", "Own caption", tQuestionKind::Question);

    menu.mnuEnglish->trigger();
    EXPECT_TRUE(main.Flags().EnglishLang());
    EXPECT_TRUE(menu.mnuEnglish->isChecked());
    EXPECT_FALSE(menu.mnuRussian->isChecked());
    EXPECT_EQ(menu.mnuEmulation->title(), "&Emulation");
    EXPECT_EQ(menu.mnuAutoEmu->text(), "Auto*");
    EXPECT_EQ(menu.mnuEmuSyncFreqItems[0]->text(), "2450 Hz (fastest emulation)*");
    EXPECT_EQ(menu.mnuCPUOverclocking->title(), "CPU Speed  (Auto)");
    EXPECT_EQ(program->Windows().EditorForm->windowTitle(), "Script Editor");
    EXPECT_EQ(VisibleTabs(about.Pages()), QStringList({"About", "Acknowledgements", "License"}));
    EXPECT_EQ(about.Pages().currentIndex(), 0);
    AskYesNo(dialogs_, "Sure?", "", tQuestionKind::Warning);
    AskYesNo(dialogs_, "Sure?", "", tQuestionKind::Question);

    ASSERT_EQ(dialogs_.questions.size(), 5U);
    const char* captions[] = {"Внимание", "Вопрос", "Own caption", "Warning", "Question"};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(dialogs_.questions[i].caption, captions[i]);

    program.reset();
    EXPECT_NE(Settings().find("EnglishLang=1\n"), std::string::npos);
}

TEST_F(ProgramTest, AMachineEntryWithoutARussianCaptionKeepsItsEnglishOne) {
    folder_.Write("velmoran.ini", "[Settings]\nPCConfig=a\n[Computer]\nEnglishLang=0\n");
    folder_.Write("Configs/a/config", "");
    // The fourth argument, the Russian caption, may be left out, as in the first entry.
    folder_.Write("Configs/configs", "emu.Configs.Add(\"F\", \"a\", \"English only\")\n"
                                     "emu.Configs.Add(\"F\", \"b\", \"Both\", \"Оба\")\n");
    auto program = Start();
    ASSERT_EQ(EmuConfigs.Entries().size(), 2U);
    EXPECT_EQ(EmuConfigs.Entries()[0]->MenuItem->Caption, "English only");
    EXPECT_EQ(EmuConfigs.Entries()[1]->MenuItem->Caption, "Оба");
    // The switch renames the menu items that already exist, without running the list again; the
    // entry with one caption has to come through it unchanged.
    program->MainForm().Menu().mnuEnglish->trigger();
    EXPECT_EQ(EmuConfigs.Entries()[0]->MenuItem->Caption, "English only");
    EXPECT_EQ(EmuConfigs.Entries()[1]->MenuItem->Caption, "Both");
}

} // namespace
} // namespace velmoran
