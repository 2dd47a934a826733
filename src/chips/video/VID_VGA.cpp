// The VGA's registers decoded: the CGA mode control, the CRT controller's
// geometry, start address and cursor, mode detection, the palettes that
// follow the mode, and the input status port's retrace model.
#include "chips/video/VID_VGA.h"

#include "chips/video/PCPalettes.h"

namespace velmoran {

namespace {

// The CGA colour n among the first 24 of the CGA/EGA table.
constexpr uint8_t CGAColour(uint8_t n) {
    if (n == 6) return 14;
    // Colours 8 to 15 land on entries 16 to 23: 10 gives 18 and 15 gives 23. Arguments stay within
    // 0 to 15, so the result is below 24.
    return n >= 8 ? static_cast<uint8_t>(n + 8) : n;
}

} // namespace

// A virtual call made in a constructor stops at this class, so tVID_VGA::Reset runs even when a
// derived chip is being built.
tVID_VGA::tVID_VGA(const tEmuClock& clock, tVGAFlavour flavour) : tVID_PC_STD(clock), flavour_(flavour) {
    Reset();
}

// The window is reported as it stands now. DetectMode can move it, so an answer kept from before a
// mode change may be out of date.
void tVID_VGA::GetMemoryLayout(uint32_t& size, uint32_t& windowSize, uint32_t& windowBase) const {
    size = kMemorySize;
    windowSize = windowSize_;
    windowBase = windowBase_;
}

void tVID_VGA::Reset() {
    tVID_PC_STD::Reset();
    ResetPalette();
    mapMask_ = 0x000000FF;
    startAddress_ = 0;
    // Above the ten-bit maximum of 1023 that UpdateLineCompare can build, so it differs from every
    // programmed value.
    lineCompare_ = 0xFFFF;
    windowBase_ = 0xA0000;
    windowSize_ = 0x20000;
    // Value 0 selects 40-column text, mode 1, 320 x 200. The start address is cleared earlier
    // because the cursor test in this call reads it.
    WriteModeControl(0);
    statusCounter_ = 0;
    doubleScan_ = false;
    offsetShift_ = 1;
    rotateCount_ = 0;
    bitMask_ = 0xFFFFFFFF;
    // Must follow the new map mask and bit mask, as the cached combinations are built from them.
    UpdateCombinations();
    DetectWriteMemory();
}

uint8_t tVID_VGA::ReadPort(uint16_t port) {
    switch (port) {
    case 0x3D8:
    case 0x3D9: return 0xFF;
    case 0x3C2: return 0;
    // Gives the stored status without running ReadStatus, so the retrace counter does not advance.
    case 0x3CA: return status_;
    case 0x3C5:
        // Registers 0-4 read back, so that a guest's read-modify-write of
        // the map mask or memory mode works.
        if (sequencerIndex_ < kSequencerRegisters) return sequencerRegs_[sequencerIndex_];
        if (sequencerIndex_ == 11) return 3;
        if ((sequencerIndex_ >= 12 && sequencerIndex_ <= 15) || sequencerIndex_ == 31) return 0;
        return 0xFF;
    case 0x3BA:
    case 0x3DA: return ReadStatus();
    default: return tVID_PC_STD::ReadPort(port);
    }
}

void tVID_VGA::WritePort(uint16_t port, uint8_t value) {
    switch (port) {
    case 0x3D8: WriteModeControl(value); break;
    case 0x3D9:
        tVID_PC_STD::WritePort(port, value);
        // The base class gets the byte first because the reload works from colorSelect_.
        ApplyAttributePalette(true);
        break;
    case 0x3B5:
    case 0x3D5: WriteCRTC(value); break;
    case 0x3C5: WriteSequencer(value); break;
    case 0x3CF: WriteGraphics(value); break;
    case 0x3C1: WriteAttributeData(value); break;
    default: tVID_PC_STD::WritePort(port, value); break;
    }
}

// Sets geometry and mode number directly, without DetectMode. For example 0x29 gives 80-column
// text, mode 3, with 160 bytes a row; 0x0A gives mode 4, 320 pixels at 2 bits, so 80 bytes a line.
void tVID_VGA::WriteModeControl(uint8_t value) {
    tVID_PC_STD::WritePort(0x3D8, value);
    tVideoGeometry& g = geometry_;
    g.Graphics = (value >> 1) & 1;
    g.Rows = 25;
    g.CellWidth = g.CellHeight = 8;
    g.Height = 200;
    if (g.Graphics == 0) {
        const bool wide = value & 1;
        g.Columns = wide ? 80 : 40;
        g.ModeNumber = static_cast<uint8_t>((wide ? 2 : 0) + ((value & 4) ? 0 : 1));
        g.Width = static_cast<uint16_t>(8 * g.Columns);
        g.CellBytes = 2;
        g.RowBytes = 2u * g.Columns;
        g.PixelDepth = 4;
        g.LineOffset = 0;
        g.TextMode = 1;
        g.CursorBlinks = 1;
    } else {
        const bool high = value & 0x10;
        g.Columns = high ? 80 : 40;
        g.ModeNumber = high ? 6 : ((value & 4) ? 5 : 4);
        g.PixelDepth = high ? 1 : 2;
        g.Width = static_cast<uint16_t>(8 * g.Columns);
        g.CellBytes = g.PixelDepth;
        g.RowBytes = static_cast<uint32_t>(g.Columns) * g.PixelDepth;
        g.LineOffset = static_cast<uint32_t>(g.Width) * g.PixelDepth / 8;
        g.TextMode = 0;
        g.CursorBlinks = 0;
    }
    // Comes after the geometry, since the cursor test reads the columns, rows and cell sizes set
    // above.
    g.CursorVisible = CursorVisible();
    DetectWriteMemory();
    ApplyAttributePalette(true);
}

// Register 1 holds the character count less one. A value of 79 gives 80 columns, or 40 at 8 bits a
// pixel, which is 320 pixels with 8-pixel cells.
void tVID_VGA::RecomputeColumns() {
    tVideoGeometry& g = geometry_;
    g.Columns = static_cast<uint16_t>(crtcRegs_[1] + 1);
    if (g.PixelDepth == 8) g.Columns /= 2;
    g.Width = static_cast<uint16_t>(g.CellWidth * g.Columns);
    g.RowBytes = static_cast<uint32_t>(g.Columns) * g.CellBytes;
}

void tVID_VGA::WriteCRTC(uint8_t value) {
    // Bit 7 of register 17 protects registers 0-7, bar the line compare's
    // bit 8 in register 7.
    if (crtcIndex_ < 8 && (crtcRegs_[17] & 0x80)) {
        // Only bit 4 passes: stored 0x1F and written 0x00 leave 0x0F. The decoding below still
        // runs, so the line compare picks up the change.
        if (crtcIndex_ == 7) crtcRegs_[7] = static_cast<uint8_t>((crtcRegs_[7] & 0xEF) | (value & 0x10));
        changed_ = true;
    } else {
        StoreCRTC(value);
    }
    tVideoGeometry& g = geometry_;
    switch (crtcIndex_) {
    case 1:
        // Width and columns must be current before DetectMode, which chooses the mode by them.
        RecomputeColumns();
        DetectMode();
        break;
    case 7:
    case 9:
    case 18:
    case 24: {
        const uint8_t r7 = crtcRegs_[7];
        const uint8_t r9 = crtcRegs_[9];
        // Ten bits, less one: register 18 holds the low eight, register 7 bits 1 and 6 hold bits 8
        // and 9. With 0x8F and bit 1 set, 143 + 256 + 1 gives 400 lines, halved to 200 when double
        // scanned.
        const uint32_t lines = (crtcRegs_[18] | ((r7 >> 1) & 1) << 8 | ((r7 >> 6) & 1) << 9) + 1;
        doubleScan_ = (r9 & 0x80) != 0 || (flavour_.DoubleScanFromBit0 && (r9 & 1) != 0);
        g.Height = static_cast<uint16_t>(doubleScan_ ? lines / 2 : lines);
        // A cell height of zero gives no rows instead of a division by zero; a partial last row is
        // dropped.
        g.Rows = g.CellHeight != 0 ? static_cast<uint16_t>(g.Height / g.CellHeight) : 0;
        UpdateLineCompare();
        DetectMode();
        break;
    }
    case 12:
    // Each half takes effect at once, so between the two writes the address mixes a new byte with
    // an old one.
    case 13: startAddress_ = static_cast<uint16_t>(crtcRegs_[12] << 8 | crtcRegs_[13]); break;
    case 19:
    case 20:
    case 23:
        if (crtcIndex_ != 19) {
            if (crtcRegs_[20] & 0x20)
                offsetShift_ = 2;
            else
                offsetShift_ = (crtcRegs_[23] & 0x40) ? 0 : 1;
        }
        // One unit of register 19 is 2, 4 or 8 bytes for shifts 0, 1 and 2. A value of 40
        // therefore gives 80, 160 or 320 bytes a line.
        g.LineOffset = static_cast<uint32_t>(crtcRegs_[19]) * (2u << offsetShift_);
        if (crtcIndex_ == 23) DetectMode();
        break;
    default: break;
    }
    // Register 17 feeds nothing that CursorVisible reads, so it alone is left out.
    if (crtcIndex_ != 17) g.CursorVisible = CursorVisible();
}

void tVID_VGA::UpdateLineCompare() {
    const uint8_t r7 = crtcRegs_[7];
    const uint8_t r9 = crtcRegs_[9];
    // Bit 8 comes from register 7 bit 4 and bit 9 from register 9 bit 6. For example 0x90 with
    // only bit 8 set gives 144 + 256 = 400.
    lineCompare_ = static_cast<uint16_t>(crtcRegs_[24] | ((r7 >> 4) & 1) << 8 | ((r9 >> 6) & 1) << 9);
}

void tVID_VGA::WriteSequencer(uint8_t value) {
    // Mode detection sees the memory mode register's previous value.
    if (sequencerIndex_ == 1 || sequencerIndex_ == 4) DetectMode();
    StoreSequencer(value);
    if (sequencerIndex_ == 2) SetMapMask(value);
}

void tVID_VGA::WriteAttributeData(uint8_t value) {
    StoreAttribute(value);
    const uint8_t index = attributeIndex_ & 0x1F;
    if (index < 16) {
        // No reload here: in a CGA graphics mode it would overwrite the attribute register the
        // guest has just written.
        ApplyAttributePalette(false);
    } else if (index == 0x13) {
        pelPanning_ = value & 7;
        changed_ = true;
    }
}

// Works from the geometry, the window base and sequencer register 4. The mode stays 0x7F when
// nothing matches, for instance text with neither 40 nor 80 columns.
void tVID_VGA::DetectMode() {
    tVideoGeometry& g = geometry_;
    const uint8_t old = g.ModeNumber;
    g.ModeNumber = 0x7F;
    startMultiplier_ = 1;
    if (g.PixelDepth == 8) {
        windowBase_ = 0xA0000;
        windowSize_ = 0x10000;
        startMultiplier_ = 4;
    }
    if (g.Graphics != 0 && windowBase_ == 0xA0000) {
        if (g.PixelDepth == 8) {
            // The order of these tests matters, as the first match wins: 640 x 350 at 4 bits
            // becomes 0x10 and 640 x 200 becomes 0x0E before the 0x12 test can claim them.
            g.ModeNumber = (sequencerRegs_[4] & 6) == 6 ? 0x93 : 0x13;
        } else if (g.Width == 320) {
            g.ModeNumber = 0x0D;
        } else if (g.Height == 350) {
            g.ModeNumber = 0x10;
        } else if (g.Width == 640 && g.Height == 200) {
            g.ModeNumber = 0x0E;
        } else if (g.Width == 640 && g.PixelDepth == 4) {
            g.ModeNumber = 0x12;
        } else if (g.Width == 640 && g.PixelDepth == 2) {
            g.ModeNumber = 0x11;
            startMultiplier_ = 2;
        } else if (g.PixelDepth == 4) {
            g.ModeNumber = 0x0D;
        }
        if (g.ModeNumber == 0x0D || g.ModeNumber == 0x0E || g.ModeNumber == 0x10 || g.ModeNumber == 0x12)
            startMultiplier_ = 4;
    } else if (g.Graphics != 0) {
        // Detection does not tell 4 from 5; ApplyAttributePalette treats both alike and looks at
        // modeControl_ for the difference.
        if (g.Columns == 40) g.ModeNumber = 4;
        if (g.Columns == 80) g.ModeNumber = 6;
    } else {
        if (g.Columns == 40) g.ModeNumber = 1;
        if (g.Columns == 80) g.ModeNumber = 3;
    }
    // Bit 7 is masked out, so moving between 0x13 and 0x93 keeps the guest's colours. On other
    // mode changes the map is rebuilt first, because ResetPalette passes its entries on.
    if ((old ^ g.ModeNumber) & 0x7F) {
        ApplyAttributePalette(false);
        ResetPalette();
    }
    paletteChanged_ = true;
    DetectWriteMemory();
}

void tVID_VGA::ResetPalette() {
    const uint8_t mode = geometry_.ModeNumber;
    for (uint32_t i = 0; i < kPaletteSize; ++i) {
        uint32_t colour = CGAEGAColor(i);
        if (mode == 0x10) colour = EGA64Color(i);
        // Both 256-colour modes show the default DAC.
        if (mode == 0x13 || mode == 0x93) colour = VGADefaultColor(i);
        const auto index = static_cast<uint8_t>(i);
        SetPaletteEntry(index, paletteMap_[i], colour);
        // The DAC keeps six bits a component, the colour's low byte first: 0xFF becomes 63 and
        // 0xAA becomes 42.
        dac_[i] = {static_cast<uint8_t>((colour & 0xFF) >> 2),
                   static_cast<uint8_t>((colour >> 8 & 0xFF) >> 2),
                   static_cast<uint8_t>((colour >> 16 & 0xFF) >> 2)};
    }
}

void tVID_VGA::ApplyAttributePalette(bool reload) {
    const uint8_t mode = geometry_.ModeNumber;
    if (reload && (mode == 4 || mode == 5)) {
        attributeRegs_[0] = CGAColour(colorSelect_ & 0x0F);
        const bool alternate = colorSelect_ & 0x20;
        // Mode control bit 2 wins over colour select bit 5. After CGAColour the three sets are 19,
        // 20, 23, then 19, 21, 23, then 18, 20, 22.
        const std::array<uint8_t, 3> colours = (modeControl_ & 4) ? std::array<uint8_t, 3>{11, 12, 15}
                                               : alternate        ? std::array<uint8_t, 3>{11, 13, 15}
                                                                  : std::array<uint8_t, 3>{10, 12, 14};
        for (size_t i = 0; i < colours.size(); ++i) attributeRegs_[i + 1] = CGAColour(colours[i]);
    } else if (reload && mode == 6) {
        attributeRegs_[0] = 0;
        attributeRegs_[1] = CGAColour(15);
    }
    paletteChanged_ = true;
    // The 256-colour modes bypass the attribute registers: each pixel value maps to itself.
    if (mode == 0x13 || mode == 0x93) {
        for (uint32_t i = 0; i < kPaletteSize; ++i) {
            paletteMap_[i] = static_cast<uint8_t>(i);
            changed_ = true;
        }
        return;
    }
    // Only the first 16 entries are rewritten, each limited to 0 to 63; higher ones keep what they
    // held.
    for (uint32_t i = 0; i < 16; ++i) {
        paletteMap_[i] = attributeRegs_[i] & 0x3F;
        changed_ = true;
    }
}

bool tVID_VGA::CursorVisible() const {
    const tVideoGeometry& g = geometry_;
    // The zero-column test also guards the divisions below.
    if (g.Graphics != 0 || g.Columns == 0 || crtcRegs_[11] == 0) return false;
    const uint32_t start = crtcRegs_[10] & 0x1F;
    const uint32_t end = crtcRegs_[11] & 0x1F;
    const uint32_t limit = 2u * g.CellHeight;
    if (start >= limit || end < start || end >= limit) return false;
    const uint32_t location = crtcRegs_[14] * 256u + crtcRegs_[15];
    // The location counts characters, the page bytes. At 80 columns, location 170 is row 2, column
    // 10, so 2 * 160 + 10 * 2 = 340. With start address 0 and 25 rows the page ends at 4000, so
    // location 2000 is already off it.
    const uint32_t address = location / g.Columns * g.RowBytes + location % g.Columns * g.CellBytes;
    const uint32_t page = 2u * startAddress_;
    return page <= address && address < page + g.Rows * g.RowBytes;
}

void tVID_VGA::set_CursorFlag(bool on) {
    uint8_t phase = 0;
    // A hidden cursor has phase 0 and a steady one phase 1, whatever the script asks. A redraw is
    // requested only if the phase differs.
    if (geometry_.TextMode == 1 && CursorVisible()) phase = geometry_.CursorBlinks == 0 ? 1 : on;
    if (phase != cursorFlag_) changed_ = true;
    cursorFlag_ = phase;
}

uint8_t tVID_VGA::ReadStatus() {
    uint8_t status = tVID_PC_STD::ReadInputStatus1() & ~0x09;
    // Length of a fiftieth of a second in clock ticks; zero when the frequency is below 50.
    const int64_t frame = Clock().GetNominalFrequency() / 50;
    // A run of 100 reads: 51 with the display enabled, then 49 without.
    const auto fromCounter = [](uint8_t& counter) {
        if (counter == 0) counter = 100;
        const uint8_t current = counter--;
        return current;
    };
    if (frame <= 0) {
        // No frame length to measure time against: both bits follow the
        // counter, so that a guest polling either moves on.
        const uint8_t counter = fromCounter(statusCounter_);
        if (counter < 50) status |= 0x01;
        if (counter >= 50) status |= 0x08;
    } else {
        int64_t t = Clock().GetEmuTicks() % frame;
        // The remainder of a negative tick count is negative; this brings it into 0 to frame - 1.
        if (t < 0) t += frame;
        // With a frame of 160000 ticks, bit 3 is set below 80000. Bit 0 is set up to 10000, clear
        // until 40000, then follows the counter, which advances only on reads in that last
        // stretch.
        if (t < frame / 2) status |= 0x08;
        if (t < frame / 4) {
            if (t <= frame / 16) status |= 0x01;
        } else if (fromCounter(statusCounter_) < 50) {
            status |= 0x01;
        }
    }
    // Kept for port 0x3CA, which returns it unchanged.
    status_ = status;
    return status;
}

} // namespace velmoran
