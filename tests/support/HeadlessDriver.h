// velmoran-headless as a user runs it: its own process, standard output and
// error together, ended by the test (SIGKILL) should it not end within a
// deadline, so that a run that waits for ever fails instead of hanging the
// suite.
#pragma once

#include "support/PlainUser.h"

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace velmoran::test {

struct DriverOutcome {
    bool ended = false; // within the deadline
    int status = -1;    // the exit status; -1 when it did not exit
    int signal = 0;     // the signal that ended it, if one did
    std::string output; // standard output and error
};

struct DriverLimits {
    std::chrono::seconds deadline{60};
    // The file size limit (ulimit -f) it runs under, with SIGXFSZ at its
    // default, as a shell leaves it.
    rlim_t fileSize = RLIM_INFINITY;
    // Run as the user "nobody" when the tests run as root, whom permission
    // bits do not stop (see PlainUser.h); as the test's own user otherwise.
    bool plainUser = false;
};

inline DriverOutcome RunHeadless(const std::vector<std::string>& arguments, const DriverLimits& limits = {}) {
    DriverOutcome outcome;
    std::vector<std::string> words = {VELMORAN_HEADLESS};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // Through a pipe: the limit would stop a file taking the messages.
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) return outcome;
    const pid_t child = ::fork();
    if (child == 0) {
        if (::dup2(ends[1], STDOUT_FILENO) < 0 || ::dup2(ends[1], STDERR_FILENO) < 0) ::_exit(126);
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit fileSize = {};
        ::getrlimit(RLIMIT_FSIZE, &fileSize);
        fileSize.rlim_cur = limits.fileSize;
        if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) ::_exit(125);
        if (limits.plainUser && ::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(124);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    if (child < 0) {
        ::close(ends[0]);
        return outcome;
    }
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    const auto drain = [&] {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(ends[0], buffer, sizeof buffer)) > 0) outcome.output.append(buffer, got);
    };
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + limits.deadline;
    for (;;) {
        drain();
        if (::waitpid(child, &status, WNOHANG) == child) {
            outcome.ended = true;
            break;
        }
        if (std::chrono::steady_clock::now() > end) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    drain();
    ::close(ends[0]);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return outcome;
}

} // namespace velmoran::test
