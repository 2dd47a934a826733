// How the CPU reads and writes the VGA's video memory through its window:
// the latches, read modes 0 and 1, write modes 0-3 with rotation,
// set/reset, the logical operation, bit mask and map mask.
#include "chips/video/VID_VGA.h"

#include <array>
#include <cstring>

namespace velmoran {

namespace {

// The byte in all four planes.
constexpr std::array<uint32_t, 256> kReplicate = [] {
    std::array<uint32_t, 256> table{};
    // The product never carries between bytes: 0x5A gives 0x5A5A5A5A and 0xFF gives 0xFFFFFFFF.
    for (uint32_t v = 0; v < table.size(); ++v) table[v] = v * 0x01010101u;
    return table;
}();

// 0xFF in byte p for each bit p of the index.
constexpr std::array<uint32_t, 16> kPlaneMask = [] {
    std::array<uint32_t, 16> table{};
    // Plane p owns byte p, so index 5 (planes 0 and 2) gives 0x00FF00FF.
    for (uint32_t m = 0; m < table.size(); ++m)
        for (uint32_t p = 0; p < 4; ++p)
            if (m & (1u << p)) table[m] |= 0xFFu << (8 * p);
    return table;
}();

// The logical operation of data D under bit mask M with the latches.
template <int LogicalOp>
uint32_t Combine(uint32_t d, uint32_t m, uint32_t latches) {
    // Every form leaves the latch bits standing where M is 0, which is why the AND fills those
    // bits of D with ones and the OR and XOR clear them. With D 0x0F, M 0x3C and a latch byte
    // 0xAA, replacing gives 0x8E and XOR gives 0xA6.
    if constexpr (LogicalOp == 0) return (d & m) | (latches & ~m);
    if constexpr (LogicalOp == 1) return (d | ~m) & latches;
    if constexpr (LogicalOp == 2) return (d & m) | latches;
    return (d & m) ^ latches;
}

} // namespace

// The four planes are interleaved, one byte each per plane address, so a single 32-bit copy moves
// all four. The mask wraps the address at 64 K groups: 0x10000 reads group 0.
uint32_t tVID_VGA::PlaneGroup(uint32_t planeAddress) const {
    uint32_t group;
    std::memcpy(&group, &videoMemory_[(planeAddress & 0xFFFF) * 4], sizeof group);
    return group;
}

void tVID_VGA::StorePlaneGroup(uint32_t planeAddress, uint32_t group) {
    std::memcpy(&videoMemory_[(planeAddress & 0xFFFF) * 4], &group, sizeof group);
}

void tVID_VGA::SetMapMask(uint8_t planes) {
    mapMask_ = kPlaneMask[planes & 0x0F];
    UpdateCombinations();
}

// Must run after a change to any of the four registers it reads, since WritePlanar relies on these
// results. bitsWritten_, latchesKept_ and untouched_ split the 32 bits without overlap: with bit
// mask 0x0F and planes 0 and 1 mapped they are 0x00000F0F, 0x0000F0F0 and 0xFFFF0000.
void tVID_VGA::UpdateCombinations() {
    setResetEnabled_ = setReset_ & enableSetReset_;
    bitsWritten_ = bitMask_ & mapMask_;
    setResetWritten_ = setResetEnabled_ & bitsWritten_;
    dataWritten_ = ~enableSetReset_ & bitsWritten_;
    latchesKept_ = ~bitMask_ & mapMask_;
    untouched_ = ~mapMask_;
}

bool tVID_VGA::ReadMemory(uint32_t address, uint8_t& value) {
    uint32_t offset = 0;
    if (!WindowOffset(address, offset)) return false;
    if (!IsPlanar(geometry_.ModeNumber)) {
        value = videoMemory_[offset];
        return true;
    }
    // The latches are loaded in both read modes: later writes take their kept bits from them, so a
    // planar read has this effect even when the CPU ignores the value.
    latches_ = PlaneGroup(offset);
    if (readMode_ == 0) {
        value = static_cast<uint8_t>(latches_ >> readMapShift_);
    } else {
        // Mode 1 answers a 1 for each pixel whose colour matches. A set bit in colorDontCare_
        // makes its plane take part; x marks the mismatches per plane and the shifts fold them
        // into the low byte. With no plane taking part x is 0 and the answer is 0xFF.
        const uint32_t compare = kPlaneMask[colorCompare_ & colorDontCare_];
        const uint32_t considered = kPlaneMask[colorDontCare_] & latches_;
        const uint32_t x = compare ^ considered;
        value = static_cast<uint8_t>(~(x | x >> 8 | x >> 16 | x >> 24));
    }
    return true;
}

// The general route, which decides everything at each write. The map mask is applied last, so the
// operations may fill all four planes freely.
bool tVID_VGA::WriteMemoryAll(uint32_t address, uint8_t value) {
    uint32_t offset = 0;
    if (!WindowOffset(address, offset)) return false;
    changed_ = true;
    if (!IsPlanar(geometry_.ModeNumber)) {
        videoMemory_[offset] = value;
        return true;
    }
    const auto op = [this](uint32_t d, uint32_t m) {
        switch (logicalOp_) {
        case 0: return Combine<0>(d, m, latches_);
        case 1: return Combine<1>(d, m, latches_);
        case 2: return Combine<2>(d, m, latches_);
        default: return Combine<3>(d, m, latches_);
        }
    };
    uint32_t written = 0;
    switch (writeMode_) {
    case 0: written = op((kReplicate[Rotated(value)] & ~enableSetReset_) | setResetEnabled_, bitMask_); break;
    case 1: written = latches_; break;
    case 2: written = op(kPlaneMask[value & 0x0F], bitMask_); break;
    // Mode 3 turns the roles round: the rotated CPU byte narrows the bit mask and the colour comes
    // from setReset_ alone, whatever enableSetReset_ holds.
    default: written = op(setReset_, kReplicate[Rotated(value)] & bitMask_); break;
    }
    StorePlaneGroup(offset, (PlaneGroup(offset) & ~mapMask_) | (written & mapMask_));
    return true;
}

bool tVID_VGA::WriteMemoryDirect(uint32_t address, uint8_t value) {
    uint32_t offset = 0;
    if (!WindowOffset(address, offset)) return false;
    videoMemory_[offset] = value;
    changed_ = true;
    return true;
}

// The specialised routines: the same results as WriteMemoryAll, from the
// combinations kept up to date at register-write time.
template <int WriteMode, int LogicalOp>
bool tVID_VGA::WritePlanar(uint32_t address, uint8_t value) {
    uint32_t offset = 0;
    if (!WindowOffset(address, offset)) return false;
    changed_ = true;
    const uint32_t old = PlaneGroup(offset);
    const uint32_t latchesInMap = latches_ & mapMask_;
    uint32_t written = 0; // the new bits of the planes in the map mask
    if constexpr (WriteMode == 1) {
        written = latchesInMap;
    } else {
        uint32_t data = 0;   // the data under the bit mask, in the map mask
        uint32_t masked = 0; // bits of the map mask outside the bit mask
        if constexpr (WriteMode == 0) {
            data = (kReplicate[Rotated(value)] & dataWritten_) | setResetWritten_;
            masked = latchesKept_;
        } else if constexpr (WriteMode == 2) {
            data = kPlaneMask[value & 0x0F] & bitsWritten_;
            masked = latchesKept_;
        } else {
            const uint32_t m = kReplicate[Rotated(value)] & bitsWritten_;
            data = setReset_ & m;
            masked = mapMask_ & ~m;
        }
        if constexpr (LogicalOp == 0) written = data | (latches_ & masked);
        if constexpr (LogicalOp == 1) written = (data | masked) & latches_;
        if constexpr (LogicalOp == 2) written = data | latchesInMap;
        if constexpr (LogicalOp == 3) written = data ^ latchesInMap;
    }
    // This OR needs written to be zero outside the map mask; data, masked and latchesInMap are all
    // cut to it beforehand.
    StorePlaneGroup(offset, (old & untouched_) | written);
    return true;
}

// Indexed by write mode, then logical operation. Mode 1 copies the latches with no operation, so
// its row repeats one routine.
const tVID_VGA::tWriteRoutine tVID_VGA::kPlanarRoutines[4][4] = {
    {&tVID_VGA::WritePlanar<0, 0>, &tVID_VGA::WritePlanar<0, 1>, &tVID_VGA::WritePlanar<0, 2>,
     &tVID_VGA::WritePlanar<0, 3>},
    {&tVID_VGA::WritePlanar<1, 0>, &tVID_VGA::WritePlanar<1, 0>, &tVID_VGA::WritePlanar<1, 0>,
     &tVID_VGA::WritePlanar<1, 0>},
    {&tVID_VGA::WritePlanar<2, 0>, &tVID_VGA::WritePlanar<2, 1>, &tVID_VGA::WritePlanar<2, 2>,
     &tVID_VGA::WritePlanar<2, 3>},
    {&tVID_VGA::WritePlanar<3, 0>, &tVID_VGA::WritePlanar<3, 1>, &tVID_VGA::WritePlanar<3, 2>,
     &tVID_VGA::WritePlanar<3, 3>},
};

// Has to run again when the mode number, writeMode_ or logicalOp_ changes, or writeRoutine_ stays
// on the old choice.
void tVID_VGA::DetectWriteMemory() {
    if (!IsPlanar(geometry_.ModeNumber))
        writeRoutine_ = &tVID_VGA::WriteMemoryDirect;
    else if (writeMode_ < 4 && logicalOp_ < 4)
        writeRoutine_ = kPlanarRoutines[writeMode_][logicalOp_];
    else
        writeRoutine_ = &tVID_VGA::WriteMemoryAll;
}

void tVID_VGA::SetWindow(uint8_t select) {
    if (select >= 2) {
        // Moving to the text window clears an 80 x 25 page.
        if (windowBase_ == 0xA0000)
            for (uint32_t i = 0; i < 4000; ++i) {
                // Each cell becomes character 0 with attribute 7; going from one text selection to
                // another clears nothing.
                videoMemory_[2 * i] = 0;
                videoMemory_[2 * i + 1] = 7;
            }
        windowBase_ = 0xB8000;
        windowSize_ = 0x8000;
    } else {
        windowBase_ = 0xA0000;
        windowSize_ = select == 0 ? 0x20000 : 0x10000;
    }
}

void tVID_VGA::WriteGraphics(uint8_t value) {
    StoreGraphics(value);
    switch (graphicsIndex_) {
    case 0:
        setReset_ = kPlaneMask[value & 0x0F];
        UpdateCombinations();
        break;
    case 1:
        enableSetReset_ = kPlaneMask[value & 0x0F];
        UpdateCombinations();
        break;
    case 2: colorCompare_ = value & 0x0F; break;
    case 3:
        rotateCount_ = value & 7;
        // Value 0x0A gives a rotation of 2 and operation 1.
        logicalOp_ = (value >> 3) & 3;
        DetectWriteMemory();
        break;
    // Kept as a bit count, so plane 2 is stored as 16 and ReadMemory can shift the latches by it
    // directly.
    case 4: readMapShift_ = static_cast<uint8_t>((value & 3) * 8); break;
    case 5: {
        writeMode_ = value & 3;
        readMode_ = (value >> 3) & 1;
        const uint8_t depth = (value & 0x40) ? 8 : 4;
        if (depth == geometry_.PixelDepth) {
            DetectWriteMemory();
        } else {
            geometry_.PixelDepth = depth;
            RecomputeColumns();
            DetectMode();
        }
        break;
    }
    case 6:
        geometry_.Graphics = value & 1;
        SetWindow((value >> 2) & 3);
        DetectMode();
        break;
    case 7: colorDontCare_ = value & 0x0F; break;
    case 8:
        bitMask_ = kReplicate[value];
        UpdateCombinations();
        break;
    default: break;
    }
}

} // namespace velmoran
