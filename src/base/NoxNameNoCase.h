// Name lookups that ignore the case of ASCII letters, used by every table of
// script names, module keys and file names.
#pragma once

#include <cstddef>
#include <string_view>

namespace velmoran {

// Hashing and comparison of names that ignore the case of the ASCII letters
// and compare every other byte exactly, so that the answer never depends on
// the host's locale. Transparent: lookups take a string_view as it is.
struct tNoxNameNoCaseHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const;
};

struct tNoxNameNoCaseEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

} // namespace velmoran
