// What a user may leave where a file belongs, laid out in a test's folder:
// Name, a regular file holding Text; "link", a link to it; "pipe", a named
// pipe; "zero", a link to the device /dev/zero, which never ends; and
// "folder", a folder.
#pragma once

#include "support/TempFolder.h"

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace velmoran::test {

// False when the pipe cannot be made.
inline bool LayOutWhatMayStandInForAFile(const TempFolder& folder, const std::string& name,
                                         const std::string& text) {
    folder.Write(name, text);
    std::filesystem::create_symlink(folder.File(name), folder.File("link"));
    std::filesystem::create_symlink("/dev/zero", folder.File("zero"));
    std::filesystem::create_directory(folder.File("folder"));
    return ::mkfifo(folder.File("pipe").c_str(), 0600) == 0;
}

} // namespace velmoran::test
