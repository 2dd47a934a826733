// The program as a user starts it: its own process in a folder of its own,
// on Qt's offscreen platform. The session ends it with a signal.
#include "support/ProgramProcess.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace velmoran {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct QuitCase {
    const char* what;
    bool withConfigs;
    const char* settings;
    const char* savedConfig;
};

TEST(ProgramProcess, AQuitSignalEndsTheProgramAndItsSettingsAreWritten) {
    const QuitCase cases[] = {
        // The machine list is missing: its box is open when the signal comes.
        {"start-up box open", false, "[Computer]\nEnglishLang=0\n", "PCConfig=\n"},
        {"machine chosen", true, "[Settings]\nPCConfig=cpm-z80\nPCFamily=CPM\n[Computer]\nEnglishLang=0\n",
         "PCConfig=cpm-z80\n"},
    };
    for (const QuitCase& c : cases) {
        test::TempFolder folder;
        test::LayOutProgramFolder(folder, c.withConfigs, VELMORAN_PROGRAM);
        folder.Write("velmoran.ini", c.settings);
        const pid_t child = test::StartProgram(folder);
        ASSERT_GT(child, 0);
        // The first family file is written once the signals are caught.
        const bool started =
            test::WaitFor([&] { return fs::exists(folder.File("Settings/Default.ini")); }, 30s);
        int status = -1;
        const bool ended = test::EndProgram(child, status);
        ASSERT_TRUE(started) << c.what;
        ASSERT_TRUE(ended) << c.what << ": the program did not end";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": status " << status;
        const std::string saved = test::ReadFile(folder.File("velmoran.ini"));
        EXPECT_NE(saved.find("EnglishLang=0\n"), std::string::npos) << c.what << ":\n" << saved;
        EXPECT_NE(saved.find("ShowScreenMessages=1\n"), std::string::npos) << c.what << ":\n" << saved;
        EXPECT_NE(saved.find(c.savedConfig), std::string::npos) << c.what << ":\n" << saved;
    }
}

} // namespace
} // namespace velmoran
