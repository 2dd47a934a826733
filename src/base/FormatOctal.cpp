#include "base/FormatOctal.h"

namespace velmoran {

std::string FormatOctal(uint16_t value, tOctalDigits digits) {
    // The top digit holds bit 15 alone; the five below hold three bits each.
    int count = 6;
    if (digits == tOctalDigits::Fewest && (value & 0x8000) == 0) {
        count = 1;
        while (count < 5 && (value >> (3 * count)) != 0) ++count;
    }
    std::string text(static_cast<size_t>(count), '0');
    for (int i = 0; i < count; ++i)
        text[static_cast<size_t>(count - 1 - i)] = static_cast<char>('0' + ((value >> (3 * i)) & 7));
    return text;
}

} // namespace velmoran
