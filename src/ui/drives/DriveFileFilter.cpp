/*
 * Gathers the name and extension pairs a drive reports, read by index until it has no more, into
 * the entries of a file dialog. Each usable extension goes to a joint entry and, when its pair has
 * a name, to a group too. The catch-all is added last whatever the drive reports, so the list is
 * not empty.
 */
#include "ui/drives/DriveFileFilter.h"

#include "ui/texts/InterfaceTexts.h"

#include <cstdint>

namespace velmoran {

namespace {

constexpr int32_t kMaxFileTypes = 100;

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    // For a blank text first is npos, and substr would throw on it.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

std::string tDriveFileFilter::Text() const {
    std::string text = Caption + " (";
    for (size_t i = 0; i < Patterns.size(); ++i) text += (i == 0 ? "" : " ") + Patterns[i];
    return text + ')';
}

std::vector<tDriveFileFilter> BuildDriveFileFilters(const tEmuDrive& drive, const tMessageTexts& texts) {
    tDriveFileFilter allTypes{std::string(texts.AllSupportedFiles), {}};
    std::vector<tDriveFileFilter> groups;
    std::string name;
    std::string extension;
    for (int32_t i = 0; i < kMaxFileTypes && drive.GetFileExt(i, name, extension); ++i) {
        name = Trimmed(name);
        extension = Trimmed(extension);
        if (extension.empty()) {
            // Just the pair at index 0 can rename the joint entry; a later pair without an
            // extension is dropped.
            if (i == 0 && !name.empty()) allTypes.Caption = name;
            continue;
        }
        const std::string pattern = "*." + extension;
        allTypes.Patterns.push_back(pattern);
        if (name.empty()) continue;
        // Consecutive pairs of one name make one entry.
        if (groups.empty() || groups.back().Caption != name) groups.push_back({name, {}});
        // "Disk" with "img" and then "ima" gives the single entry "Disk (*.img *.ima)".
        groups.back().Patterns.push_back(pattern);
    }
    std::vector<tDriveFileFilter> filters;
    if (!allTypes.Patterns.empty()) {
        filters.push_back(std::move(allTypes));
        filters.insert(filters.end(), groups.begin(), groups.end());
    }
    // "*.*" means every file here, those without an extension too; the
    // dialog matches it as "*".
    filters.push_back({std::string(texts.AllFiles), {"*.*"}});
    return filters;
}

} // namespace velmoran
