/*
 * Stores console text in one flat block used as a circular array of fixed-width lines, and keeps
 * an 18-line window on it. Characters go from writeLocked to storeLocked, which begins the next
 * line when one is full. A line end is only noted and is carried out by the next write, which lets
 * the repeat filter judge a finished line. Public methods that touch the lines take the mutex
 * through tGuard, and the Locked helpers expect it held; the mutex is not recursive, so one
 * locking method must not call another.
 */
#include "ui/console/ConsoleRing.h"

#include <algorithm>
#include <cstring>

namespace velmoran {

// Holds the lock and shows the ring busy meanwhile.
class tConsoleRing::tGuard {
public:
    explicit tGuard(const tConsoleRing& ring) : ring_(ring), lock_(ring.mutex_) {
        ring_.busy_.store(true, std::memory_order_release);
    }
    // This body runs before lock_ is destroyed, so clearing busy_ cannot wipe the flag of the next
    // holder.
    ~tGuard() { ring_.busy_.store(false, std::memory_order_release); }
    tGuard(const tGuard&) = delete;
    tGuard& operator=(const tGuard&) = delete;

private:
    // The lock is taken before busy is set and dropped after it is cleared.
    const tConsoleRing& ring_;
    std::unique_lock<std::mutex> lock_;
};

tConsoleRing::tConsoleRing() : text_(static_cast<size_t>(kLines) * kWidth, ' ') {}

void tConsoleRing::WriteChar(char c) {
    const tGuard guard(*this);
    writeLocked(c);
}

void tConsoleRing::EndLine() {
    const tGuard guard(*this);
    lineEnded_ = true;
}

void tConsoleRing::WriteLine(std::string_view text) {
    const tGuard guard(*this);
    for (const char c : text) writeLocked(c);
    lineEnded_ = true;
}

void tConsoleRing::Clear() {
    const tGuard guard(*this);
    // After a clear, Refresh answers false until a character is stored or the view is moved.
    dirty_ = false;
    wrapped_ = false;
    lineIndex_ = 0;
    viewTop_ = 0;
    lineEnded_ = false;
    column_ = 0;
    writeOffset_ = 0;
    // The other lines keep their text until they are begun again.
    blankLocked(0);
}

void tConsoleRing::writeLocked(char c) {
    if (lineEnded_) carryLineEndLocked();
    switch (c) {
    case '\0': break;
    case '\t': {
        // Column 5 gives target 8 and three blanks; column 89 is already at the cap, so a tab
        // there stores nothing.
        const int32_t target = std::min((column_ / 4 + 1) * 4, kWidth - 1);
        // The cap keeps the column at 89 or below: a tab never fills a line.
        while (column_ < target) storeLocked(' ');
        break;
    }
    // A second line feed first carries out the pending one, so two in a row leave an empty line,
    // unlike two EndLine calls.
    case '\n': lineEnded_ = true; break;
    case '\r': break;
    default: storeLocked(c); break;
    }
}

void tConsoleRing::storeLocked(char c) {
    line(lineIndex_)[writeOffset_] = c;
    ++column_;
    if (column_ < kWidth)
        ++writeOffset_;
    else
        beginLineLocked();
    dirty_ = true;
    // New output brings the view back to the newest lines.
    viewTop_ = lineIndex_ - (kViewLines - 1);
    if (viewTop_ < 0) viewTop_ += kLines;
    if (!wrapped_ && viewTop_ > lineIndex_) viewTop_ = 0;
}

void tConsoleRing::beginLineLocked() {
    if (++lineIndex_ == kLines) {
        lineIndex_ = 0;
        wrapped_ = true;
    }
    blankLocked(lineIndex_);
    writeOffset_ = 0;
    column_ = 1;
}

void tConsoleRing::carryLineEndLocked() {
    lineEnded_ = false;
    // The first line before the ring has wrapped has nothing to compare with.
    const bool hasPrevious = lineIndex_ > 0 || wrapped_;
    if (ignoreEqual_.load() && hasPrevious) {
        const int32_t previous = lineIndex_ > 0 ? lineIndex_ - 1 : kLines - 1;
        // All 90 characters are compared, trailing blanks included. On a match lineIndex_ stays
        // where it is, so the repeat takes up no ring line.
        if (std::memcmp(line(previous), line(lineIndex_), kWidth) == 0) {
            // The repeat is written over by the next line.
            blankLocked(lineIndex_);
            writeOffset_ = 0;
            column_ = 1;
            return;
        }
    }
    beginLineLocked();
}

void tConsoleRing::blankLocked(int32_t index) { std::memset(line(index), ' ', kWidth); }

bool tConsoleRing::Refresh(tView& view) {
    const tGuard guard(*this);
    if (!dirty_) return false;
    dirty_ = false;
    view[kViewLines].clear();
    int32_t index = viewTop_;
    for (int32_t i = 0; i < kViewLines; ++i) {
        view[static_cast<size_t>(i)].assign(line(index), kWidth);
        // Before the ring wraps nothing lies past the newest line, so copying stops there.
        if (!wrapped_ && index == lineIndex_) break;
        index = (index + 1) % kLines;
    }
    return true;
}

int32_t tConsoleRing::ScrollMax() const {
    const tGuard guard(*this);
    const int32_t newest = ringToViewLocked(lineIndex_);
    // A newest line at position 20 gives 3, so positions 3 to 20 fill the view.
    return newest < kViewLines ? -1 : newest + 1 - kViewLines;
}

int32_t tConsoleRing::ViewPosition() const {
    const tGuard guard(*this);
    return ringToViewLocked(viewTop_);
}

bool tConsoleRing::SetViewPosition(int32_t position) {
    const tGuard guard(*this);
    const int32_t top = viewToRingLocked(position);
    if (top == viewTop_) return false;
    viewTop_ = top;
    dirty_ = true;
    return true;
}

void tConsoleRing::WriteLog(std::ostream& out) const {
    const tGuard guard(*this);
    const auto write = [&](int32_t index) {
        out.write(line(index), kWidth);
        out.write("\r\n", 2);
    };
    // Once wrapped, the oldest line is the one after lineIndex_, so the rest of the block goes out
    // before the lines from 0.
    if (wrapped_)
        for (int32_t i = lineIndex_ + 1; i < kLines; ++i) write(i);
    for (int32_t i = 0; i <= lineIndex_; ++i) write(i);
}

int32_t tConsoleRing::LineIndex() const {
    const tGuard guard(*this);
    return lineIndex_;
}

bool tConsoleRing::Wrapped() const {
    const tGuard guard(*this);
    return wrapped_;
}

int32_t tConsoleRing::ViewTop() const {
    const tGuard guard(*this);
    return viewTop_;
}

int32_t tConsoleRing::Column() const {
    const tGuard guard(*this);
    return column_;
}

std::string tConsoleRing::Line(int32_t index) const {
    const tGuard guard(*this);
    return std::string(line(((index % kLines) + kLines) % kLines), kWidth);
}

int32_t tConsoleRing::RingToView(int32_t index) const {
    const tGuard guard(*this);
    return ringToViewLocked(index);
}

int32_t tConsoleRing::ViewToRing(int32_t position) const {
    const tGuard guard(*this);
    return viewToRingLocked(position);
}

namespace {
// Corrects by a single turn, so the value must lie between -36,000 and 71,999.
int32_t IntoRing(int32_t value) {
    if (value < 0) return value + tConsoleRing::kLines;
    if (value >= tConsoleRing::kLines) return value - tConsoleRing::kLines;
    return value;
}
} // namespace

int32_t tConsoleRing::ringToViewLocked(int32_t index) const {
    index = IntoRing(index);
    if (!wrapped_) return index;
    // With lineIndex_ at 5 the oldest line is 6: index 6 becomes 0, and index 5 becomes -1 and
    // then 35,999.
    return IntoRing(index - (lineIndex_ + 1) % kLines);
}

int32_t tConsoleRing::viewToRingLocked(int32_t position) const {
    position = IntoRing(position);
    if (!wrapped_) return position;
    return IntoRing(position + (lineIndex_ + 1) % kLines);
}

} // namespace velmoran
