// The eight pictures of the run buttons: Start, Reset, Pause and Stop, each
// with Russian lettering (even index) and English lettering (odd index),
// drawn at run time.
#pragma once

#include <QPixmap>

namespace velmoran {

enum tRunGlyph : int {
    rgStartRussian = 0,
    rgStart = 1,
    rgResetRussian = 2,
    rgReset = 3,
    rgPauseRussian = 4,
    rgPause = 5,
    rgStopRussian = 6,
    rgStop = 7,
};
inline constexpr int kRunGlyphCount = 8;

// Glyph Index (0-7): a symbol and its word.
QPixmap RunGlyph(int index);
// The glyph of a button for the language: the English one is the odd index.
constexpr int RunGlyphIndex(int englishIndex, bool english) {
    return english ? englishIndex : englishIndex - 1;
}

} // namespace velmoran
