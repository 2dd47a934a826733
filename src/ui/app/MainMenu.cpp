/*
 * Creates the menu bar's actions and submenus in display order, then fills in their captions as a
 * separate step that can be repeated. Build has to run first, because ApplyTexts writes through
 * the pointers Build stores. Menus and items start with empty text, and the few captions that
 * don't depend on the language are set in Build itself. Choice lists go through AddChoices, which
 * ties each item's array position to its tag, and SetCaptions later relies on the same positions.
 */
#include "ui/app/MainMenu.h"

#include "ui/app/Mnemonics.h"
#include "ui/app/QtText.h"
#include "ui/texts/InterfaceTexts.h"

#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QString>

namespace velmoran {

namespace {

// The menu owns the new action, so the pointers kept in tMainMenu must not be deleted and are good
// only as long as the menu.
QAction* AddItem(QMenu& menu, bool checkable = false) {
    QAction* item = menu.addAction(QString());
    item->setCheckable(checkable);
    return item;
}

// One checked item of several, each carrying its tag.
template <size_t N>
void AddChoices(QMenu& menu, std::array<QAction*, N>& items, const std::array<int32_t, N>& tags) {
    // A QActionGroup is exclusive by default, so checking one item unchecks the others. Its parent
    // is the menu, which deletes it. No item is checked here.
    auto* group = new QActionGroup(&menu);
    for (size_t i = 0; i < N; ++i) {
        items[i] = AddItem(menu, true);
        items[i]->setData(tags[i]);
        group->addAction(items[i]);
    }
}

// Caption i goes to item i. Both arrays share N, so a caption list of another length does not
// compile.
template <size_t N>
void SetCaptions(std::array<QAction*, N>& items, const std::array<std::string_view, N>& captions) {
    for (size_t i = 0; i < N; ++i) items[i]->setText(FromUtf8(captions[i]));
}

} // namespace

// Each call appends to the bar and overwrites the stored pointers, so a second call would leave a
// duplicate tree.
void tMainMenu::Build(QMenuBar& bar) {
    mnuEmulation = bar.addMenu(QString());
    mnuStart = AddItem(*mnuEmulation);
    mnuStop = AddItem(*mnuEmulation);
    mnuEmulation->addSeparator();
    mnuPause = AddItem(*mnuEmulation, true);
    mnuEmulation->addSeparator();
    mnuSyncEmu = AddItem(*mnuEmulation, true);
    mnuSyncEmu->setChecked(true);
    mnuEmulation->addSeparator()->setVisible(false);
    mnuSaveState = AddItem(*mnuEmulation);
    mnuSaveState->setShortcut(QKeySequence(Qt::Key_F11));
    // Qt does not trigger a disabled action by its shortcut, so F11 does nothing until the item is
    // enabled. The same holds for F12 below.
    mnuSaveState->setEnabled(false);
    mnuLoadState = AddItem(*mnuEmulation);
    mnuLoadState->setShortcut(QKeySequence(Qt::Key_F12));
    mnuLoadState->setEnabled(false);
    mnuEmulation->addSeparator();
    mnuImport = AddItem(*mnuEmulation);
    mnuImport->setEnabled(false);
    mnuExport = AddItem(*mnuEmulation);
    mnuExport->setEnabled(false);
    mnuEmulation->addSeparator();
    mnuScriptEditor = AddItem(*mnuEmulation, true);
    mnuEmulation->addSeparator();
    mnuConsole = AddItem(*mnuEmulation, true);
    mnuEmulation->addSeparator();
    mnuExit = AddItem(*mnuEmulation);

    mnuComputer = bar.addMenu(QString());
    mnuComputerTop = AddItem(*mnuComputer);
    mnuComputerTop->setVisible(false);
    mnuAfterConfigs = mnuComputer->addSeparator();
    mnuRecompileBlocks = AddItem(*mnuComputer, true);
    mnuCacheSize = mnuComputer->addMenu(QString());
    AddChoices(*mnuCacheSize, mnuCacheSizeItems, {0, 1, 2, 3, 4});
    mnuRecompileBreak = mnuComputer->addSeparator();
    mnuEmuSyncFreq = mnuComputer->addMenu(QString());
    AddChoices(*mnuEmuSyncFreq, mnuEmuSyncFreqItems, {0, 1, 2, 3, 4});
    mnuCPUOverclocking = mnuComputer->addMenu(QString());
    AddChoices(*mnuCPUOverclocking, mnuSpeedItems, kSpeedTags);
    // These two aliases depend on the order of kSpeedTags: index 0 holds tag 0 and index 4 holds
    // 100. Inserting a speed before 100 means changing the index here.
    mnuAutoEmu = mnuSpeedItems[0];
    mnuCPUFreq100 = mnuSpeedItems[4];
    // Starts at 1 because item 0 gets its caption from ApplyTexts. The rest read the same in any
    // language: index 7 has tag 200 and shows "200%".
    for (size_t i = 1; i < kSpeedTags.size(); ++i)
        mnuSpeedItems[i]->setText(QString::number(kSpeedTags[i]) + '%');

    mnuDevices = bar.addMenu(QString());
    mnuDevices->addSeparator();
    mnuDevices->menuAction()->setVisible(false);
    mnuDrives = bar.addMenu(QString());
    mnuVideo = bar.addMenu(QString());
    mnuOpenGLRendering = AddItem(*mnuVideo, true);
    mnuVideo->addSeparator();
    mnuHalftoneImage = AddItem(*mnuVideo, true);
    mnuSound = bar.addMenu(QString());
    mnuSettings = bar.addMenu(QString());
    mnuEnglish = AddItem(*mnuSettings, true);
    mnuRussian = AddItem(*mnuSettings, true);
    mnuSettings->addSeparator();
    mnuBreakOnConsole = AddItem(*mnuSettings, true);
    mnuAllowDriveBlinking = AddItem(*mnuSettings, true);
    mnuShowScriptEditorMaximized = AddItem(*mnuSettings, true);
    mnuShowScreenMessages = AddItem(*mnuSettings, true);
    mnuHelp = bar.addMenu(QString());
    mnuWhatsNew = AddItem(*mnuHelp);
    mnuHelp->addSeparator();
    mnuReadme = AddItem(*mnuHelp);
    // Fixed text, which ApplyTexts leaves alone.
    mnuReadme->setText(QStringLiteral("README"));
    mnuHelp->addSeparator();
    mnuAbout = AddItem(*mnuHelp);
}

void tMainMenu::ApplyTexts(const tInterfaceTexts& texts) {
    const tCaptionTexts& c = texts.Captions;
    // Made anew on each call, so letters taken in the previous language don't count. The order of
    // the Mark calls decides who gets a letter: with just "Sound" and then "Settings" marked, the
    // results are "&Sound" and "S&ettings".
    tMnemonics mnemonics;
    mnuEmulation->setTitle(mnemonics.Mark(c.mnuEmulation));
    mnuStart->setText(FromUtf8(c.mnuStart));
    mnuStop->setText(FromUtf8(c.mnuStop));
    mnuPause->setText(FromUtf8(c.mnuPause));
    mnuSyncEmu->setText(FromUtf8(c.mnuSyncEmu));
    mnuSaveState->setText(FromUtf8(c.mnuSaveState));
    mnuLoadState->setText(FromUtf8(c.mnuLoadState));
    mnuImport->setText(FromUtf8(c.mnuImport));
    mnuExport->setText(FromUtf8(c.mnuExport));
    mnuScriptEditor->setText(FromUtf8(c.mnuScriptEditor));
    mnuConsole->setText(FromUtf8(c.mnuConsole));
    mnuExit->setText(FromUtf8(c.mnuExit));
    mnuComputer->setTitle(mnemonics.Mark(c.mnuComputer));
    // Submenu titles bypass Mark, so they use up none of the bar's letters.
    mnuCPUOverclocking->setTitle(FromUtf8(c.mnuCPUOverclocking));
    mnuAutoEmu->setText(FromUtf8(c.mnuAutoEmu));
    mnuRecompileBlocks->setText(FromUtf8(c.mnuRecompileBlocks));
    mnuEmuSyncFreq->setTitle(FromUtf8(c.mnuEmuSyncFreq));
    SetCaptions(mnuEmuSyncFreqItems, c.mnuEmuSyncFreqItems);
    SetCaptions(mnuCacheSizeItems, c.mnuCacheSizeItems);
    mnuDrives->setTitle(mnemonics.Mark(c.mnuDrives));
    mnuVideo->setTitle(mnemonics.Mark(c.mnuVideo));
    mnuOpenGLRendering->setText(FromUtf8(c.mnuOpenGLRendering));
    mnuHalftoneImage->setText(FromUtf8(c.mnuHalftoneImage));
    mnuSound->setTitle(mnemonics.Mark(c.mnuSound));
    mnuSettings->setTitle(mnemonics.Mark(c.mnuSettings));
    mnuEnglish->setText(FromUtf8(c.mnuEnglish));
    mnuRussian->setText(FromUtf8(c.mnuRussian));
    mnuBreakOnConsole->setText(FromUtf8(c.mnuBreakOnConsole));
    mnuAllowDriveBlinking->setText(FromUtf8(c.mnuAllowDriveBlinking));
    mnuShowScriptEditorMaximized->setText(FromUtf8(c.mnuShowScriptEditorMaximized));
    mnuShowScreenMessages->setText(FromUtf8(c.mnuShowScreenMessages));
    mnuHelp->setTitle(mnemonics.Mark(c.mnuHelp));
    mnuWhatsNew->setText(FromUtf8(c.mnuWhatsNew));
    mnuAbout->setText(FromUtf8(c.mnuAbout));
}

} // namespace velmoran
