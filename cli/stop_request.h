// Ctrl-C (SIGINT) and SIGTERM: a first signal asks every port to stop after its current
// exchange and give its device back; a second one ends the program at once. SIGPIPE is
// ignored, so a closed pipe on standard output is seen as a failed write and also stops.
#pragma once

#include <chrono>
#include <csignal>

namespace tessaro::cli::stop {

// Installs the handlers. Call once, before any thread starts.
void install();

// Whether a stop was asked for.
bool requested();

// Asks for a stop from the program itself (standard output went away).
void request();

// Waits for the duration or until a stop is asked for; true when the full time passed.
bool sleepFor(std::chrono::milliseconds duration);

// Blocks the stop signals in the calling thread and the threads it starts from now on, so the
// handler runs in the main thread only and never interrupts a port's exchange; the guard
// restores the previous mask.
class SignalsBlocked {
public:
    SignalsBlocked();
    ~SignalsBlocked();
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t saved_;
};

} // namespace tessaro::cli::stop
