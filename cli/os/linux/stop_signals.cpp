// Stop requests on Linux: SIGINT, SIGTERM and SIGHUP, with a self-pipe to wake the waiters.
#include "os/stop_signals.h"

#include "os/linux/stop_wake.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace tessaro::cli::os {

namespace {

int wakeUp[2] = {-1, -1};
void (*requestHandler)() = nullptr;

constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void onSignal(int) {
    const int saved = errno;
    requestHandler();
    errno = saved;
}

} // namespace

int stopWakeDescriptor() { return wakeUp[0]; }

bool watchStopRequests(void (*onRequest)(), std::string& reason) {
    if (pipe2(wakeUp, O_CLOEXEC | O_NONBLOCK) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    requestHandler = onRequest;
    for (const int number : stopSignals) {
        // A signal the program was started with ignored stays ignored: nohup's SIGHUP, the
        // SIGINT of a shell's background job.
        struct sigaction previous {};
        if (sigaction(number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = onSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(number, &action, nullptr);
    }
    return true;
}

void wakeStopWaiters() {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(wakeUp[1], &byte, 1);
}

void waitForWake(std::chrono::milliseconds timeout) {
    pollfd waiter{wakeUp[0], POLLIN, 0};
    poll(&waiter, 1, static_cast<int>(std::min<std::chrono::milliseconds::rep>(timeout.count(), 1 << 30)));
}

void endNow(int status) { _exit(status); }

void runShielded(const std::function<void()>& start) {
    // The threads inherit the mask: the handler then runs on the main thread alone.
    sigset_t set;
    sigemptyset(&set);
    for (const int number : stopSignals)
        sigaddset(&set, number);
    sigset_t saved;
    pthread_sigmask(SIG_BLOCK, &set, &saved);
    struct Restore {
        const sigset_t& saved;
        ~Restore() { pthread_sigmask(SIG_SETMASK, &saved, nullptr); }
    } restore{saved};
    start();
}

} // namespace tessaro::cli::os
