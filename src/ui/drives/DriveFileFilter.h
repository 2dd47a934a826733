// The drive file dialog's filters, built from the file types a machine's
// config script registered for the drive: first every registered extension
// together, then one entry per type name, then every file. Entries are in
// the dialog's form, "Name (*.img *.ima)".
#pragma once

#include "emu/EmuDrive.h"

#include <string>
#include <string_view>
#include <vector>

namespace velmoran {

struct tMessageTexts;

struct tDriveFileFilter {
    std::string Caption;
    std::vector<std::string> Patterns; // "*.img", or "*.*" for every file

    // "Caption (*.a *.b)".
    std::string Text() const;
    bool operator==(const tDriveFileFilter&) const = default;
};

// At most the first 100 (name, extension) pairs count, each trimmed. The
// all-types entry is captioned by a first pair with a name and no extension,
// else by "All Supported Files"; a drive without extensions offers the
// all-files entry alone.
std::vector<tDriveFileFilter> BuildDriveFileFilters(const tEmuDrive& drive, const tMessageTexts& texts);

} // namespace velmoran
