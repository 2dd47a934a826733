/*
 * Compares image names by the paths they lead to and counts the kinds of drive that already hold a
 * given one.
 */
#include "ui/drives/DriveSameFile.h"

#include <filesystem>
#include <system_error>

namespace velmoran {

namespace {

std::filesystem::path Resolved(const std::string& name) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::weakly_canonical(name, error);
    // A name that cannot be resolved is tidied as text instead, so the comparison still gets an
    // answer.
    return error ? std::filesystem::path(name).lexically_normal() : path;
}

} // namespace

bool SameImageFile(const std::string& first, const std::string& second) {
    // An empty name matches nothing, not even another empty name.
    if (first.empty() || second.empty()) return false;
    return first == second || Resolved(first) == Resolved(second);
}

int32_t KindsHoldingFile(const tEmuDrives& drives, const tEmuDrive& drive, const std::string& path) {
    int32_t kinds = 0;
    for (int32_t kind = 0; kind < kEmuDriveKindCount; ++kind) {
        for (int32_t index = 0; index < drives.GetCount(kind); ++index) {
            const tEmuDrive* other = drives.GetDrive(kind, index);
            if (other == nullptr || other == &drive || !SameImageFile(other->GetFileName(), path)) continue;
            ++kinds;
            // One hit settles the kind: two of its drives with the file count as one.
            break;
        }
    }
    return kinds;
}

} // namespace velmoran
