// Stop requests: Ctrl-C, and the system's other ways of asking a console program to end
// (SIGTERM and SIGHUP on Linux; Ctrl-Break and closing the console on Windows). A first
// request asks every port to stop after its current exchange and give its device back, and
// ends a data write that the output does not take; a second one ends the program at once.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace tessaro::cli::stop {

// Installs the handlers. Call once, before any thread starts. False, with the reason, when the
// system refuses.
bool install(std::string& reason);

// Whether a stop was asked for.
bool requested();

// Asks for a stop from the program itself (the output failed).
void request();

// Waits for the duration or until a stop is asked for; true when the full time passed.
bool sleepFor(std::chrono::milliseconds duration);

// Runs start(), which starts the port threads, so that those threads never handle a request
// themselves: a request then never breaks into a port's exchange.
void startThreads(const std::function<void()>& start);

} // namespace tessaro::cli::stop
