// A Mega Drive video placeholder: machine scripts can load and wire its
// ports, which latch what is written and answer fixed values, but it draws
// nothing. Ports take a part: 0 the high byte, 1 the low byte, anything
// else the whole word.
#pragma once

#include <cstdint>

namespace velmoran {

class tVID_SMD {
public:
    // Each read advances the high byte and clears the low byte.
    uint16_t GetHVPort(uint8_t part) {
        const uint16_t value = hvCounter_;
        hvCounter_ = static_cast<uint16_t>(((hvCounter_ >> 8) + 1) << 8);
        return Select(value, part);
    }
    uint16_t GetDataPort(uint8_t /*part*/) const { return 0; }
    void SetDataPort(uint8_t part, uint16_t value) {
        if (part == 0) dataLatch_ = static_cast<uint8_t>(value);
    }
    void SetControlPort(uint8_t part, uint16_t value) {
        if (part == 0) controlLatch_ = static_cast<uint8_t>(value);
    }
    uint16_t GetStatePort(uint8_t part) const { return Select(status_, part); }

    bool get_Changed() const { return changed_; }
    void set_Changed(bool changed) { changed_ = changed; }
    bool get_VSYNC() const { return false; }
    void set_VSYNC(bool /*value*/) {}
    bool get_IRQAllowed() const { return false; }

    // For debuggers and tests.
    uint8_t DataLatch() const { return dataLatch_; }
    uint8_t ControlLatch() const { return controlLatch_; }

private:
    static uint16_t Select(uint16_t word, uint8_t part) {
        if (part == 0) return word >> 8;
        if (part == 1) return word & 0xFF;
        return word;
    }

    bool changed_ = true;
    uint16_t status_ = 0;
    uint16_t hvCounter_ = 0;
    uint8_t dataLatch_ = 0;
    uint8_t controlLatch_ = 0;
};

} // namespace velmoran
