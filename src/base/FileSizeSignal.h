// A write past the file size limit (ulimit -f) sends SIGXFSZ, which ends a
// program that leaves it at its default: the user's edits are lost and a
// half-written temporary file stays behind. Both programs ignore it from the
// start, so that such a write fails ("File too large") and the save says so.
#pragma once

namespace velmoran {

// Call once at start-up, before any file is written.
void IgnoreFileSizeSignal();

} // namespace velmoran
