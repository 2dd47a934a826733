// Reading a file the program takes in whole (a script, a settings file)
// without ever waiting or reading without end: only a regular file is read,
// and only up to a bound far above any such file. The script loader, the
// script editor and the settings files all read through it.
#pragma once

#include <cstddef>
#include <string>

namespace velmoran {

// The longest file ReadWholeFile reads: room for a generated script of
// millions of lines, thousands of times the longest shipped one, and still
// a bound on the memory a wrong file can take.
inline constexpr size_t kWholeFileLimit = size_t{64} << 20;

// Reads the file at Path (the file a link names, for a link) into Bytes.
// False, with Bytes empty and the reason in Error, when it cannot: the file
// is missing or unreadable, is a folder ("Is a directory"), is anything else
// but a regular file, say a pipe or a device ("Not a regular file"; a pipe
// is never waited for, see OpenRegularFile), or is longer than Limit ("File
// too large").
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error,
                   size_t limit = kWholeFileLimit);

} // namespace velmoran
