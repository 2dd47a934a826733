#include "ui/app/QuitSignals.h"

#include <QApplication>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace velmoran {

namespace {

// A signal handler may only write to a pipe; the event loop reads its end.
std::array<int, 2> quitPipe = {-1, -1};
bool quitRequested = false;

void OnQuitSignal(int /*signal*/) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(quitPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

void CatchQuitSignals() {
    if (quitPipe[0] >= 0 || ::pipe2(quitPipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action = {};
    action.sa_handler = &OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(signal, &action, nullptr);
}

void WatchQuitSignals() {
    if (quitPipe[0] < 0) return;
    auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char bytes[16];
        while (::read(quitPipe[0], bytes, sizeof bytes) > 0) {
        }
        quitRequested = true;
        // A message box of the start-up ends as if dismissed; the main
        // window's close ends the event loop once it runs.
        QApplication::closeAllWindows();
    });
}

bool QuitRequested() { return quitRequested; }

} // namespace velmoran
