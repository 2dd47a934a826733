#include "ui/app/FormMain.h"

#include "base/PlainFileName.h"
#include "emu/Emu.h"
#include "emu/EmuConfigs.h"
#include "emu/EmuDrive.h"
#include "emu/EmuScript.h"
#include "ui/app/ConfigMenu.h"
#include "ui/app/CursorService.h"
#include "ui/app/DialogService.h"
#include "ui/app/DrivePanels.h"
#include "ui/app/FormConsole.h"
#include "ui/app/KeyStatePoll.h"
#include "ui/app/MenuStyle.h"
#include "ui/app/QtText.h"
#include "ui/app/RunGlyphs.h"
#include "ui/app/SoundMenu.h"
#include "ui/drives/DriveKinds.h"
#include "ui/surfaces/NoxCanvas2D.h"
#include "ui/texts/InterfaceTexts.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>

namespace velmoran {

namespace {

// The cache sizes the menu names: the block cache in Kb, the code in Mb.
constexpr std::array<int, 5> kCacheKb = {64, 128, 256, 512, 1024};
constexpr std::array<int, 5> kCacheMb = {8, 16, 32, 50, 64};

// A stored machine is there when its folder is. A name that would lead out
// of Configs/ (or is no plain name at all) counts as a folder that is gone.
bool MachineFolderExists(const std::string& folder) {
    std::error_code ignored;
    return IsPlainFileName(folder) && std::filesystem::is_directory(EmuFolders.Configs + folder, ignored);
}

void ReportSaveFailure(const std::string& path, const std::string& error) {
    std::fprintf(stderr, "velmoran: the settings file %s was not written: %s\n", path.c_str(), error.c_str());
}

// Checks the item whose tag is Value; false when none has it.
template <size_t N>
bool CheckByTag(const std::array<QAction*, N>& items, int32_t value) {
    bool found = false;
    for (QAction* item : items) {
        const bool match = !found && item->data().toInt() == value;
        item->setChecked(match);
        found = found || match;
    }
    return found;
}

} // namespace

TMainForm::TMainForm(const std::string& settingsPath, tDialogService& dialogs, tNoxSoundOut& soundOut)
    : dialogs_(dialogs), flags_(settingsPath) {
    setMinimumSize(695, 520);
    ownCursor_ = std::make_unique<tQtCursorService>();
    cursor_ = ownCursor_.get();
    ownKeyPoll_ = MakeHostKeyStatePoll();
    keyPoll_ = ownKeyPoll_.get();
    menu_.Build(*menuBar());
    buildToolBar();
    buildScreen();
    // Made after the menus, so that the bar deletes it after them.
    menuStyle_ = new tMenuStyle;
    menuStyle_->setParent(menuBar());
    menuBar()->setStyle(menuStyle_);
    for (QAction* item : menuBar()->actions()) SetOwnerDrawMenu(item->menu(), *menuStyle_);
    drivePanels_ = std::make_unique<tDrivePanels>(*drivesPanel_, *menu_.mnuDrives, menuStyle_, flags_,
                                                  familyFlags_, dialogs);
    configMenu_ = std::make_unique<tConfigMenu>(*menu_.mnuComputer, *menu_.mnuComputerTop, *menuStyle_);
    configMenu_->Chosen = [this](const tEmuConfig& entry) { mnuPCConfigClick(&entry); };
    flags_.Load();
    familyFlags_.Load();
    soundMenu_ = std::make_unique<tSoundMenu>(*menu_.mnuSound, soundOut, flags_, *menuStyle_);
    soundMenu_->Build();
    SetEmuHost(this);
    checkOptionMenus();
    connectOptionMenus();
    connectCommands();
    mnuPCConfigClick(nullptr);
    // No translated code is held until a run starts.
    CodeCache_Free();

    keysTimer_.setTimerType(Qt::PreciseTimer);
    keysTimer_.setInterval(5);
    connect(&keysTimer_, &QTimer::timeout, this, &TMainForm::KeysTimerTimer);
    keysTimer_.start();
    resetTimer_.setInterval(100);
    connect(&resetTimer_, &QTimer::timeout, this, &TMainForm::ResetTimerTimer);
    qApp->installEventFilter(this);
}

TMainForm::~TMainForm() {
    qApp->removeEventFilter(this);
    keysTimer_.stop();
    resetTimer_.stop();
    releaseMouse();
    saveSettings();
    SetEmuHost(nullptr);
    // The surface goes before the screen panel it is attached to.
    canvas_.reset();
}

// The tool bar: the run buttons, the drive panels' place and, at the right,
// the console and editor toggles. No button takes the focus, so that Space
// and Enter reach the machine.
void TMainForm::buildToolBar() {
    topPanel_ = new QToolBar(this);
    topPanel_->setObjectName(QStringLiteral("MainTopPanel"));
    topPanel_->setMovable(false);
    topPanel_->setFloatable(false);
    topPanel_->setContextMenuPolicy(Qt::PreventContextMenu);
    topPanel_->setFixedHeight(35);
    topPanel_->setIconSize(RunGlyph(rgStart).size());
    addToolBar(Qt::TopToolBarArea, topPanel_);
    const auto makeButton = [this](bool checkable) {
        auto* button = new QToolButton(topPanel_);
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRaise(true);
        button->setCheckable(checkable);
        topPanel_->addWidget(button);
        return button;
    };
    btnStart_ = makeButton(false);
    btnPause_ = makeButton(true);
    btnStop_ = makeButton(false);
    topPanel_->addSeparator();
    drivesPanel_ = new QWidget(topPanel_);
    drivesPanel_->setFixedSize(0, topPanel_->height());
    topPanel_->addWidget(drivesPanel_);
    auto* spring = new QWidget(topPanel_);
    spring->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    topPanel_->addWidget(spring);
    btnEditor_ = makeButton(true);
    // Not the item as its default action: the button would take the item's
    // text ("Script Editor") each time the item changes, and its caption is
    // "Scripts". It follows the item's check and state instead.
    QAction* editorItem = menu_.mnuScriptEditor;
    connect(btnEditor_, &QToolButton::clicked, editorItem, [this, editorItem] {
        btnEditor_->setChecked(editorItem->isChecked());
        editorItem->trigger();
    });
    connect(editorItem, &QAction::changed, btnEditor_, [this, editorItem] {
        btnEditor_->setChecked(editorItem->isChecked());
        btnEditor_->setEnabled(editorItem->isEnabled());
    });
    btnConsole_ = makeButton(true);
    btnConsole_->setDefaultAction(menu_.mnuConsole);
    for (QToolButton* button : {btnEditor_, btnConsole_}) button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(btnStart_, &QToolButton::clicked, this, [this] { btnStartClick(); });
    connect(btnPause_, &QToolButton::clicked, this, [this] { btnPauseClick(); });
    connect(btnStop_, &QToolButton::clicked, this, [this] { btnStopClick(); });
    applyRunGlyphs();
}

template <class tHandler>
void TMainForm::onCommand(QAction* item, tHandler handler) {
    connect(item, &QAction::triggered, this, [this, handler] {
        menuClosedCheck();
        handler();
    });
}

void TMainForm::connectCommands() {
    onCommand(menu_.mnuStart, [this] { btnStartClick(); });
    onCommand(menu_.mnuPause, [this] { btnPauseClick(); });
    onCommand(menu_.mnuStop, [this] { btnStopClick(); });
    onCommand(menu_.mnuSaveState, [this] { mnuSaveStateClick(); });
    onCommand(menu_.mnuLoadState, [this] { mnuLoadStateClick(); });
    onCommand(menu_.mnuConsole, [this] { mnuConsoleClick(); });
    onCommand(menu_.mnuScriptEditor, [this] { mnuScriptEditorClick(); });
    onCommand(menu_.mnuAbout, [this] { mnuAboutClick(); });
    onCommand(menu_.mnuReadme, [this] { mnuReadmeClick(); });
    onCommand(menu_.mnuWhatsNew, [this] { mnuWhatsNewClick(); });
    // Opening a top-level menu pauses the machine; the pause ends once no
    // menu is open any more, checked after the event that closed one, so
    // that moving from menu to menu never resumes in between.
    for (QAction* item : menuBar()->actions()) {
        QMenu* menu = item->menu();
        if (menu == nullptr) continue;
        connect(menu, &QMenu::aboutToShow, this, [this] { menuOpened(); });
        connect(menu, &QMenu::aboutToHide, this,
                [this] { QTimer::singleShot(0, this, [this] { menuClosedCheck(); }); });
    }
}

void TMainForm::saveSettings() {
    std::string error;
    if (!familyFlags_.Save(error)) ReportSaveFailure(familyFlags_.Path(), error);
    if (!flags_.Save(error)) ReportSaveFailure(flags_.Path(), error);
}

void TMainForm::checkOptionMenus() {
    if (!CheckByTag(menu_.mnuSpeedItems, flags_.Overclocking())) {
        flags_.SetOverclocking(0);
        menu_.mnuAutoEmu->setChecked(true);
    }
    if (!CheckByTag(menu_.mnuCacheSizeItems, flags_.CacheSize())) {
        flags_.SetCacheSize(0);
        menu_.mnuCacheSizeItems[0]->setChecked(true);
    }
    // SetSyncFreq also gives the run loop its slices per frame.
    if (flags_.SyncFreq() >= menu_.mnuEmuSyncFreqItems.size()) flags_.SetSyncFreq(2);
    flags_.SetSyncFreq(flags_.SyncFreq());
    CheckByTag(menu_.mnuEmuSyncFreqItems, flags_.SyncFreq());
}

void TMainForm::connectOptionMenus() {
    const auto onClick = [this](QAction* item, auto handler) {
        onCommand(item, [this, handler] {
            handler();
            UpdateControls();
        });
    };
    for (QAction* item : menu_.mnuSpeedItems)
        onClick(item, [this, item] { flags_.SetOverclocking(item->data().toInt()); });
    for (QAction* item : menu_.mnuCacheSizeItems)
        onClick(item, [this, item] { flags_.SetCacheSize(static_cast<uint8_t>(item->data().toInt())); });
    for (QAction* item : menu_.mnuEmuSyncFreqItems)
        onClick(item, [this, item] { flags_.SetSyncFreq(static_cast<uint8_t>(item->data().toInt())); });
    onClick(menu_.mnuRecompileBlocks, [this] { flags_.SetRecompileBlocks(!flags_.RecompileBlocks()); });
    onClick(menu_.mnuBreakOnConsole, [this] { flags_.SetBreakOnConsole(!flags_.BreakOnConsole()); });
    onClick(menu_.mnuHalftoneImage, [this] { flags_.SetHalftoneScreen(!flags_.HalftoneScreen()); });
    onClick(menu_.mnuOpenGLRendering, [this] {
        flags_.SetOpenGLRender(!flags_.OpenGLRender());
        LayoutEmuScreen();
    });
    onClick(menu_.mnuAllowDriveBlinking,
            [this] { flags_.SetAllowDriveBlinking(!flags_.AllowDriveBlinking()); });
    onClick(menu_.mnuShowScriptEditorMaximized,
            [this] { flags_.SetShowScriptEditorMaximized(!flags_.ShowScriptEditorMaximized()); });
    onClick(menu_.mnuShowScreenMessages,
            [this] { flags_.SetShowScreenMessages(!flags_.ShowScreenMessages()); });
    onCommand(menu_.mnuSyncEmu, [this] {
        Computer.SetSyncEnabled(!Computer.SyncEnabled());
        menu_.mnuSyncEmu->setChecked(Computer.SyncEnabled());
    });
    onCommand(menu_.mnuEnglish, [this] { chooseLanguage(true); });
    onCommand(menu_.mnuRussian, [this] { chooseLanguage(false); });
    onCommand(menu_.mnuExit, [this] { close(); });
}

// ---- the debug console: the framework's writes reach it through the host ----

void TMainForm::SetConsole(TConsoleForm* console) {
    console_ = console;
    menu_.mnuConsole->setChecked(false);
    if (console_ != nullptr)
        console_->VisibilityChanged = [this](bool visible) { menu_.mnuConsole->setChecked(visible); };
}

bool TMainForm::ConsoleVisible() const { return console_ != nullptr && console_->ConsoleVisible(); }

bool TMainForm::ConsoleIsBusy() const { return console_ != nullptr && console_->IsBusy(); }

void TMainForm::ConsoleWriteChar(char c) {
    if (console_ != nullptr) console_->WriteChar(c);
}

void TMainForm::ConsoleEndLine() {
    if (console_ != nullptr) console_->EndLine();
}

void TMainForm::ConsoleFlushOutput() {
    if (console_ != nullptr) console_->FlushOutput();
}

void TMainForm::ConsoleShowDisasm() {
    if (console_ != nullptr) console_->ShowDisasm();
}

void TMainForm::ConsoleBuildDeviceTree() {
    if (console_ != nullptr) console_->BuildDeviceTree();
}

void TMainForm::ConsoleToggle() {
    if (console_ != nullptr) console_->Toggle();
}

void TMainForm::chooseLanguage(bool english) {
    flags_.SetEnglishLang(english);
    if (LanguageChosen) LanguageChosen(english);
    UpdateControls();
    PumpMessages();
}

void TMainForm::mnuPCConfigClick(const tEmuConfig* entry) {
    PumpMessages();
    EmuFolders.CurrentConfig.clear();
    std::string error;
    if (!familyFlags_.Save(error)) ReportSaveFailure(familyFlags_.Path(), error);
    familyFlags_.Family = flags_.PCFamily();
    if (entry != nullptr) {
        flags_.SetPCConfig(entry->Folder);
        flags_.SetModelNumber(entry->ModelNumber);
        familyFlags_.Family = FamilyFileName(entry->Family);
        menu_.mnuCPUFreq100->trigger();
    } else {
        flags_.SetModelNumber(0);
    }
    flags_.SetPCFamily(familyFlags_.Family);
    EmuDrives.ResetAll();
    // Nothing outside Configs/ is ever run: a folder name from the settings
    // file or from the machine list that would lead out of it is never made
    // a path; the choice then fails, and no machine is chosen.
    const bool plainFolder = IsPlainFileName(flags_.PCConfig());
    EmuFolders.CurrentConfig = plainFolder ? EmuFolders.Configs + flags_.PCConfig() + '/' : std::string();
    familyFlags_.Load();
    EmuEditorFiles.Clear();
    // A stored machine whose folder is gone (on a first start the PC
    // machine, not shipped yet) is passed over without a box; the first
    // machine of the menu is chosen once the list has filled it.
    storedMachineMissing_ = entry == nullptr && !MachineFolderExists(flags_.PCConfig());
    bool configured = false;
    if (plainFolder && !storedMachineMissing_) {
        // The script runs here, synchronously.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        configured = RunScriptFile(EmuFolders.CurrentConfig + "config", true, false);
        QGuiApplication::restoreOverrideCursor();
    }
    if (!configured) {
        flags_.SetPCConfig({});
        flags_.SetModelNumber(0);
    }
    UpdateDrivePanels(true);
    // The editor's list follows from the second choice on: at the first
    // one, while this window is made, the editor does not exist yet.
    if (++machineChoices_ > 1 && ReloadEditorScripts) {
        menu_.mnuScriptEditor->setEnabled(ReloadEditorScripts());
    }
    LayoutEmuScreen();
    PumpMessages();
    UpdateControls();
    menu_.mnuSaveState->setEnabled(Computer.CanSaveState());
    menu_.mnuLoadState->setEnabled(Computer.HasSavedState());
}

void TMainForm::ChooseDefaultMachine() {
    if (!storedMachineMissing_) return;
    const auto& entries = EmuConfigs.Entries();
    const auto first = std::find_if(entries.begin(), entries.end(),
                                    [](const auto& entry) { return entry->Kind == ecMachine; });
    if (first != entries.end()) mnuPCConfigClick(first->get());
}

void TMainForm::updateMachineEntries() {
    configMenu_->Sync();
    if (!EmuConfigs.Entries().empty()) {
        const std::string folder = flags_.PCConfig();
        const int32_t model = flags_.ModelNumber();
        flags_.SetPCConfig({});
        flags_.SetModelNumber(0);
        flags_.SetPCCaption("none");
        if (const auto caption = configMenu_->Check(folder, model, !Computer.Running())) {
            flags_.SetPCConfig(folder);
            flags_.SetModelNumber(model);
            flags_.SetPCCaption(*caption);
        }
    }
}

void TMainForm::UpdateControls() {
    const tMessageTexts& texts = CurrentTexts().Messages;
    const bool stopped = !Computer.Running();
    updateScreenCursor();
    // The console's own controls follow the state in the console itself.
    updateMachineEntries();
    const QString speed =
        flags_.Overclocking() != 0 ? QString::number(flags_.Overclocking()) + '%' : FromUtf8(texts.Auto);
    menu_.mnuCPUOverclocking->setTitle(FromUtf8(texts.CPUSpeed) + "  (" + speed + ')');
    menu_.mnuCPUOverclocking->setEnabled(stopped);
    CheckByTag(menu_.mnuSpeedItems, flags_.Overclocking());

    QString cache = FromUtf8(texts.Cache);
    const size_t cacheSize = flags_.CacheSize();
    if (cacheSize < kCacheKb.size())
        cache += " (" + QString::number(kCacheKb[cacheSize]) + FromUtf8(texts.Kilobytes) + ", " +
                 QString::number(kCacheMb[cacheSize]) + FromUtf8(texts.Megabytes) + ')';
    menu_.mnuCacheSize->setTitle(cache);
    menu_.mnuCacheSize->setEnabled(stopped);
    CheckByTag(menu_.mnuCacheSizeItems, flags_.CacheSize());

    const size_t sync = std::min<size_t>(flags_.SyncFreq(), kSyncSlicesPerFrame.size() - 1);
    menu_.mnuEmuSyncFreq->setTitle(FromUtf8(texts.SyncFrequency) + " (" +
                                   QString::number(kSyncSlicesPerFrame[sync] * 50) + FromUtf8(texts.Hertz) +
                                   ')');
    menu_.mnuEmuSyncFreq->setEnabled(stopped);
    CheckByTag(menu_.mnuEmuSyncFreqItems, flags_.SyncFreq());

    menu_.mnuEnglish->setChecked(flags_.EnglishLang());
    menu_.mnuRussian->setChecked(!flags_.EnglishLang());
    menu_.mnuOpenGLRendering->setChecked(flags_.OpenGLRender());
    menu_.mnuOpenGLRendering->setEnabled(stopped);
    menu_.mnuHalftoneImage->setChecked(flags_.HalftoneScreen());
    menu_.mnuHalftoneImage->setEnabled(stopped);

    menu_.mnuRecompileBlocks->setEnabled(stopped);
    menu_.mnuRecompileBlocks->setChecked(flags_.RecompileBlocks());
    menu_.mnuBreakOnConsole->setChecked(flags_.BreakOnConsole());
    menu_.mnuAllowDriveBlinking->setChecked(flags_.AllowDriveBlinking());
    menu_.mnuShowScriptEditorMaximized->setChecked(flags_.ShowScriptEditorMaximized());
    menu_.mnuShowScreenMessages->setChecked(flags_.ShowScreenMessages());
    menu_.mnuSyncEmu->setEnabled(!menu_.mnuAutoEmu->isChecked());
    updateRunButtons();
    updateCaption();
    drivePanels_->UpdateHints();
}

void TMainForm::ApplyTexts(const tInterfaceTexts& texts) {
    menu_.ApplyTexts(texts);
    drivePanels_->ApplyTexts(texts);
    configMenu_->Sync();
    applyRunGlyphs();
}

void TMainForm::ShowMessage(std::string_view text) { dialogs_.ShowMessage(text); }

void TMainForm::PumpMessages() { QCoreApplication::processEvents(); }

bool TMainForm::MainWindowActive() const { return isActiveWindow(); }

void TMainForm::RepaintDriveIcons() { drivePanels_->RepaintIcons(); }

void TMainForm::UpdateDrivePanels(bool repaintIcons) {
    drivePanels_->Update(repaintIcons);
    // The slot on the tool bar is as wide as the panels it shows.
    drivesPanel_->setFixedWidth(drivePanels_->ToolsLeft() - kDrivePanelsLeft);
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    UpdateControls();
}

// Closing is always allowed; a running machine is asked to stop, and its
// loop returns at its next check. The program ends with this window, also
// while tool windows are open.
void TMainForm::closeEvent(QCloseEvent* event) {
    resetTimer_.stop();
    Computer.Stop();
    event->accept();
    QCoreApplication::quit();
}

} // namespace velmoran
