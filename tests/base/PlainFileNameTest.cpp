/*
 * Checks which names are accepted as plain file names, using one table of names that pass or fail.
 */
#include "base/PlainFileName.h"

#include <gtest/gtest.h>

#include <string>

namespace velmoran {
namespace {

// Two dots in a row fail anywhere, even in "a..b", while one leading dot may pass.
TEST(PlainFileNameTest, OnlyANameThatStaysInsideItsFolderPasses) {
    const struct {
        // A std::string with a given length keeps the text after an embedded NUL.
        std::string name;
        bool plain;
    } cases[] = {
        {"SOFT_X86", true},  {"tms-demo", true},       {"x86 common", true},
        {"...a", false},     {"a..b", false},          {".hidden", true},
        {"", false},         {"   ", false},           {".", false},
        {"..", false},       {"../../evilcfg", false}, {"sub/dir", false},
        {"/etc", false},     {"..\\evil", false},      {"C:evil", false},
        {"C:\\evil", false}, {"tab\tinside", false},   {std::string("nul\0inside", 10), false},
        {"bell\x07", false}, {"line\nbreak", false},   {"del\x7F", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsPlainFileName(c.name), c.plain) << '"' << c.name << '"';
}

} // namespace
} // namespace velmoran
