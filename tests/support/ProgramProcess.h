// The program as a user starts it: its own process in a folder of its own,
// laid out as a user unpacks it.
#pragma once

#include "support/TempFolder.h"

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace velmoran::test {

// A program folder: the program (linked where the file system allows, since
// it finds its files beside itself), the runtime's libraries and Configs.
inline void LayOutProgramFolder(const TempFolder& folder, bool withConfigs, const std::string& programFile) {
    namespace fs = std::filesystem;
    const fs::path runtime = fs::path(VELMORAN_SOURCE_DIR) / "runtime";
    fs::copy(runtime / "Library", folder.File("Library"), fs::copy_options::recursive);
    if (withConfigs) fs::copy(runtime / "Configs", folder.File("Configs"), fs::copy_options::recursive);
    std::error_code noLink;
    fs::create_hard_link(programFile, folder.File("velmoran"), noLink);
    if (noLink) fs::copy_file(programFile, folder.File("velmoran"));
}

// Waits for Done, testing every 10 ms; false when Limit passed first.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Starts the folder's program, its error output going to the file
// ErrorFile when one is named; its process id. FileSize: the file size
// limit (ulimit -f) it runs under, with SIGXFSZ at its default, as a shell
// leaves it.
inline pid_t StartProgram(const TempFolder& folder, const std::string& errorFile = {},
                          rlim_t fileSize = RLIM_INFINITY) {
    const std::string program = folder.File("velmoran");
    const pid_t child = ::fork();
    if (child == 0) {
        if (!errorFile.empty()) {
            const int errors = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (errors < 0 || ::dup2(errors, STDERR_FILENO) < 0) ::_exit(126);
        }
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit limit = {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = fileSize;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return child;
}

// Sends SIGTERM and waits for the end (30 s, then SIGKILL); false when the
// program had to be killed. Status: as waitpid gives it.
inline bool EndProgram(pid_t child, int& status) {
    ::kill(child, SIGTERM);
    status = -1;
    const bool ended =
        WaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, std::chrono::seconds(30));
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    return ended;
}

} // namespace velmoran::test
