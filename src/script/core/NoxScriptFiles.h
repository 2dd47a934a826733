// Script file paths on the host. Scripts name files the way they were
// written for Windows: "\" or "/" between folders and any letter case. Every
// place that opens a script-named file (the file search of states, includes,
// USE, LIB and Exec) resolves the name here and opens the real path found;
// upper-cased keys serve only the module registry and caches.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmoran {

// True for "\" and "/".
inline bool IsScriptPathSeparator(char c) { return c == '\\' || c == '/'; }

// The real path Path names, or empty when nothing exists there. Each
// component is taken as written when that exists, else the one entry of its
// folder that matches it ignoring ASCII letter case (the first in byte order
// when several do). Empty components and a trailing separator are dropped;
// "." and ".." keep their meaning; a leading separator makes the path
// absolute, anything else is relative to the working folder.
std::string ResolveScriptPath(std::string_view path);

// Whether a search for a script takes a folder of that name as found: a
// script named by its user is then refused with the read error, like a
// device, rather than reported missing.
enum class tScriptFileSearch : uint8_t { FilesOnly, FoldersToo };

// Resolves Path: true, with the real path and the file's length, for a
// readable file that is no folder (or is one, with FoldersToo). Never opens
// it, so a pipe does not block (a device, a pipe or a folder answers length 0).
bool FindReadableScriptFile(std::string_view path, std::string& realPath, int64_t& size,
                            tScriptFileSearch search = tScriptFileSearch::FilesOnly);

// The whole text of a found script file; false (read error) for a folder, a
// device, a pipe, a file longer than kWholeFileLimit or a failed read (see
// ReadWholeFile, which the script editor reads through too).
bool ReadScriptFileText(const std::string& realPath, std::string& text);

// The registry and cache key of a path: blanks around it dropped, "/" as the
// only separator, ASCII letters upper-cased. Never opened.
std::string ScriptPathKey(std::string_view path);

// The folder part of Path with its trailing separator ("" when Path names no
// folder).
std::string ScriptPathFolder(std::string_view path);

// The base directory: the folder searched last for script files, with a
// trailing separator. Initially the program's own folder; the application
// points it at the standard library folder before any script is compiled.
void SetBaseDir(std::string path);
std::string GetBaseDir();

} // namespace velmoran
