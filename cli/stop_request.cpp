/*
 * Turns a first stop request into a flag and a wake-up of any sleepFor waiter, and a second one
 * into an immediate exit with exitInterrupted.
 */
#include "stop_request.h"

#include "arguments.h"
#include "os/stop_signals.h"

#include <atomic>

namespace tessaro::cli::stop {

namespace {

std::atomic<bool> stopAsked{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// Runs in a signal handler (Linux) or on a thread of the system's (Windows).
void onRequest() {
    // exchange returns the previous value, so only a second request ends the program.
    if (stopAsked.exchange(true))
        os::endNow(exitInterrupted);
    os::wakeStopWaiters();
}

} // namespace

bool install(std::string& reason) { return os::watchStopRequests(onRequest, reason); }

bool requested() { return stopAsked.load(); }

void request() {
    // Only the first request wakes the waiters; a request from the program itself never ends it.
    if (!stopAsked.exchange(true))
        os::wakeStopWaiters();
}

bool sleepFor(std::chrono::milliseconds duration) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + duration;
    while (!requested()) {
        // Rounding up avoids a zero wait that would spin just before the deadline; each wake goes
        // back to check the flag.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return true;
        os::waitForWake(left);
    }
    return false;
}

void startThreads(const std::function<void()>& start) { os::runShielded(start); }

} // namespace tessaro::cli::stop
