// A 16-bit value in octal, as the debug console and the PDP-11 tracer show
// PDP-11 words.
#pragma once

#include <cstdint>
#include <string>

namespace velmoran {

enum class tOctalDigits : uint8_t { Fixed, Fewest };

// Six digits (bit 15, then the five 3-bit groups) when Fixed or when bit 15
// is set; otherwise the fewest digits that hold the value, at least one.
std::string FormatOctal(uint16_t value, tOctalDigits digits);

} // namespace velmoran
