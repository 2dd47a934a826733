// The console's log file: the output ring written out, oldest line first.
#pragma once

#include <string>

namespace velmoran {

class tConsoleRing;

// The log's name beside the program.
constexpr const char* kConsoleLogName = "Velmoran.log";

// Writes Ring's lines to Path, replacing any file there by a whole new copy
// (an old log stays as it was when the new one cannot be written). Empty
// when it was written, else what went wrong.
std::string SaveConsoleLog(const tConsoleRing& ring, const std::string& path);

} // namespace velmoran
