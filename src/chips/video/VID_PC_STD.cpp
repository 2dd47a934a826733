/*
 * Keeps the bytes written to a PC display adapter's ports and gives them back, without working out
 * what they mean for the picture. The CRTC, sequencer and graphics registers take two steps: one
 * port sets an index, a data port then reaches the register it names, and the index is checked
 * only there. The attribute registers can take index and data through one port with a flip-flop,
 * and the DAC steps through colour components by itself, passing each write on to the base class's
 * colours. The snapshot methods put this state in a layer after the base's.
 */
#include "chips/video/VID_PC_STD.h"

#include "chips/video/VideoSnapshot.h"
#include "gfx/NoxCommon.h"

namespace velmoran {

namespace {

constexpr tSnapshotSignature kRegisterSignature = {0xA7, 0x8B, 0xE8, 0x45, 0x8F, 0x2F, 0x4A, 0x70,
                                                   0x83, 0x2E, 0x2A, 0x6E, 0x0A, 0xB1, 0xDD, 0xA8};

// A 16 x 16 arrow, then one text-pointer word.
constexpr std::array<uint16_t, tVID_PC_STD::kPointerWords> kArrowAnd = {
    0x3FFF, 0x1FFF, 0x0FFF, 0x07FF, 0x03FF, 0x01FF, 0x00FF, 0x007F, 0x003F,
    0x001F, 0x01FF, 0x00FF, 0x30FF, 0xF87F, 0xF87F, 0xFCFF, 0xFFFF};
constexpr std::array<uint16_t, tVID_PC_STD::kPointerWords> kArrowXor = {
    0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00, 0x7F80,
    0x7C00, 0x6C00, 0x4600, 0x0600, 0x0300, 0x0300, 0x0000, 0x7700};

// The DAC keeps blue, green, red; a component's phase counts 2 (red) to 0.
constexpr int DACSlot(uint8_t phase) { return phase; }

} // namespace

void tVID_PC_STD::Reset() {
    tVID::Reset();
    modeControl_ = colorSelect_ = port3DB_ = port3DC_ = miscOutput_ = port3CC_ = port3C3_ = status_ = 0;
    crtcIndex_ = sequencerIndex_ = attributeIndex_ = attributeFlipFlop_ = graphicsIndex_ = 0;
    featureControl_ = 0;
    crtcRegs_.fill(0);
    sequencerRegs_.fill(0);
    attributeRegs_.fill(0);
    graphicsRegs_.fill(0);
    dacReadIndex_ = dacWriteIndex_ = 0;
    // Phase 2 means that red comes next, the first component of an entry.
    dacReadPhase_ = dacWritePhase_ = 2;
    for (auto& entry : dac_) entry.fill(0);
    pointer_ = {};
    pointer_.AndMask = kArrowAnd;
    pointer_.XorMask = kArrowXor;
}

// Sets only the resolved colour. The DAC components stay as they were, so port 3C9 does not read
// this colour back, and changed_ is left to the caller, as WriteDACData does.
bool tVID_PC_STD::SetPaletteRGB(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    colors_[index] = MakeColor24(red, green, blue);
    paletteChanged_ = true;
    return true;
}

void tVID_PC_STD::StoreCRTC(uint8_t value) {
    if (crtcIndex_ < kCRTCRegisters) crtcRegs_[crtcIndex_] = value;
    changed_ = true;
}

void tVID_PC_STD::StoreSequencer(uint8_t value) {
    if (sequencerIndex_ < kSequencerRegisters) sequencerRegs_[sequencerIndex_] = value;
    changed_ = true;
}

// Indexes 0 to 20 are stored. The index is kept unchecked when it is set, so this test is what
// keeps the write inside the array.
void tVID_PC_STD::StoreAttribute(uint8_t value) {
    if (attributeIndex_ < kAttributeRegisters) attributeRegs_[attributeIndex_] = value;
    changed_ = true;
}

void tVID_PC_STD::StoreGraphics(uint8_t value) {
    if (graphicsIndex_ < kGraphicsRegisters) graphicsRegs_[graphicsIndex_] = value;
    changed_ = true;
}

void tVID_PC_STD::WriteAttribute(uint8_t value) {
    if (attributeFlipFlop_ != 0) {
        // Going through the virtual WritePort lets a derived class that overrides it see attribute
        // data from either port. The index must advance afterwards, since the store uses it: 0x10
        // then 0x41 puts 0x41 in register 16 and leaves the index at 17.
        WritePort(0x3C1, value);
        ++attributeIndex_;
        attributeFlipFlop_ = 0;
    } else {
        attributeIndex_ = value;
        attributeFlipFlop_ = 1;
    }
}

uint8_t tVID_PC_STD::ReadDACData() {
    const uint8_t value = dac_[dacReadIndex_][DACSlot(dacReadPhase_)];
    // The test sees the phase before the decrement, which takes 0 to 255, so the phase must be set
    // back to 2 at once. From index 5, three reads give red, green and blue of entry 5 and move on
    // to 6; after 255 the index wraps to 0.
    if (dacReadPhase_-- == 0) {
        dacReadPhase_ = 2;
        ++dacReadIndex_;
    }
    return value;
}

void tVID_PC_STD::WriteDACData(uint8_t value) {
    // Six bits, as the DAC keeps them: the colour is the same either way,
    // since the shifted component is cut to 8 bits.
    value &= 0x3F;
    auto& entry = dac_[dacWriteIndex_];
    // The colour is rebuilt from a copy after every component, so between the writes of a triple
    // it mixes new and old parts. Writing 63, 32, 0 sets red to 252, then green to 128, then blue
    // to 0.
    std::array<uint8_t, 3> components = entry;
    components[DACSlot(dacWritePhase_)] = value;
    if (SetPaletteRGB(dacWriteIndex_, static_cast<uint8_t>(components[2] << 2),
                      static_cast<uint8_t>(components[1] << 2), static_cast<uint8_t>(components[0] << 2)))
        entry[DACSlot(dacWritePhase_)] = value;
    if (dacWritePhase_-- == 0) {
        dacWritePhase_ = 2;
        ++dacWriteIndex_;
    }
    changed_ = true;
}

// The 3Bx and 3Dx forms of a CRTC or status port reach the same fields. Two reads have side
// effects: 3BA/3DA resets the attribute flip-flop, so that the next 3C0 write is an index, and 3C9
// steps the DAC position.
uint8_t tVID_PC_STD::ReadPort(uint16_t port) {
    switch (port) {
    case 0x3B4:
    case 0x3D4: return crtcIndex_;
    case 0x3B5:
    case 0x3D5: return crtcIndex_ < kCRTCRegisters ? crtcRegs_[crtcIndex_] : 0xFF;
    case 0x3BA:
    case 0x3DA: return ReadInputStatus1();
    case 0x3C0: return attributeIndex_;
    case 0x3C1: return attributeIndex_ < kAttributeRegisters ? attributeRegs_[attributeIndex_] : 0xFF;
    case 0x3C2: return miscOutput_;
    case 0x3C3: return port3C3_;
    case 0x3C4: return sequencerIndex_;
    case 0x3C5: return sequencerIndex_ < kSequencerRegisters ? sequencerRegs_[sequencerIndex_] : 0xFF;
    case 0x3C7: return dacReadIndex_;
    case 0x3C8: return dacWriteIndex_;
    case 0x3C9: return ReadDACData();
    case 0x3CA: return featureControl_;
    case 0x3CC: return port3CC_;
    case 0x3CE: return graphicsIndex_;
    case 0x3CF: return graphicsIndex_ < kGraphicsRegisters ? graphicsRegs_[graphicsIndex_] : 0xFF;
    case 0x3D8: return modeControl_;
    case 0x3D9: return colorSelect_;
    case 0x3DB: return port3DB_;
    case 0x3DC: return port3DC_;
    default: return 0xFF;
    }
}

void tVID_PC_STD::WritePort(uint16_t port, uint8_t value) {
    // Stores that mark the picture changed.
    const auto mark = [this](uint8_t& field, uint8_t v) {
        field = v;
        changed_ = true;
    };
    switch (port) {
    // Index writes leave changed_ alone, since choosing a register alters nothing in the picture;
    // the data stores set it.
    case 0x3B4:
    case 0x3D4: crtcIndex_ = value; break;
    case 0x3B5:
    case 0x3D5: StoreCRTC(value); break;
    case 0x3BA:
    case 0x3DA: mark(status_, value); break;
    case 0x3C0: WriteAttribute(value); break;
    case 0x3C1: StoreAttribute(value); break;
    case 0x3C2: mark(miscOutput_, value); break;
    case 0x3C3: mark(port3C3_, value); break;
    case 0x3C4: sequencerIndex_ = value; break;
    case 0x3C5: StoreSequencer(value); break;
    // Setting an index restarts at red, which drops a half-finished triple. Reading and writing
    // keep separate positions, so neither disturbs the other.
    case 0x3C7:
        dacReadIndex_ = value;
        dacReadPhase_ = 2;
        break;
    case 0x3C8:
        dacWriteIndex_ = value;
        dacWritePhase_ = 2;
        break;
    case 0x3C9: WriteDACData(value); break;
    case 0x3CA: mark(featureControl_, value); break;
    case 0x3CC: mark(port3CC_, value); break;
    case 0x3CE: graphicsIndex_ = value; break;
    case 0x3CF: StoreGraphics(value); break;
    case 0x3D8: mark(modeControl_, value); break;
    case 0x3D9: mark(colorSelect_, value); break;
    case 0x3DB: mark(port3DB_, value); break;
    case 0x3DC: mark(port3DC_, value); break;
    default: break;
    }
}

// The order and width of these fields are the snapshot format. LoadLayers reads them in the same
// sequence, so a field added, moved or resized here must change there too.
bool tVID_PC_STD::SaveLayers(tNoxByteSink& sink) const {
    if (!tVID::SaveLayers(sink)) return false;
    tSnapshotWriter out(sink);
    out.Layer(kRegisterSignature);
    for (uint8_t field : {modeControl_, colorSelect_, port3DB_, port3DC_, miscOutput_, port3CC_, port3C3_,
                          status_, crtcIndex_})
        out.Put(field);
    out.Bytes(crtcRegs_.data(), kCRTCRegisters);
    out.Put(sequencerIndex_);
    out.Bytes(sequencerRegs_.data(), kSequencerRegisters);
    out.Put(attributeIndex_);
    out.Put(attributeFlipFlop_);
    out.Bytes(attributeRegs_.data(), kAttributeRegisters);
    out.Put(featureControl_);
    out.Put(graphicsIndex_);
    out.Bytes(graphicsRegs_.data(), kGraphicsRegisters);
    for (uint8_t field : {dacReadIndex_, dacWriteIndex_, dacReadPhase_, dacWritePhase_}) out.Put(field);
    // Written as one block of 256 x 3 = 768 bytes, in the stored order blue, green, red.
    out.Bytes(dac_.data(), sizeof dac_);
    out.Put(pointer_.Reserved);
    out.Put(pointer_.ReservedByte);
    out.Bytes(pointer_.AndMask.data(), sizeof pointer_.AndMask);
    out.Bytes(pointer_.XorMask.data(), sizeof pointer_.XorMask);
    out.Bytes(pointer_.ReservedWords.data(), sizeof pointer_.ReservedWords);
    return out.Ok();
}

// Fields are overwritten before the final check, so after false the object holds a partial mix.
// LoadState copes with that by loading into a copy.
bool tVID_PC_STD::LoadLayers(tNoxByteSource& source) {
    if (!tVID::LoadLayers(source)) return false;
    tSnapshotReader in(source);
    in.Layer(kRegisterSignature);
    // The register indexes need no check here, because the data ports compare them with the array
    // size on each access.
    for (uint8_t* field : {&modeControl_, &colorSelect_, &port3DB_, &port3DC_, &miscOutput_, &port3CC_,
                           &port3C3_, &status_, &crtcIndex_})
        *field = in.Get<uint8_t>();
    in.Bytes(crtcRegs_.data(), kCRTCRegisters);
    sequencerIndex_ = in.Get<uint8_t>();
    in.Bytes(sequencerRegs_.data(), kSequencerRegisters);
    attributeIndex_ = in.Get<uint8_t>();
    attributeFlipFlop_ = in.Get<uint8_t>();
    in.Bytes(attributeRegs_.data(), kAttributeRegisters);
    featureControl_ = in.Get<uint8_t>();
    graphicsIndex_ = in.Get<uint8_t>();
    in.Bytes(graphicsRegs_.data(), kGraphicsRegisters);
    // The two DAC indexes may hold any byte, as the table has 256 entries; only the phases have a
    // smaller range.
    for (uint8_t* field : {&dacReadIndex_, &dacWriteIndex_, &dacReadPhase_, &dacWritePhase_})
        *field = in.Get<uint8_t>();
    // A phase beyond 2 would index past the entry.
    in.Require(dacReadPhase_ <= 2 && dacWritePhase_ <= 2);
    in.Bytes(dac_.data(), sizeof dac_);
    pointer_.Reserved = in.Get<uint32_t>();
    pointer_.ReservedByte = in.Get<uint8_t>();
    in.Bytes(pointer_.AndMask.data(), sizeof pointer_.AndMask);
    in.Bytes(pointer_.XorMask.data(), sizeof pointer_.XorMask);
    in.Bytes(pointer_.ReservedWords.data(), sizeof pointer_.ReservedWords);
    return in.Ok();
}

} // namespace velmoran
