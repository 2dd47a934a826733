// Writing a user's file without ever leaving it cut short: the new content
// goes to a temporary file beside the old one, is flushed to the disk, and
// only then takes the old file's name. The settings files, the script
// editor and the console's log all save through it.
#pragma once

#include <string>
#include <string_view>

namespace velmoran {

// Replaces the file at Path (the file a link names, for a link) with Bytes,
// keeping the old file's permissions. False, with the system's reason in
// Error, when it cannot: the disk is full, Path is a folder, or the file
// exists and may not be written by this user. The old file is then left as
// it was, and no temporary file stays behind.
//
// A folder that takes no new file, or lets the file be written but not
// replaced, still lets the user save a file he may write: it is then
// rewritten where it is, its new length reserved on the disk before a byte
// of it changes, so that a full disk refuses the save with the old content
// whole.
//
// A device or pipe at Path (say /dev/stdout) is written to directly, but
// never waited for: a pipe no program reads fails at once ("No such device
// or address"), and so does a write that would have to wait.
bool ReplaceFile(const std::string& path, std::string_view bytes, std::string& error);

} // namespace velmoran
