/*
 * Maps script-written paths to real ones by walking the components and searching a folder's
 * entries when the exact spelling is missing. FindReadableScriptFile adds the access and type
 * tests, and the real path it answers is what ReadScriptFileText expects. ScriptPathKey and
 * ScriptPathFolder work on text alone and touch no disk. The base directory is shared between
 * threads, so a mutex guards it.
 */
#include "script/core/NoxScriptFiles.h"

#include "base/FileRead.h"
#include "base/NoxNameNoCase.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <vector>

namespace velmoran {

namespace {

bool Exists(const std::string& path) {
    struct stat info;
    // lstat does not follow links, so a dangling link counts as existing here and fails only at
    // the stat in FindReadableScriptFile.
    return ::lstat(path.c_str(), &info) == 0;
}

// The entry of Folder that matches Name ignoring ASCII case; the first in
// byte order when several do, so that the answer does not depend on the
// order the file system lists them in.
std::string MatchNoCase(const std::string& folder, std::string_view name) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return {};
    std::string best;
    const tNoxNameNoCaseEqual equal;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view candidate(entry->d_name);
        if (equal(candidate, name) && (best.empty() || candidate < best)) best = candidate;
    }
    ::closedir(dir);
    return best;
}

std::string ProgramFolder() {
    std::vector<char> buffer(4096);
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) return {};
    // readlink writes no terminating zero, so the text is bounded by length.
    return ScriptPathFolder(std::string_view(buffer.data(), static_cast<size_t>(length)));
}

std::mutex& BaseDirLock() {
    static std::mutex lock;
    return lock;
}

// The reference outlives the lock, so callers hold BaseDirLock while they use it; GetBaseDir
// therefore hands out a copy.
std::string& BaseDir() {
    static std::string dir = ProgramFolder();
    return dir;
}

} // namespace

std::string ResolveScriptPath(std::string_view path) {
    if (path.empty()) return {};
    std::string real;
    size_t at = 0;
    if (IsScriptPathSeparator(path[0])) {
        real = "/";
        at = 1;
    }
    while (at < path.size()) {
        size_t end = at;
        while (end < path.size() && !IsScriptPathSeparator(path[end])) ++end;
        const std::string_view component = path.substr(at, end - at);
        at = end + 1;
        if (component.empty()) continue;
        const std::string folder = real;
        std::string next = folder;
        if (!next.empty() && next.back() != '/') next += '/';
        next += component;
        if (!Exists(next)) {
            if (component == "." || component == "..") return {};
            // For "Lib\math.bas" where only lib/Math.bas exists, the first pass matches "lib" in
            // "." and the second matches "Math.bas" in "lib".
            const std::string match = MatchNoCase(folder.empty() ? "." : folder, component);
            if (match.empty()) return {};
            // Rebuilt from folder, since next already ends in the spelling that was not found.
            next = folder;
            if (!next.empty() && next.back() != '/') next += '/';
            next += match;
        }
        real = std::move(next);
    }
    return real;
}

bool FindReadableScriptFile(std::string_view path, std::string& realPath, int64_t& size,
                            tScriptFileSearch search) {
    realPath.clear();
    size = 0;
    const std::string real = ResolveScriptPath(path);
    if (real.empty()) return false;
    // Asked, never opened: opening a pipe would wait for a writer.
    struct stat info;
    // stat follows links, so type and length are those of the target.
    if (::stat(real.c_str(), &info) != 0 || ::access(real.c_str(), R_OK) != 0) return false;
    if (S_ISDIR(info.st_mode) && search == tScriptFileSearch::FilesOnly) return false;
    realPath = real;
    size = S_ISREG(info.st_mode) ? static_cast<int64_t>(info.st_size) : 0;
    return true;
}

bool ReadScriptFileText(const std::string& realPath, std::string& text) {
    std::string reason;
    return ReadWholeFile(realPath, text, reason);
}

std::string ScriptPathKey(std::string_view path) {
    // The casts to unsigned char below keep bytes above 127, negative where char is signed, from
    // being trimmed as blanks.
    size_t first = 0;
    size_t last = path.size();
    while (first < last && static_cast<unsigned char>(path[first]) <= ' ') ++first;
    while (last > first && static_cast<unsigned char>(path[last - 1]) <= ' ') --last;
    std::string key(path.substr(first, last - first));
    for (char& c : key) {
        if (c == '\\')
            c = '/';
        else if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return key;
}

std::string ScriptPathFolder(std::string_view path) {
    // i counts the characters kept, so it stops at 0 without wrapping; "lib/a.bas" stops at i = 4
    // and gives "lib/".
    for (size_t i = path.size(); i > 0; --i)
        if (IsScriptPathSeparator(path[i - 1])) return std::string(path.substr(0, i));
    return {};
}

void SetBaseDir(std::string path) {
    const std::lock_guard guard(BaseDirLock());
    BaseDir() = std::move(path);
}

std::string GetBaseDir() {
    const std::lock_guard guard(BaseDirLock());
    return BaseDir();
}

} // namespace velmoran
