/*
 * Hashes and compares names through one ASCII fold, so equal names hash equal, as unordered
 * containers require.
 */
#include "base/NoxNameNoCase.h"

#include <algorithm>
#include <cstdint>

namespace velmoran {

namespace {

constexpr unsigned char FoldAscii(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // 'Q' (81) becomes 'q' (113); bytes from 128 up stay as they are.
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

} // namespace

size_t tNoxNameNoCaseHash::operator()(std::string_view name) const {
    // FNV-1a over the folded bytes.
    uint64_t hash = 14695981039346656037ull;
    for (char c : name) {
        hash ^= FoldAscii(c);
        hash *= 1099511628211ull;
    }
    return static_cast<size_t>(hash);
}

bool tNoxNameNoCaseEqual::operator()(std::string_view a, std::string_view b) const {
    // Names of different lengths are unequal, even when one begins the other.
    return std::ranges::equal(a, b, [](char x, char y) { return FoldAscii(x) == FoldAscii(y); });
}

} // namespace velmoran
