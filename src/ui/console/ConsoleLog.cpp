/*
 * Collects the log in memory first, so the ring's lock is held only while lines are copied, not
 * during the file write.
 */
#include "ui/console/ConsoleLog.h"

#include "base/FileReplace.h"
#include "ui/console/ConsoleRing.h"

#include <sstream>

namespace velmoran {

std::string SaveConsoleLog(const tConsoleRing& ring, const std::string& path) {
    std::ostringstream text;
    ring.WriteLog(text);
    std::string error;
    if (!ReplaceFile(path, text.view(), error))
        return "The log file " + path + " could not be written: " + error;
    return {};
}

} // namespace velmoran
