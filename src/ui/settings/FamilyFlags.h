// The drive settings of one machine family, in Settings/<family>.ini: the
// image path and latch of each of the 24 drives and the folder the drive
// file dialog starts in. Saved and loaded whenever another family is chosen
// and at the program's start and end.
#pragma once

#include <string>

namespace velmoran {

class tFamilyFlags {
public:
    std::string DriveFilesFolder; // updated to the folder of each file chosen
    std::string Family = "Default";

    // The file of Family. While the settings folder is missing the files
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
