// The program as a user starts it: its own process in a folder of its own,
// on Qt's offscreen platform. The session ends it with a signal.
#include "support/ProgramProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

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

// A pipe where a settings file belongs stops neither the start nor the end:
// its save fails at once, with the reason on the error output, and the
// other settings file is written as ever.
TEST(ProgramProcess, APipeAsASettingsFileStopsNeitherTheStartNorTheEnd) {
    const struct {
        const char* pipe;
        const char* written; // the other settings file
    } cases[] = {
        // Saved at the end only.
        {"velmoran.ini", "Settings/Default.ini"},
        // Saved at the start already, as the stored machine is chosen.
        {"Settings/Default.ini", "velmoran.ini"},
    };
    for (const auto& c : cases) {
        test::TempFolder folder;
        test::LayOutProgramFolder(folder, true, VELMORAN_PROGRAM);
        fs::create_directory(folder.File("Settings"));
        ASSERT_EQ(::mkfifo(folder.File(c.pipe).c_str(), 0600), 0);
        const std::string errors = folder.File("errors.txt");
        const std::string refusal =
            "the settings file " + folder.File(c.pipe) + " was not written: No such device or address\n";
        const pid_t child = test::StartProgram(folder, errors);
        ASSERT_GT(child, 0);
        // The first family file is saved, or refused, once the signals are
        // caught; a save that waited for a reader of the pipe never gets
        // that far.
        const bool started = test::WaitFor(
            [&] {
                const std::string said = test::ReadFile(errors);
                return fs::is_regular_file(folder.File("Settings/Default.ini")) ||
                       said.find(refusal) != std::string::npos;
            },
            30s);
        int status = -1;
        const bool ended = test::EndProgram(child, status);
        ASSERT_TRUE(started) << c.pipe;
        ASSERT_TRUE(ended) << c.pipe << ": the program did not end";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.pipe << ": status " << status;
        EXPECT_NE(test::ReadFile(errors).find(refusal), std::string::npos) << test::ReadFile(errors);
        EXPECT_EQ(fs::status(folder.File(c.pipe)).type(), fs::file_type::fifo) << c.pipe;
        EXPECT_TRUE(fs::is_regular_file(folder.File(c.written))) << c.pipe;
    }
}

// A named pipe where the chosen machine's script reads a file: the program
// shows the script's file error and stays in the user's hands, so that the
// session's SIGTERM still ends it; a read that waited for a writer of the
// pipe would hold it until SIGKILL.
TEST(ProgramProcess, APipeAMachinesScriptReadsStopsNeitherTheProgramNorItsEnd) {
    test::TempFolder folder;
    test::LayOutProgramFolder(folder, true, VELMORAN_PROGRAM);
    folder.Write("Configs/pipes/config", "PRINT UBound(ArrayFile(\"demo.bin\"))\n");
    ASSERT_EQ(::mkfifo(folder.File("Configs/pipes/demo.bin").c_str(), 0600), 0);
    folder.Write("velmoran.ini", "[Settings]\nPCConfig=pipes\nPCFamily=Pipes\n");
    const pid_t child = test::StartProgram(folder);
    ASSERT_GT(child, 0);
    // The first family file is written as the machine is chosen, right
    // before its script runs.
    const bool started = test::WaitFor([&] { return fs::exists(folder.File("Settings/Default.ini")); }, 30s);
    std::this_thread::sleep_for(500ms);
    int status = -1;
    const bool ended = test::EndProgram(child, status);
    ASSERT_TRUE(started);
    ASSERT_TRUE(ended) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(fs::status(folder.File("Configs/pipes/demo.bin")).type(), fs::file_type::fifo);
}

// Every file name in Folder and below.
std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// Under a file size limit of 0 (ulimit -f 0) no settings file can be
// written: the saves at the start and at the end fail, the old settings
// file stays as it was, no temporary file is left, and the program neither
// dies at start-up nor at its end (SIGXFSZ would end it with status 153).
TEST(ProgramProcess, NoFileSizeAllowedFailsTheSavesButNotTheProgram) {
    test::TempFolder folder;
    test::LayOutProgramFolder(folder, true, VELMORAN_PROGRAM);
    const std::string settings = "[Settings]\nPCConfig=cpm-z80\nPCFamily=CPM\n[Computer]\nEnglishLang=0\n";
    folder.Write("velmoran.ini", settings);
    fs::create_directory(folder.File("Settings"));
    folder.Write("Settings/CPM.ini", "[Settings]\nDriveFilesFolder=/\n");
    const std::vector<std::string> before = FilesIn(folder.path());
    const pid_t child = test::StartProgram(folder, {}, 0);
    ASSERT_GT(child, 0);
    // Nothing shows the start from outside: the family's file, saved as
    // the machine is chosen, cannot be. A program that the save ends is
    // gone by then.
    int status = -1;
    test::WaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 3s);
    if (status == -1) {
        ASSERT_TRUE(test::EndProgram(child, status)) << "the program did not end";
    }
    EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(test::ReadFile(folder.File("velmoran.ini")), settings);
    EXPECT_EQ(test::ReadFile(folder.File("Settings/CPM.ini")), "[Settings]\nDriveFilesFolder=/\n");
    EXPECT_EQ(FilesIn(folder.path()), before);
}

} // namespace
} // namespace velmoran
