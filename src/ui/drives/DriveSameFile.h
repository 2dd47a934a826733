// Whether an image the user chose for a drive is already held by another
// drive in use. Names are compared as the file system resolves them (links
// and "..", followed; case kept), so one file reached by two paths is found
// and two files whose names differ only in case are not.
#pragma once

#include "emu/EmuDrive.h"

#include <cstdint>
#include <string>

namespace velmoran {

bool SameImageFile(const std::string& first, const std::string& second);

// The kinds with a drive in use, other than Drive, whose file is Path: each
// such kind asks the user once.
int32_t KindsHoldingFile(const tEmuDrives& drives, const tEmuDrive& drive, const std::string& path);

} // namespace velmoran
