#include "ui/console/ConsoleLog.h"

#include "ui/console/ConsoleRing.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace velmoran {

std::string SaveConsoleLog(const tConsoleRing& ring, const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return "The log file " + path + " could not be created: " + std::strerror(errno);
    ring.WriteLog(out);
    out.flush();
    if (!out) return "The log file " + path + " could not be written: " + std::strerror(errno);
    return {};
}

} // namespace velmoran
