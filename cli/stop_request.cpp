#include "stop_request.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace tessaro::cli::stop {

namespace {

std::atomic<bool> stopAsked{false};
// Written once when a stop is asked for and never read: every waiter's poll wakes up and
// keeps seeing it readable.
int wakeUp[2] = {-1, -1};

void onSignal(int) {
    if (stopAsked.exchange(true))
        _exit(130);
    const char byte = 1;
    [[maybe_unused]] ssize_t written = write(wakeUp[1], &byte, 1);
}

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

} // namespace

void install() {
    if (pipe2(wakeUp, O_CLOEXEC | O_NONBLOCK) != 0)
        wakeUp[0] = wakeUp[1] = -1;
    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

bool requested() { return stopAsked.load(); }

void request() {
    if (!stopAsked.exchange(true)) {
        const char byte = 1;
        [[maybe_unused]] ssize_t written = write(wakeUp[1], &byte, 1);
    }
}

bool sleepFor(std::chrono::milliseconds duration) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + duration;
    while (!requested()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return true;
        pollfd waiter{wakeUp[0], POLLIN, 0};
        poll(&waiter, 1, static_cast<int>(left.count()));
    }
    return false;
}

SignalsBlocked::SignalsBlocked() {
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

SignalsBlocked::~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

} // namespace tessaro::cli::stop
