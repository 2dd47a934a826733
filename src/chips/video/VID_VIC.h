// A VIC-II placeholder: machine scripts can load and wire it, but it draws
// nothing and its register window serves no address.
#pragma once

#include <cstdint>

namespace velmoran {

class tVID_VIC_II {
public:
    bool get_Changed() const { return changed_; }
    void set_Changed(bool changed) { changed_ = changed; }

    // The page reader and writer shapes; they decline every address, so the
    // access falls to whatever else serves it.
    bool ReadMemory(uint32_t /*address*/, uint8_t& /*value*/) const { return false; }
    bool WriteMemory(uint32_t /*address*/, uint8_t /*value*/) const { return false; }

private:
    bool changed_ = true;
};

} // namespace velmoran
