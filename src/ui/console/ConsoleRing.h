// The debug console's output: a ring of 36,000 lines of 90 characters that
// every console writer fills (script output, script errors, the CPU's trace
// lines) from the UI thread and from the console's script thread, and the
// window of 18 lines the console shows of it. Plain C++, so that its rules
// are tested without a display; the console window only copies and scrolls.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace velmoran {

class tConsoleRing {
public:
    static constexpr int32_t kLines = 36000;
    static constexpr int32_t kWidth = 90;
    // Lines the view shows; the view list has one empty line more.
    static constexpr int32_t kViewLines = 18;
    using tView = std::array<std::string, kViewLines + 1>;

    tConsoleRing();

    // ---- writers (any thread) ----
    // A guarding lock serialises writers and the refresh: a writer never
    // drops a character and never sleeps, however busy the console is.

    // Carries out a pending line end first; 0 does only that, a tab pads
    // to the next fourth column, a line feed ends the line, a carriage
    // return is ignored.
    void WriteChar(char c);
    // Ends the current line at the next write: two in a row make one break.
    void EndLine();
    // The characters of Text, then a line end.
    void WriteLine(std::string_view text);
    // True while a write or a refresh holds the ring; answered without
    // waiting. Writers need not wait for it, but the framework's do.
    bool IsBusy() const { return busy_.load(std::memory_order_acquire); }

    // With the filter on, a line equal to the one before it is written
    // over by the next line.
    void SetIgnoreEqualStrings(bool on) { ignoreEqual_.store(on); }
    bool IgnoreEqualStrings() const { return ignoreEqual_.load(); }

    // ---- the UI thread ----

    // Empties the output: writing starts again at ring line 0.
    void Clear();
    // When the ring changed or the view moved since the last refresh,
    // copies the shown lines into View and answers true; else leaves View
    // alone. Entries past the last written line keep their text.
    bool Refresh(tView& view);
    // The scroll bar's range: 0 to ScrollMax() (the top position of the
    // newest 18 lines); -1 while there are 18 lines or fewer.
    int32_t ScrollMax() const;
    // The view's top as a position counted from the oldest line.
    int32_t ViewPosition() const;
    // Moves the view's top to Position (oldest line 0); true when it moved.
    bool SetViewPosition(int32_t position);

    // The log file's text: every line in use, oldest first, each 90
    // characters followed by CR LF.
    void WriteLog(std::ostream& out) const;

    // ---- state, for tests and the scroll bar ----
    int32_t LineIndex() const;
    bool Wrapped() const;
    int32_t ViewTop() const;
    int32_t Column() const;
    // Ring line Index (0..35,999), 90 characters.
    std::string Line(int32_t index) const;
    // Ring index <-> position counted from the oldest line.
    int32_t RingToView(int32_t index) const;
    int32_t ViewToRing(int32_t position) const;

private:
    // Everything below holds mutex_.
    class tGuard;
    void writeLocked(char c);
    void storeLocked(char c);
    void beginLineLocked();
    void carryLineEndLocked();
    void blankLocked(int32_t index);
    int32_t ringToViewLocked(int32_t index) const;
    int32_t viewToRingLocked(int32_t position) const;
    char* line(int32_t index) { return &text_[static_cast<size_t>(index) * kWidth]; }
    const char* line(int32_t index) const { return &text_[static_cast<size_t>(index) * kWidth]; }

    mutable std::mutex mutex_;
    mutable std::atomic<bool> busy_{false};
    std::atomic<bool> ignoreEqual_{false};
    // One block of 36,000 x 90 characters, allocated once.
    std::vector<char> text_;
    int32_t lineIndex_ = 0;
    int32_t writeOffset_ = 0;
    // 0 after a clear, 1 on a line begun by a break or a wrap; the line is
    // full at 90, so the first line holds 90 characters and later ones 89.
    int32_t column_ = 0;
    bool lineEnded_ = false;
    bool wrapped_ = false;
    int32_t viewTop_ = 0;
    bool dirty_ = false;
};

} // namespace velmoran
