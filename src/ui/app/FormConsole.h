// The debug console's window: the output view over the console's ring with
// its own scroll bar, the command line with its history, the Start and
// Pause buttons, and the register pages of the machine's CPU. It exists
// from start-up to exit and is hidden until the user asks for it. The
// framework reaches it through the main window (the emulator host); the
// ring and the command runs it shows are plain classes of ui/console.
#pragma once

#include "ui/console/ConsoleCommands.h"
#include "ui/console/ConsoleRing.h"

#include <QWidget>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

class QAction;
class QComboBox;
class QMenu;
class QPlainTextEdit;
class QScrollBar;
class QTimer;
class QToolButton;

namespace velmoran {

class tFlags;
class tConsolePages;
struct tInterfaceTexts;

class TConsoleForm final : public QWidget {
public:
    // Flags (the program settings) must outlive the window. Runner starts
    // the console's script runs (RunConsoleCommand when empty).
    TConsoleForm(QWidget* owner, tFlags& flags, tConsoleCommands::tRunner runner = {});
    ~TConsoleForm() override;

    void ApplyTexts(const tInterfaceTexts& texts);

    // ---- the console-output interface (writers: any thread) ----
    void WriteChar(char c) { ring_.WriteChar(c); }
    void EndLine() { ring_.EndLine(); }
    void WriteLine(std::string_view text) { ring_.WriteLine(text); }
    bool IsBusy() const { return ring_.IsBusy(); }
    bool ConsoleVisible() const { return visible_.load(); }
    // UI thread: copies new output into the view.
    void FlushOutput();
    // UI thread: empties the output (a machine start does).
    void ClearOutput();
    // Runs "dasm" now or after the run under way; from any thread.
    void ShowDisasm();
    // The one refresh of the window: pages, size, scroll bar, buttons and
    // output. From any thread; OnlyIfVisible leaves a hidden console alone.
    void UpdateView(bool onlyIfVisible);
    // Rebuilds the device page from the bus's device list.
    void BuildDeviceTree();
    // The console menu command: shows or hides the window, pausing or
    // resuming the machine with "break on console".
    void Toggle();
    // Program end: stops the machine and waits for the console's script
    // run to end, so that no thread outlives the window.
    void FinishRuns();

    // Tells the main window that the console was shown or hidden.
    std::function<void(bool visible)> VisibilityChanged;

    // ---- for tests and the screenshot ----
    tConsoleRing& Ring() { return ring_; }
    tConsoleCommands& Commands() { return commands_; }
    QPlainTextEdit& Output() { return *output_; }
    QScrollBar& OutputScroll() { return *outputScroll_; }
    QComboBox& Input() { return *input_; }
    QToolButton& StartButton() { return *btnStart_; }
    QToolButton& PauseButton() { return *btnPause_; }
    tConsolePages& Pages() { return *pages_; }
    // Writes the log file beside the program; a failure is shown in a box.
    void SaveLog(const std::string& path);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildOutput();
    void buildCommandLine();
    void submitInput();
    void stepClicked();
    void pauseClicked();
    void runDone(bool resumeAfter);
    void rebuildHistory(const QString& keepText);
    void walkHistory(int direction);
    // Scrolls the output (Page Up and Down, the arrows on the edge lines).
    bool outputKey(int key);
    void setScrollPosition(int position);
    void scrollChanged(int position);
    void updateScrollBar();
    void updateButtons();
    void resizeForPages(bool withPages);
    // Runs Call on the UI thread: at once there, else queued.
    void onUiThread(std::function<void()> call);

    tFlags& flags_;
    tConsoleRing ring_;
    tConsoleRing::tView view_;
    tConsoleCommands commands_;
    std::atomic<bool> visible_{false};
    int savedSelStart_ = -1;
    bool updatingScroll_ = false;
    int historyIndex_ = -1;

    QWidget* pagesPanel_ = nullptr;
    tConsolePages* pages_ = nullptr;
    QPlainTextEdit* output_ = nullptr;
    QScrollBar* outputScroll_ = nullptr;
    QMenu* outputMenu_ = nullptr;
    QAction* mnuCopy_ = nullptr;
    QAction* mnuSaveConsoleToFile_ = nullptr;
    QAction* mnuIgnoreEqualStrings_ = nullptr;
    QComboBox* input_ = nullptr;
    QToolButton* btnStart_ = nullptr;
    QToolButton* btnPause_ = nullptr;
    QTimer* timer_ = nullptr;
};

} // namespace velmoran
