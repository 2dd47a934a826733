/*
 * Ties the console ring, the command runner and the register pages to one tool window and keeps
 * them in step with the machine. Text written to the ring reaches the screen when UpdateView,
 * called by a half-second timer and by finished runs, sets the scroll bar and lets FlushOutput
 * copy the lines in view. Commands go from the input line to commands_, whose callbacks come back
 * through runDone to refresh the window and enable the line again. Work that may be asked for on
 * another thread passes through onUiThread, since widgets belong to the UI thread.
 */
#include "ui/app/FormConsole.h"

#include "emu/Emu.h"
#include "machine/CPU_Common.h"
#include "machine/EmuHost.h"
#include "ui/app/AboveTheConsole.h"
#include "ui/app/ConsolePages.h"
#include "ui/app/QtText.h"
#include "ui/console/ConsoleLog.h"
#include "ui/console/X86EventMasks.h"
#include "ui/settings/Flags.h"
#include "ui/texts/InterfaceTexts.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <chrono>
#include <thread>

namespace velmoran {

namespace {

constexpr int kWidth = 660;
constexpr int kHeightWithPages = 549;
constexpr int kHeightWithoutPages = 347;
constexpr int kPagesHeight = kHeightWithPages - kHeightWithoutPages;
// Columns that fit on one output line without scrolling sideways.
constexpr int kVisibleColumns = 89;
constexpr int kRefreshMs = 500;

// The largest fixed-pitch font in which the columns fit Width pixels.
QFont OutputFont(int width) {
    QFont font("DejaVu Sans Mono");
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    // Tries 16 down to 7 pixels and stops at the first size that fits. If none does, the font
    // stays at 7 and the columns overrun the width.
    for (int pixels = 16; pixels > 6; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).horizontalAdvance(QString(kVisibleColumns, QChar('W'))) <= width) break;
    }
    return font;
}

} // namespace

// The build order matters: both build functions add their row to the layout made here, and
// buildCommandLine derives its font from output_, so buildOutput goes first. ClearOutput needs the
// view and the scroll bar and comes last.
TConsoleForm::TConsoleForm(QWidget* owner, tFlags& flags, tConsoleCommands::tRunner runner)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      flags_(flags), commands_(std::move(runner)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    pagesPanel_ = new QWidget(this);
    auto* pagesLayout = new QVBoxLayout(pagesPanel_);
    pagesLayout->setContentsMargins(0, 0, 0, 0);
    pages_ = new tConsolePages(pagesPanel_);
    pagesLayout->addWidget(pages_);
    // The layout adds its spacing of 4 below the panel once it shows, so the panel takes 202 - 4 =
    // 198 pixels and the contents grow by exactly kPagesHeight.
    pagesPanel_->setFixedHeight(kPagesHeight - layout->spacing());
    pagesPanel_->hide();
    layout->addWidget(pagesPanel_);
    buildOutput();
    buildCommandLine();
    timer_ = new QTimer(this);
    timer_->setInterval(kRefreshMs);
    connect(timer_, &QTimer::timeout, this, [this] { UpdateView(true); });
    pages_->MaskChosen = [this](bool trace, uint32_t mask) {
        // A run holding the masks switched restores the user's choice.
        if (commands_.SetMaskAfterRun(trace, mask)) return;
        // When CurrentCPU yields no event masks, the choice is dropped without a message.
        if (tX86EventMasks* masks = X86EventMasksOf(CurrentCPU)) {
            if (trace)
                masks->SetTraceMask(mask);
            else
                masks->SetBreakMask(mask);
        }
    };
    // A typed command passes false, so runDone leaves a pause alone; a step passes true and may
    // let the machine run on.
    commands_.CommandDone = [this] { runDone(false); };
    commands_.StepDone = [this] { runDone(true); };
    commands_.DasmDone = [this] { UpdateView(true); };
    setFixedSize(kWidth, kHeightWithoutPages);
    ClearOutput();
}

// The body runs while the members and child widgets still exist, so callbacks delivered during the
// wait find them alive.
TConsoleForm::~TConsoleForm() { FinishRuns(); }

void TConsoleForm::buildOutput() {
    auto* row = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    output_ = new QPlainTextEdit(row);
    output_->setReadOnly(true);
    output_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The view holds just the lines of the ring now on show, so its own bar would have nothing to
    // scroll. outputScroll_ counts in ring lines instead, one per step and kViewLines per page.
    output_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    output_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    output_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    output_->document()->setDocumentMargin(2);
    outputScroll_ = new QScrollBar(Qt::Vertical, row);
    outputScroll_->setRange(0, 0);
    outputScroll_->setPageStep(tConsoleRing::kViewLines);
    outputScroll_->setSingleStep(1);
    outputScroll_->setEnabled(false);
    rowLayout->addWidget(output_);
    rowLayout->addWidget(outputScroll_);
    layout()->addWidget(row);

    // The width left for text: 660 less the window margins (4 + 4), the bar, both frame edges and
    // the document margins (2 + 2).
    const int textWidth = kWidth - 8 - outputScroll_->sizeHint().width() - 2 * output_->frameWidth() - 4;
    output_->setFont(OutputFont(textWidth));
    const QFontMetrics metrics(output_->font());
    output_->setFixedHeight((tConsoleRing::kViewLines + 1) * metrics.lineSpacing() +
                            2 * output_->frameWidth() + 4);
    outputScroll_->setFixedHeight(output_->height());
    row->setFixedHeight(output_->height());

    connect(outputScroll_, &QScrollBar::valueChanged, this,
            [this](int position) { scrollChanged(position); });
    // Keys arrive at the view itself but wheel events at its viewport, so both need the filter.
    output_->installEventFilter(this);
    output_->viewport()->installEventFilter(this);
    outputScroll_->installEventFilter(this);

    outputMenu_ = new QMenu(this);
    mnuCopy_ = outputMenu_->addAction(QString());
    mnuCopy_->setShortcut(QKeySequence::Copy);
    mnuSaveConsoleToFile_ = outputMenu_->addAction(QString());
    mnuSaveConsoleToFile_->setEnabled(false);
    outputMenu_->addSeparator();
    mnuIgnoreEqualStrings_ = outputMenu_->addAction(QString());
    mnuIgnoreEqualStrings_->setCheckable(true);
    connect(mnuCopy_, &QAction::triggered, output_, &QPlainTextEdit::copy);
    connect(mnuIgnoreEqualStrings_, &QAction::triggered, this, [this] {
        // The setting decides: it is flipped first, then the ring and the check mark are set from
        // it. Qt has already toggled the mark by now, and setting it again keeps the three in
        // agreement.
        flags_.SetIgnoreConsoleEqualStrings(!flags_.IgnoreConsoleEqualStrings());
        ring_.SetIgnoreEqualStrings(flags_.IgnoreConsoleEqualStrings());
        mnuIgnoreEqualStrings_->setChecked(flags_.IgnoreConsoleEqualStrings());
    });
    output_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(output_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        mnuCopy_->setEnabled(output_->textCursor().hasSelection());
        outputMenu_->popup(output_->mapToGlobal(at));
    });
}

void TConsoleForm::buildCommandLine() {
    auto* row = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(4);
    input_ = new QComboBox(row);
    input_->setEditable(true);
    // Return must not add entries by itself, as rebuildHistory fills the list from the history in
    // commands_.
    input_->setInsertPolicy(QComboBox::NoInsert);
    input_->setMaxVisibleItems(20);
    input_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont font = output_->font();
    font.setPixelSize(font.pixelSize() + 1);
    input_->setFont(font);
    // Keys typed into the line reach the box first (the line's focus
    // proxy); a key sent to the line itself is caught there too.
    input_->installEventFilter(this);
    input_->lineEdit()->installEventFilter(this);
    connect(input_->lineEdit(), &QLineEdit::returnPressed, this, [this] { submitInput(); });
    // A history entry chosen from the list replaces the line, all selected.
    connect(input_, &QComboBox::activated, this, [this](int index) {
        input_->setEditText(input_->itemText(index));
        input_->lineEdit()->selectAll();
    });
    btnStart_ = new QToolButton(row);
    btnStart_->setAutoRaise(true);
    btnStart_->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    btnPause_ = new QToolButton(row);
    btnPause_->setAutoRaise(true);
    btnPause_->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
    btnPause_->hide();
    connect(btnStart_, &QToolButton::clicked, this, [this] { stepClicked(); });
    connect(btnPause_, &QToolButton::clicked, this, [this] { pauseClicked(); });
    rowLayout->addWidget(input_);
    rowLayout->addWidget(btnStart_);
    rowLayout->addWidget(btnPause_);
    layout()->addWidget(row);
}

void TConsoleForm::ApplyTexts(const tInterfaceTexts& texts) {
    setWindowTitle(FromUtf8(texts.Captions.ConsoleWindow));
    mnuCopy_->setText(FromUtf8(texts.Captions.mnuCopy));
    mnuSaveConsoleToFile_->setText(FromUtf8(texts.Captions.mnuSaveConsoleToFile));
    mnuIgnoreEqualStrings_->setText(FromUtf8(texts.Captions.mnuIgnoreEqualStrings));
}

// ---- output ---------------------------------------------------------------------------------

void TConsoleForm::FlushOutput() {
    // A call from another thread shows nothing; the text waits in the ring for the next refresh.
    // When Refresh reports false the widget is left alone, which also keeps the user's selection.
    if (QThread::currentThread() != thread()) return;
    if (!ring_.Refresh(view_)) return;
    QStringList lines;
    // Latin-1 turns each byte into one character, so outputKey can work out the caret's line from
    // its position.
    for (const std::string& line : view_)
        lines << QString::fromLatin1(line.data(), static_cast<int>(line.size()));
    output_->setPlainText(lines.join('\n'));
    // setPlainText puts the caret back at the start, so the position saved by a scroll is restored
    // here, once. characterCount includes the final block end, so the last valid position is one
    // less: an empty document gives 1 - 1 = 0.
    if (savedSelStart_ >= 0) {
        QTextCursor cursor = output_->textCursor();
        cursor.setPosition(std::min(savedSelStart_, output_->document()->characterCount() - 1));
        output_->setTextCursor(cursor);
        savedSelStart_ = -1;
    }
}

void TConsoleForm::ClearOutput() {
    // The ring, the lines copied from it and the widget each hold the text, so all three are
    // emptied together. The scroll bar follows last because it reads the ring.
    ring_.Clear();
    for (std::string& line : view_) line.clear();
    output_->clear();
    updateScrollBar();
}

void TConsoleForm::SaveLog(const std::string& path) {
    const std::string error = SaveConsoleLog(ring_, path);
    // An empty error means the log was written. The box must be raised because this window stays
    // on top and could cover it.
    if (error.empty()) return;
    QMessageBox box(QMessageBox::Warning, windowTitle(), FromUtf8(error), QMessageBox::Ok, this);
    KeepAboveWindowsOnTop(box);
    box.exec();
}

void TConsoleForm::updateScrollBar() {
    const int max = ring_.ScrollMax();
    // Changing the range or value emits valueChanged. The flag makes scrollChanged ignore that, or
    // a refresh would be taken for a scroll by the user and write the position back to the ring.
    updatingScroll_ = true;
    // A negative maximum from the ring means there is nothing to scroll: the bar is disabled and
    // rests at 0.
    outputScroll_->setEnabled(max >= 0);
    if (max >= 0) {
        if (outputScroll_->maximum() != max) outputScroll_->setRange(0, max);
        const int position = ring_.ViewPosition();
        if (outputScroll_->value() != position) outputScroll_->setValue(position);
    } else {
        outputScroll_->setRange(0, 0);
        outputScroll_->setValue(0);
    }
    updatingScroll_ = false;
}

void TConsoleForm::scrollChanged(int position) {
    if (updatingScroll_) return;
    // Saved before FlushOutput replaces the text, which would lose the caret.
    savedSelStart_ = output_->textCursor().position();
    if (ring_.SetViewPosition(position)) FlushOutput();
}

void TConsoleForm::setScrollPosition(int position) {
    position = std::clamp(position, outputScroll_->minimum(), outputScroll_->maximum());
    if (position != outputScroll_->value()) outputScroll_->setValue(position);
}

bool TConsoleForm::outputKey(int key) {
    // The key still reaches the view, which moves its caret as usual.
    const int lineLength = tConsoleRing::kWidth + 1;
    const int caretLine = output_->textCursor().position() / lineLength;
    switch (key) {
    case Qt::Key_PageUp: setScrollPosition(outputScroll_->value() - tConsoleRing::kViewLines); break;
    case Qt::Key_PageDown: setScrollPosition(outputScroll_->value() + tConsoleRing::kViewLines); break;
    case Qt::Key_Up:
        if (caretLine == 0) setScrollPosition(outputScroll_->value() - 1);
        break;
    case Qt::Key_Down:
        if (caretLine == tConsoleRing::kViewLines - 1) setScrollPosition(outputScroll_->value() + 1);
        break;
    default: break;
    }
    return false;
}

bool TConsoleForm::eventFilter(QObject* watched, QEvent* event) {
    const bool onOutput = watched == output_ || watched == output_->viewport() || watched == outputScroll_;
    if (event->type() == QEvent::Wheel && onOutput) {
        const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
        // One line per wheel event; turning away from the user shows older lines.
        if (delta != 0) setScrollPosition(outputScroll_->value() - (delta > 0 ? 1 : -1));
        // Consumed even when the delta is 0, so that Qt's own wheel handling does not move the
        // view or the bar as well.
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (watched == output_) return outputKey(key);
        if (watched == input_ || watched == input_->lineEdit()) {
            if (key == Qt::Key_PageUp || key == Qt::Key_PageDown) return outputKey(key);
            if (key == Qt::Key_Up || key == Qt::Key_Down) {
                // Consumed too, or the combo box would step through its entries on its own besides
                // this walk.
                walkHistory(key == Qt::Key_Up ? 1 : -1);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- command line -------------------------------------------------------------------------------

void TConsoleForm::submitInput() {
    // Return can arrive while a run or output is still under way, so the state is checked here
    // again. A command that commands_ refuses leaves the line and the history as they were.
    if (!input_->isEnabled() || IsBusy()) return;
    const QString typed = input_->currentText();
    if (!commands_.SubmitCommand(ToUtf8(typed))) return;
    // The typed text stays, to be edited and sent again.
    rebuildHistory(typed);
    updateButtons();
}

void TConsoleForm::stepClicked() {
    if (!input_->isEnabled() || IsBusy()) return;
    if (!commands_.Step()) return;
    // Updated at once, so that the line and Start are disabled while the step is active rather
    // than at the next timer tick.
    updateButtons();
}

void TConsoleForm::pauseClicked() {
    ShowDisasm();
    EmuHost().ClickPause();
}

void TConsoleForm::runDone(bool resumeAfter) {
    // The window is refreshed before the machine may be resumed, so it gets to show the state at
    // the stop. The buttons come before the focus because updateButtons decides whether the line
    // is enabled.
    UpdateView(true);
    updateButtons();
    if (input_->isEnabled()) input_->setFocus();
    // The Start button steps past the instruction the machine stopped on
    // and lets it run on.
    if (resumeAfter && EmuHost().PauseButtonDown()) EmuHost().ClickPause();
}

void TConsoleForm::rebuildHistory(const QString& keepText) {
    // Clearing the list empties the edit line, and the first item added to an empty box becomes
    // current and fills it. Hence index -1 and the kept text are set after the items, with the
    // box's signals blocked meanwhile.
    input_->blockSignals(true);
    input_->clear();
    for (const std::string& entry : commands_.History().Entries()) input_->addItem(FromUtf8(entry));
    input_->setCurrentIndex(-1);
    input_->setEditText(keepText);
    input_->blockSignals(false);
    historyIndex_ = -1;
}

void TConsoleForm::walkHistory(int direction) {
    const int count = input_->count();
    if (count == 0) return;
    // Starts at -1, before the first entry. With three entries, Up gives 0, 1, 2 and then stays at
    // 2; Down goes back to 0 and stays there. Down pressed first gives -2, clamped to 0.
    historyIndex_ = std::clamp(historyIndex_ + direction, 0, count - 1);
    input_->setEditText(input_->itemText(historyIndex_));
}

void TConsoleForm::ShowDisasm() {
    onUiThread([this] { commands_.ShowDisasm(); });
}

// Must run on the UI thread, whose queue it pumps. There is no time limit: the loop lasts until
// commands_ is idle, and the short sleep keeps it from spinning.
void TConsoleForm::FinishRuns() {
    if (commands_.Idle()) return;
    // Ending the run lets a command waiting for steps return; the end is
    // reported through the event queue, which is pumped meanwhile.
    Computer.Stop();
    while (!commands_.Idle()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// ---- refresh, buttons, showing and hiding ------------------------------------------------------------

void TConsoleForm::onUiThread(std::function<void()> call) {
    // A queued call has not run yet when this returns, so callers on other threads can't count on
    // its effect. With this window as its context, Qt drops the call if the window is destroyed
    // first.
    if (QThread::currentThread() == thread())
        call();
    else
        QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void TConsoleForm::UpdateView(bool onlyIfVisible) {
    onUiThread([this, onlyIfVisible] {
        // Tested inside the queued call, so that visibility is read on the UI thread and at the
        // time of the refresh.
        if (onlyIfVisible && !isVisible()) return;
        const bool withPages = pages_->Update(Computer.Running());
        resizeForPages(withPages);
        updateScrollBar();
        FlushOutput();
        updateButtons();
        // The setting is read afresh on each refresh, so a change made outside this menu reaches
        // the ring and the check mark too.
        ring_.SetIgnoreEqualStrings(flags_.IgnoreConsoleEqualStrings());
        if (mnuIgnoreEqualStrings_->isChecked() != flags_.IgnoreConsoleEqualStrings())
            mnuIgnoreEqualStrings_->setChecked(flags_.IgnoreConsoleEqualStrings());
    });
}

// Half the change in height goes to each side: growing from 347 to 549 moves the top up by 202 / 2
// = 101 pixels, and shrinking moves it down by 101. From y = 50 growth would give -51, so the top
// stops at 0.
void TConsoleForm::resizeForPages(bool withPages) {
    const int height = withPages ? kHeightWithPages : kHeightWithoutPages;
    pagesPanel_->setVisible(withPages);
    if (this->height() == height) return;
    // The console stays centred where it was, never above the screen's top.
    const int top = std::max(0, y() - (height - this->height()) / 2);
    setFixedSize(kWidth, height);
    move(x(), top);
}

// With no machine, Start shows but is disabled; running freely, Pause takes its place; paused,
// Start is enabled unless a command is active. The line is set first because Start's state reads
// it back.
void TConsoleForm::updateButtons() {
    const bool running = Computer.Running();
    const bool paused = Computer.Paused();
    const bool runningFree = running && !paused;
    // Commands need a machine that stands still.
    input_->setEnabled(!commands_.CommandActive() && running && paused);
    btnStart_->setVisible(!runningFree);
    btnPause_->setVisible(runningFree);
    btnStart_->setEnabled((!running || paused) && input_->isEnabled());
    btnPause_->setEnabled(runningFree);
}

void TConsoleForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Atomic, so that ConsoleVisible can be asked from writer threads, where the widget's own
    // isVisible must not be used.
    visible_.store(true);
    UpdateView(false);
    timer_->start();
    if (VisibilityChanged) VisibilityChanged(true);
}

void TConsoleForm::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    visible_.store(false);
    timer_->stop();
    if (VisibilityChanged) VisibilityChanged(false);
    // Placed here rather than in Toggle so that the window's close button resumes the machine as
    // well.
    if (flags_.BreakOnConsole() && Computer.Running() && Computer.Paused()) EmuHost().ClickPause();
}

void TConsoleForm::Toggle() {
    onUiThread([this] {
        const bool running = Computer.Running();
        if (isVisible()) {
            // Hiding resumes the machine through the hide itself.
            hide();
            return;
        }
        // The pause is asked for before show(), whose event does the first refresh. A machine
        // already paused is skipped, as the click would resume it.
        if (flags_.BreakOnConsole() && running && !Computer.Paused()) EmuHost().ClickPause();
        if (QWidget* owner = parentWidget()) {
            // Centred over the owner, with the top kept on screen: an owner centre at y = 150 and
            // a height of 347 give 150 - 173 = -23, so the top becomes 0.
            const QPoint centre = owner->geometry().center();
            move(centre.x() - width() / 2, std::max(0, centre.y() - height() / 2));
        }
        show();
        raise();
    });
}

void TConsoleForm::BuildDeviceTree() {
    // Both page calls share one queued call, so no refresh can come between the new tree and
    // MachineBuilt.
    onUiThread([this] {
        pages_->BuildDeviceTree(flags_.PCCaption());
        pages_->MachineBuilt(Computer.Running());
    });
}

} // namespace velmoran
