// The drive panels' pictures, drawn rather than loaded: for each of the six
// kinds the twelve icon pictures (a frame, the kind's glyph, the medium in
// its slot, the latch and the lamp) and the panel's caption picture.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QPoint>

#include <cstdint>

namespace velmoran {

struct tDriveIconLook {
    // Where the slot shows the medium, and the colours it shows.
    static constexpr QPoint kMediumSpot{24, 7};
    static constexpr QColor kMedium{0x20, 0x60, 0xC0};
    static constexpr QColor kUndetectedMedium{0xE0, 0x80, 0x10}; // reported not recognised
    static constexpr QColor kUnreportedMedium{0xC0, 0xB0, 0x20}; // no report yet
    static constexpr QColor kEmptySlot{0x30, 0x30, 0x30};
    // The latch bar across the slot's right end.
    static constexpr QPoint kLatchSpot{34, 7};
    static constexpr QColor kLatch{0xC0, 0x20, 0x20};
    // The lamp at the right.
    static constexpr QPoint kLampSpot{41, 7};
    static constexpr QColor kLampLit{0x30, 0xF0, 0x30};
    static constexpr QColor kLampDark{0x20, 0x48, 0x20};
};

// Picture Icon (0-11) of Kind (0-5), 47 x 16, transparent around its frame.
QPixmap DriveIconPicture(int32_t kind, int32_t icon);
// The small picture at a panel's left: the kind's glyph, large.
QPixmap DrivePanelCaptionPicture(int32_t kind);

} // namespace velmoran
