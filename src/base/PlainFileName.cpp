#include "base/PlainFileName.h"

#include <algorithm>

namespace velmoran {

bool IsPlainFileName(std::string_view name) {
    const auto unsafe = [](char c) {
        const auto code = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || c == ':' || code < 0x20 || code == 0x7F;
    };
    // A backslash and a drive colon are refused too: the names come from
    // files that may have been written for a system where they separate.
    return name.find_first_not_of(' ') != std::string_view::npos && name != "." &&
           name.find("..") == std::string_view::npos && std::none_of(name.begin(), name.end(), unsafe);
}

} // namespace velmoran
