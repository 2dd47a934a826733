// Writing a user's file without ever leaving it cut short: the new content
// goes to a temporary file beside the old one, is flushed to the disk, and
// only then takes the old file's name. The settings files, the script
// editor, the console's log and the headless driver's screenshot all save
// through it. A save that fails leaves no temporary file behind, and one
// past the process's file size limit is refused before a byte is written
// ("File too large"), so that it never meets SIGXFSZ.
#pragma once

#include <string>
#include <string_view>

namespace velmoran {

// Replaces the file at Path (the file a link names, for a link) with Bytes,
// keeping the old file's permissions. False, with the system's reason in
// Error, when it cannot: the disk is full, the file size limit lies below
// the new length, Path is a folder, or the file exists and may not be
// written by this user. The old file is then left as it was.
//
// A folder that takes no new file, or lets the file be written but not
// replaced, still lets the user save a file he may write: it is then
// rewritten where it is. Everything that can refuse such a save is asked
// before a byte of the file changes (the size limit, the free space, and a
// reservation of the new length that leaves the file's length as it is), so
// that a refused save, and one killed before its write, leaves the old
// content whole.
//
// A device or pipe at Path (say /dev/stdout) is written to directly, but
// never waited for: a pipe no program reads fails at once ("No such device
// or address"), and so does a write that would have to wait.
bool ReplaceFile(const std::string& path, std::string_view bytes, std::string& error);

// Writes Bytes as a new file at Path, or over the regular file there, in
// the same way; but only a regular file is ever replaced. A link, a folder,
// a device or a pipe at Path is refused ("Is a symbolic link", "Is a
// directory", "Not a regular file") and left as it is, as is the old file
// when the folder takes no new one: nothing but the save's own temporary
// file is ever removed.
bool ReplaceRegularFile(const std::string& path, std::string_view bytes, std::string& error);

} // namespace velmoran
