#include "base/NoxNumberFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace velmoran {

namespace {

// An 80-bit extended float carries a little over 19 decimal digits; the 19th
// is already unreliable after any arithmetic, so no text shows more than 18.
constexpr int kMaxSignificantDigits = 18;

std::string printed(const char* format, int precision, long double value) {
    char buffer[128];
    const int length = std::snprintf(buffer, sizeof buffer, format, precision, value);
    if (length < 0 || length >= static_cast<int>(sizeof buffer))
        throw std::runtime_error("number text overflow");
    return std::string(buffer, static_cast<size_t>(length));
}

// Exponent form with the given number of significant digits, written "1E+20"
// or "1.5E-7": upper-case E, a sign, and the exponent without leading zeros.
std::string exponentForm(long double value, int digits) {
    std::string text = printed("%.*LE", digits - 1, value);
    const size_t e = text.find('E');
    if (e == std::string::npos || e + 2 >= text.size()) return text;
    const size_t firstDigit = e + 2;
    size_t significant = text.find_first_not_of('0', firstDigit);
    if (significant == std::string::npos) significant = text.size() - 1;
    text.erase(firstDigit, significant - firstDigit);
    return text;
}

// The power of ten of the leading digit once the value is rounded to the
// digits a text may show (9.99...9 counts as 10).
int decimalExponent(long double value) {
    const std::string text = printed("%.*Le", kMaxSignificantDigits - 1, value);
    const size_t e = text.find('e');
    return e == std::string::npos ? 0 : static_cast<int>(std::strtol(text.c_str() + e + 1, nullptr, 10));
}

// A value past the 64-bit range: the most significant digits that fit.
std::string exponentFormWithin(long double value, int width) {
    for (int digits = kMaxSignificantDigits; digits > 1; --digits) {
        std::string text = exponentForm(value, digits);
        if (static_cast<int>(text.size()) <= width) return text;
    }
    return exponentForm(value, 1);
}

// An integer text too wide for the field: the longest exponent form that
// fits, else the one that overshoots least, provided it beats the integer.
std::string shortenInteger(const std::string& integerText, int64_t rounded, int width) {
    const int length = static_cast<int>(integerText.size());
    std::string kept;
    int keptOvershoot = length - width;
    for (int digits = length - width; digits >= 1; --digits) {
        std::string text = exponentForm(static_cast<long double>(rounded), digits);
        const int overshoot = static_cast<int>(text.size()) - width;
        if (overshoot <= 0) return text;
        if (overshoot < keptOvershoot) {
            kept = std::move(text);
            keptOvershoot = overshoot;
        }
    }
    return kept.empty() ? integerText : kept;
}

// Zeros right after the decimal point of a value below 0.1, counted down to
// 1e-18; smaller values show no digits at all (-1).
int leadingFractionZeros(long double value) {
    static constexpr long double kBounds[] = {1e-2L,  1e-3L,  1e-4L,  1e-5L,  1e-6L,  1e-7L,
                                              1e-8L,  1e-9L,  1e-10L, 1e-11L, 1e-12L, 1e-13L,
                                              1e-14L, 1e-15L, 1e-16L, 1e-17L, 1e-18L};
    int zeros = 1;
    for (long double bound : kBounds) {
        if (value >= bound) return zeros;
        ++zeros;
    }
    return -1;
}

int adaptiveDecimals(long double value) {
    static constexpr long double kBounds[] = {1e8L, 1e7L, 1e6L, 1e5L, 1e4L, 1e3L, 1e2L, 1e1L};
    int decimals = 0;
    for (long double bound : kBounds) {
        if (value >= bound) return decimals;
        ++decimals;
    }
    return decimals;
}

std::string trimmedBlanks(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace

bool TryRoundHalfAway(long double value, int64_t& result) {
    // 2^63 and -2^63 are exact in the 64-bit mantissa, and every value inside
    // the range truncates to a representable integer.
    if (!(value >= -0x1p63L && value < 0x1p63L)) return false;
    int64_t truncated = static_cast<int64_t>(value);
    const long double fraction = value - static_cast<long double>(truncated);
    if (value >= 0 && fraction >= 0.5L) {
        if (truncated == std::numeric_limits<int64_t>::max()) return false;
        ++truncated;
    } else if (value < 0 && fraction < -0.5L) {
        if (truncated == std::numeric_limits<int64_t>::min()) return false;
        --truncated;
    }
    result = truncated;
    return true;
}

int64_t RoundHalfAway(long double value) {
    int64_t result;
    return TryRoundHalfAway(value, result) ? result : std::numeric_limits<int64_t>::min();
}

std::string CommaToPoint(std::string_view text) {
    std::string result(text);
    std::replace(result.begin(), result.end(), ',', '.');
    return result;
}

std::string TrimFractionZeros(std::string_view text, int minDecimals) {
    if (text.empty()) return {};
    size_t exponentStart = text.find('E');
    if (exponentStart == std::string_view::npos) exponentStart = text.find('e');
    std::string_view mantissa = text.substr(0, exponentStart);
    std::string_view exponent;
    if (exponentStart != std::string_view::npos) {
        exponent = text.substr(exponentStart);
        while (!mantissa.empty() && mantissa.back() == ' ') mantissa.remove_suffix(1);
    }

    size_t count = 0;
    size_t separator = std::string_view::npos;
    bool onlyZeros = true;
    for (size_t i = mantissa.size(); i-- > 0;) {
        const char c = mantissa[i];
        if (c == '.' || c == ',') {
            if (onlyZeros) ++count;
            separator = i;
            break;
        }
        if (onlyZeros && c == '0')
            ++count;
        else
            onlyZeros = false;
    }
    if (separator == std::string_view::npos) return std::string(text);

    const size_t keep = minDecimals > 0 ? separator + 1 + static_cast<size_t>(minDecimals) : separator;
    const size_t length = std::max(mantissa.size() - count, keep);
    if (length >= mantissa.size()) return std::string(text);
    std::string result(mantissa.substr(0, length));
    result += exponent;
    return result;
}

std::string FormatNumberText(int width, int maxDecimals, int minDecimals, long double value, bool trimZeros,
                             bool adaptive, int smallMaxDecimals) {
    try {
        if (width <= 0) return {};
        bool negative = false;
        if (value < 0) {
            if (width == 1) return "-";
            negative = true;
            --width;
            value = -value;
        }

        std::string text;
        int64_t rounded;
        // With every floating-point exception masked nothing traps on these,
        // so they are recognised before any conversion to an integer.
        if (std::isnan(value)) {
            text = "NAN";
        } else if (std::isinf(value)) {
            text = "INF";
        } else if (!TryRoundHalfAway(value, rounded)) {
            text = exponentFormWithin(value, width);
        } else {
            text = std::to_string(rounded);
            const int length = static_cast<int>(text.size());
            if (length > width) {
                text = shortenInteger(text, rounded, width);
            } else if (maxDecimals > 0 && width >= length + 2) {
                const int room = width - length - 1;
                const int maxD = std::min({maxDecimals, kMaxSignificantDigits, room});
                int decimals = maxD;
                if (adaptive && value >= 1) {
                    const int fitting = adaptiveDecimals(value);
                    minDecimals = std::min(minDecimals, maxD);
                    decimals = fitting < minDecimals ? minDecimals : std::min(fitting, maxD);
                } else if (adaptive) {
                    const int small = std::min({smallMaxDecimals, kMaxSignificantDigits, room});
                    if (value < 0.1L) {
                        const int zeros = leadingFractionZeros(value);
                        decimals = zeros < 0 ? 0 : decimals + zeros;
                    }
                    minDecimals = std::min(minDecimals, small);
                    if (decimals < minDecimals)
                        decimals = minDecimals;
                    else if (decimals > small)
                        decimals = small;
                }
                // Integer digits eat into the significant digits a text may show.
                decimals = std::min(decimals, kMaxSignificantDigits - 1 - decimalExponent(value));
                if (decimals > 0) text = printed("%.*Lf", decimals, value);
            }
        }

        text = trimmedBlanks(text);
        if (!text.empty() && text != "?") {
            text = CommaToPoint(text);
            if (trimZeros) text = TrimFractionZeros(text, minDecimals);
            if (negative) text.insert(text.begin(), '-');
        }
        return text;
    } catch (...) {
        return "?";
    }
}

} // namespace velmoran
