// Where the public CPU test vectors are, and what a test does without them.
// They are data kept beside the checkout (../shared/conformance), not part of
// the project: a clone with nothing beside it skips the tests that read them,
// each with one line that says what and where from. Once the folder is
// there, a vector file that is missing or unreadable is a failure.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmoran::test {

// VELMORAN_CONFORMANCE_DIR from the environment when set (a test run can
// point elsewhere), else the folder the build was configured with.
inline std::filesystem::path ConformanceFolder() {
    if (const char* folder = std::getenv("VELMORAN_CONFORMANCE_DIR"); folder != nullptr && *folder != '\0')
        return folder;
    return VELMORAN_CONFORMANCE_DIR;
}

// Empty when the folder is there; otherwise the line a test skips with,
// naming What (such as "the Z80 vectors").
inline std::string ConformanceSkipReason(std::string_view what) {
    const std::filesystem::path folder = ConformanceFolder();
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) return {};
    return "skipped " + std::string(what) + ": no folder " + folder.string() +
           " (the public CPU test vectors from the SingleStepTests project, kept beside the checkout in "
           "../shared/conformance; its README.md tells their sources)";
}

} // namespace velmoran::test

// Skips the running test when the vectors' folder is absent.
#define VELMORAN_SKIP_WITHOUT_CONFORMANCE(what)                                                              \
    if (const std::string skipReason = ::velmoran::test::ConformanceSkipReason(what); !skipReason.empty())   \
    GTEST_SKIP() << skipReason
