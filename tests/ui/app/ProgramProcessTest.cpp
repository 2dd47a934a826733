// The program as a user starts it: its own process in a folder of its own,
// on Qt's offscreen platform. The session ends it with a signal.
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace velmoran {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A program folder: the program (linked where the file system allows, since
// it finds its files beside itself), the runtime's libraries and Configs.
void LayOut(const test::TempFolder& folder, bool withConfigs) {
    const fs::path runtime = fs::path(VELMORAN_SOURCE_DIR) / "runtime";
    fs::copy(runtime / "Library", folder.File("Library"), fs::copy_options::recursive);
    if (withConfigs) fs::copy(runtime / "Configs", folder.File("Configs"), fs::copy_options::recursive);
    std::error_code noLink;
    fs::create_hard_link(VELMORAN_PROGRAM, folder.File("velmoran"), noLink);
    if (noLink) fs::copy_file(VELMORAN_PROGRAM, folder.File("velmoran"));
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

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
        LayOut(folder, c.withConfigs);
        folder.Write("velmoran.ini", c.settings);
        const std::string program = folder.File("velmoran");
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(child, 0);
        // The first family file is written once the signals are caught.
        const bool started = WaitFor([&] { return fs::exists(folder.File("Settings/Default.ini")); }, 30s);
        ::kill(child, SIGTERM);
        int status = -1;
        const bool ended = WaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 30s);
        if (!ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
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
