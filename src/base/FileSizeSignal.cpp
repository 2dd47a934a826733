/*
 * Ignores SIGXFSZ for the whole process; programs it executes inherit that.
 */
#include "base/FileSizeSignal.h"

#include <csignal>

namespace velmoran {

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

} // namespace velmoran
