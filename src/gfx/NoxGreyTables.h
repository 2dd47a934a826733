// The grey weights of the grey-scale screen option: the frame presentation
// turns each pixel into red-table[R] + green-table[G] + blue-table[B],
// capped at 255.
#pragma once

#include <array>
#include <cstdint>

namespace velmoran {

using tGreyTable = std::array<uint8_t, 256>;

namespace grey_detail {

// Entry i is i x weight / 1000, rounded to the nearest integer with ties to
// even. Whole-number arithmetic keeps the ties exact (i x 0.3 at i = 15 is
// 4.5, which goes to 4) where a binary float would land either side.
constexpr tGreyTable MakeTable(uint32_t weightPerMille) {
    tGreyTable table{};
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t scaled = i * weightPerMille;
        uint32_t value = scaled / 1000;
        const uint32_t rest = scaled % 1000;
        if (rest > 500 || (rest == 500 && value % 2 == 1)) ++value;
        table[i] = static_cast<uint8_t>(value);
    }
    return table;
}

} // namespace grey_detail

inline constexpr tGreyTable GreyTableRed = grey_detail::MakeTable(300);
inline constexpr tGreyTable GreyTableGreen = grey_detail::MakeTable(591);
inline constexpr tGreyTable GreyTableBlue = grey_detail::MakeTable(110);

// The grey level of a $00RRGGBB pixel.
constexpr uint8_t GreyValue(uint32_t color) {
    const uint32_t sum =
        GreyTableRed[color >> 16 & 0xFF] + GreyTableGreen[color >> 8 & 0xFF] + GreyTableBlue[color & 0xFF];
    return static_cast<uint8_t>(sum > 255 ? 255 : sum);
}

} // namespace velmoran
