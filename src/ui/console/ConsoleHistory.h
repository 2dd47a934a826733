// The command line's history: the last 30 distinct commands, newest first.
// A command sent again moves to the top in the spelling it was sent with.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmoran {

class tConsoleHistory {
public:
    static constexpr size_t kMaxEntries = 30;

    // Puts Command (already trimmed, not empty) on top; an entry equal to it
    // regardless of case goes, and the oldest goes past 30 entries.
    void Add(std::string_view command);
    const std::vector<std::string>& Entries() const { return entries_; }

private:
    std::vector<std::string> entries_;
};

// Text without its leading and trailing blanks (spaces and tabs).
std::string_view TrimCommandLine(std::string_view text);

} // namespace velmoran
