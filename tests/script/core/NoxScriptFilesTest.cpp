// Script file paths: Windows-style names resolved on the host's file system.
#include "script/core/NoxScriptFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace velmoran;

namespace {

// Each test works on its own directory tree, rebuilt by SetUp and deleted by TearDown. readme,
// README and ReadMe differ only in case, so the tree needs a case-sensitive file system: elsewhere
// the three writes would land in one file.
class NoxScriptFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // array and not a string literal.
        char pattern[] = "/tmp/velmoran-paths-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        std::filesystem::create_directories(root_ / "Configs" / "PC XT");
        std::ofstream(root_ / "Configs" / "PC XT" / "Init") << "init";
        std::ofstream(root_ / "Configs" / "readme") << "lower";
        std::ofstream(root_ / "Configs" / "README") << "upper";
        std::ofstream(root_ / "Configs" / "ReadMe") << "mixed";
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    std::string Root() const { return root_.string(); }

    std::filesystem::path root_;
};

TEST_F(NoxScriptFiles, ComponentsResolveInAnyCaseWithEitherSeparator) {
    struct tCase {
        std::string Written;
        std::string Real; // "" : not found
    };
    // Separators and case are corrected, but the path is not normalised: a doubled slash shrinks
    // to one and a trailing slash goes, while "." and ".." stay as written. For rEADME there is no
    // exact match, and README sorts before ReadMe and readme because "E" precedes "e" in byte
    // order.
    const tCase cases[] = {
        {Root() + "/Configs/PC XT/Init", Root() + "/Configs/PC XT/Init"},
        {Root() + "\\configs\\pc xt\\INIT", Root() + "/Configs/PC XT/Init"},
        {Root() + "/CONFIGS//pc xt/./init", Root() + "/Configs/PC XT/./Init"},
        {Root() + "/configs/PC XT/../pc xt/init", Root() + "/Configs/PC XT/../PC XT/Init"},
        {Root() + "/Configs/PC XT/", Root() + "/Configs/PC XT"},
        // the exact name wins; among case variants the first in byte order
        {Root() + "/Configs/ReadMe", Root() + "/Configs/ReadMe"},
        {Root() + "/Configs/rEADME", Root() + "/Configs/README"},
        {Root() + "/Configs/PC XT/Missing", ""},
        {Root() + "/Nowhere/Init", ""},
        {"", ""},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.Written);
        EXPECT_EQ(ResolveScriptPath(c.Written), c.Real);
    }
}

TEST_F(NoxScriptFiles, OnlyReadableFilesAreFound) {
    std::string real;
    int64_t size = -1;
    // All three variants hold five bytes, so the size cannot tell them apart; only the returned
    // path proves that the exact name was picked.
    ASSERT_TRUE(FindReadableScriptFile(Root() + "\\CONFIGS\\readme", real, size));
    EXPECT_EQ(real, Root() + "/Configs/readme");
    EXPECT_EQ(size, 5);
    // A folder resolves but is not a file. The outputs still hold the previous success here, which
    // shows that a failure resets them.
    EXPECT_FALSE(FindReadableScriptFile(Root() + "/configs/pc xt", real, size));
    EXPECT_EQ(real, "");
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(FindReadableScriptFile(Root() + "/configs/none", real, size));
}

TEST(NoxScriptPaths, KeysAndFolders) {
    EXPECT_EQ(ScriptPathKey("  c:\\Emu\\Lib\\stdLib "), "C:/EMU/LIB/STDLIB");
    EXPECT_EQ(ScriptPathKey("/opt/vel/Library/"), "/OPT/VEL/LIBRARY/");
    EXPECT_EQ(ScriptPathKey("\xe4x"), "\xe4X"); // only ASCII letters change
    EXPECT_EQ(ScriptPathFolder("/opt/vel/Init"), "/opt/vel/");
    EXPECT_EQ(ScriptPathFolder("Configs\\PC\\Init"), "Configs\\PC\\");
    EXPECT_EQ(ScriptPathFolder("Init"), "");
}

TEST(NoxScriptPaths, TheBaseFolderStartsAtTheProgramFolder) {
    const std::string base = GetBaseDir();
    ASSERT_FALSE(base.empty());
    EXPECT_EQ(base.back(), '/');
    EXPECT_TRUE(std::filesystem::is_directory(base));
    // The base folder is shared by the whole process, so the original is put back at the end for
    // later tests.
    SetBaseDir("/somewhere/");
    EXPECT_EQ(GetBaseDir(), "/somewhere/");
    SetBaseDir(base);
}

} // namespace
