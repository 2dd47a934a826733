// The drive settings of one machine family, in Settings/<family>.ini: the
// image path and latch of each of the 24 drives and the folder the drive
// file dialog starts in. Saved and loaded whenever another family is chosen
// and at the program's start and end.
#pragma once

#include <string>
#include <string_view>

namespace velmoran {

// The family file a name read from a settings file or a machine's config
// may stand for: a plain file name inside the settings folder. A name that
// IsPlainFileName refuses (a blank one, ".", one holding "..", a path
// separator, a drive colon or a control character) gives "Default", so that
// no settings file is ever read or written outside that folder.
std::string FamilyFileName(std::string_view name);

class tFamilyFlags {
public:
    std::string DriveFilesFolder; // updated to the folder of each file chosen
    std::string Family = "Default";

    // The file of Family (of "Default" for a name FamilyFileName refuses).
    // While the settings folder is missing the files
    // live in the program's folder, for the rest of the run.
    std::string Path() const;
    // Reads the file and resets every drive; the drives remember their paths
    // and latches without opening any image.
    void Load();
    // Writes the drives' paths and latches in place of the old file. False
    // (Error telling why, the old file as it was) when it cannot be written.
    bool Save(std::string& error) const;
};

} // namespace velmoran
