/*
 * Keeps a command history, newest first, in which no two entries are equal when case is ignored,
 * and trims command lines by narrowing a view instead of copying.
 */
#include "ui/console/ConsoleHistory.h"

#include <algorithm>
#include <cctype>

namespace velmoran {

namespace {
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for most negative values, which a plain char above 0x7F can
               // be, hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}
} // namespace

void tConsoleHistory::Add(std::string_view command) {
    std::erase_if(entries_, [&](const std::string& entry) { return EqualIgnoringCase(entry, command); });
    entries_.insert(entries_.begin(), std::string(command));
    if (entries_.size() > kMaxEntries) entries_.resize(kMaxEntries);
}

// The result points into the caller's text and lives only as long; a line of blanks gives an empty
// view.
std::string_view TrimCommandLine(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

} // namespace velmoran
