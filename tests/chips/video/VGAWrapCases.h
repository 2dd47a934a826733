// Start-address wrap cases both VGAs share: the EGA 350-line mode and 256
// colours (linear and planar) rendered from the last address of video
// memory, where a row's reads must wrap to its first bytes.
#pragma once

#include "chips/video/PCPalettes.h"
#include "support/VGAKit.h"

#include <gtest/gtest.h>

namespace velmoran::test {

template <class Bench>
void ExpectEGAAnd256ColourRowsWrap() {
    // EGA 350 lines: byte 3FFFC, then byte 0.
    Bench ega;
    ega.SetMode12();
    ega.CRTC(18, 0x5D);
    ega.CRTC(7, 0x1F);
    ASSERT_EQ(+ega.Chip.Geometry().ModeNumber, 0x10);
    ega.Graphics(5, 0x02);
    ega.Write(0xA0000, {0x03});
    ega.CRTC(12, 0xFF);
    ega.CRTC(13, 0xFF);
    ega.Render();
    EXPECT_EQ(ega.Pixel(8, 0), ega.Chip.EffectiveColor(3));

    // 256 colours, linear and planar: byte 3FFFC, then byte 0.
    for (uint8_t memoryMode : {0x00, 0x06}) {
        Bench packed;
        packed.Sequencer(4, memoryMode);
        packed.SetMode13();
        packed.Chip.Poke(0, 77);
        packed.Chip.Poke(0x3FFFF, 66);
        packed.CRTC(12, 0xFF);
        packed.CRTC(13, 0xFF);
        packed.Render();
        EXPECT_EQ(packed.Pixel(3, 0), VGADefaultColor(66)) << int{memoryMode};
        EXPECT_EQ(packed.Pixel(4, 0), VGADefaultColor(77)) << int{memoryMode};
    }
}

} // namespace velmoran::test
