// The system's side of stop requests. One implementation per operating system lives in
// os/<name>/stop_signals.cpp; the build picks one.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace tessaro::cli::os {

// Has the system call onRequest for every request to end the program: SIGINT, SIGTERM and
// SIGHUP on Linux (each unless the program was started with it ignored, as nohup does);
// Ctrl-C, Ctrl-Break, closing the console, logoff and shutdown on Windows. onRequest runs in
// a signal handler or on a thread of the system's: it may only use lock-free atomics,
// wakeStopWaiters and endNow. False, with the reason, when the system refuses.
bool watchStopRequests(void (*onRequest)(), std::string& reason);

// Wakes waitForWake and every data write waiting for the output, now and for good.
void wakeStopWaiters();

// Waits until the timeout passes or wakeStopWaiters was called (then returns at once).
void waitForWake(std::chrono::milliseconds timeout);

// Ends the program at once with the exit status, running no exit handlers.
[[noreturn]] void endNow(int status);

// Runs start() so that the threads it starts never run the request handlers.
void runShielded(const std::function<void()>& start);

} // namespace tessaro::cli::os
