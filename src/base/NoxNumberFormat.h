// Float-to-text formatting for the script layer: number values print through
// FormatNumberText, and NumberToStr passes its own width and decimals. The text
// always uses "." as the decimal point whatever the C locale says, and shows at
// most 18 significant digits so that extended-precision noise never appears.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmoran {

// Truncates, then adds one when the dropped fraction is 0.5 or more for
// non-negative values and subtracts one when it is below -0.5 for negative
// ones (2.5 gives 3, -2.5 gives -2). Answers false for NaN and for results
// outside the signed 64-bit range.
bool TryRoundHalfAway(long double value, int64_t& result);
// As above; a value without a 64-bit result gives -2^63, as every conversion
// of an out-of-range float to an integer does in this system.
int64_t RoundHalfAway(long double value);

std::string CommaToPoint(std::string_view text);

// Drops trailing fraction zeros, and the decimal point when only zeros follow
// it, but keeps minDecimals fraction digits; an exponent part ("E..." or
// "e...") is kept. Text without a decimal point is returned unchanged.
std::string TrimFractionZeros(std::string_view text, int minDecimals);

// Formats value in at most width characters where it can: the rounded integer
// when no decimals fit, else fixed point with decimals chosen from the size of
// the value (adaptive) or maxDecimals, else exponent form ("1E+20"). Infinities
// and NaNs print as "INF", "-INF" and "NAN". A negative value with width 1
// gives "-". Any failure gives "?".
std::string FormatNumberText(int width, int maxDecimals, int minDecimals, long double value, bool trimZeros,
                             bool adaptive, int smallMaxDecimals);

// The text a float number value prints as.
inline std::string FormatNumberValue(long double value) {
    return FormatNumberText(50, 18, 0, value, true, true, 18);
}

} // namespace velmoran
