// Port sequences as tables: each step writes a port or reads one and checks
// the value; a chip's test names its ports by letters.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace velmoran::test {

// A sequence of port accesses and what its reads must answer. Each chip's
// test names its ports by letters.
struct tPortStep {
    char Port;
    uint8_t Value; // written, or expected from a read
};

struct tPortCase {
    const char* Name;
    std::vector<tPortStep> Steps;
};

// Test names show a case by its name, not by its bytes.
inline void PrintTo(const tPortCase& test, std::ostream* out) { *out << test.Name; }
inline std::string PortCaseName(const ::testing::TestParamInfo<tPortCase>& info) { return info.param.Name; }

// Runs the steps through Access, which performs a write (answering nothing)
// or a read (answering the value read); reads are checked.
inline void RunPortSteps(const std::vector<tPortStep>& steps,
                         const std::function<std::optional<uint8_t>(const tPortStep&)>& access) {
    int step = 0;
    for (const tPortStep& s : steps) {
        ++step;
        const std::optional<uint8_t> read = access(s);
        if (read.has_value()) {
            EXPECT_EQ(*read, s.Value) << "step " << step << " (" << s.Port << ")";
        }
    }
}

} // namespace velmoran::test
