// Stop requests on Windows: the console's control events. The system calls the handler on a
// thread of its own for each event, and ends the program as soon as the handler of a closing
// console (or of logoff, shutdown) returns: that handler waits instead, and the program ends
// when the ports have given their devices back and main returns (or when the system's time
// for a closing console is up).
#include "os/stop_signals.h"

#include "os/windows/stop_wake.h"

#include <algorithm>
#include <cstdlib>
#include <windows.h>

namespace tessaro::cli::os {

namespace {

HANDLE stopSet = nullptr;
void (*requestHandler)() = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    requestHandler(); // a second request ends the program here
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    Sleep(INFINITE);
    return TRUE;
}

} // namespace

void* stopEvent() { return stopSet; }

bool watchStopRequests(void (*onRequest)(), std::string& reason) {
    requestHandler = onRequest;
    stopSet = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!stopSet || !SetConsoleCtrlHandler(onConsoleEvent, TRUE)) {
        reason = systemText(GetLastError());
        return false;
    }
    return true;
}

void wakeStopWaiters() { SetEvent(stopSet); }

void waitForWake(std::chrono::milliseconds timeout) {
    const auto capped = std::min<std::chrono::milliseconds::rep>(timeout.count(), INFINITE - 1);
    WaitForSingleObject(stopSet, static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(capped, 0)));
}

void endNow(int status) {
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    std::_Exit(status); // not reached
}

// The handlers run on the system's threads, never on the ports'.
void runShielded(const std::function<void()>& start) { start(); }

} // namespace tessaro::cli::os
