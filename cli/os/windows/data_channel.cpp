// The data's standard output on Windows: a duplicate of the standard output handle, written
// with WriteFile, while the C runtime's descriptor 1, where the library's printf and std::cout
// write, leads to standard error. A blocked WriteFile (a full pipe, a console paused by a
// selection) cannot wait for a stop at the same time: each write is listed while it runs, and
// the stop handler's thread cancels it (CancelSynchronousIo) once it has waited stopGrace.
#include "os/data_channel.h"

#include "os/windows/stop_wake.h"

#include <algorithm>
#include <cstdio>
#include <io.h>
#include <list>
#include <mutex>
#include <windows.h>

namespace tessaro::cli::os {

namespace {

using Clock = std::chrono::steady_clock;

struct RunningWrite {
    HANDLE thread;
    Clock::time_point since;
};

std::mutex runningLock;
std::list<RunningWrite> running;

// Lists the calling thread's write for as long as it lives.
class ListedWrite {
public:
    ListedWrite() {
        HANDLE thread = nullptr;
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        std::lock_guard lock(runningLock);
        entry_ = running.insert(running.end(), {thread, Clock::now()});
    }
    ~ListedWrite() {
        std::lock_guard lock(runningLock);
        if (entry_->thread)
            CloseHandle(entry_->thread);
        running.erase(entry_);
    }
    ListedWrite(const ListedWrite&) = delete;
    ListedWrite& operator=(const ListedWrite&) = delete;

private:
    std::list<RunningWrite>::iterator entry_;
};

} // namespace

std::string systemText(unsigned long error) {
    char* text = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = length ? std::string(text, length) : "error " + std::to_string(error);
    if (text)
        LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ' ||
                               result.back() == '.'))
        result.pop_back();
    return result;
}

void cancelStuckWrites() {
    const auto stoppedAt = Clock::now();
    for (;;) {
        // Again and again: a cancel that comes before its write has begun finds nothing.
        Sleep(50);
        const auto now = Clock::now();
        std::lock_guard lock(runningLock);
        for (const RunningWrite& write : running)
            if (write.thread && now - std::max(write.since, stoppedAt) >= stopGrace)
                CancelSynchronousIo(write.thread);
    }
}

DataHandle keepDataOutput() {
    // The runtime closes descriptor 1's handle when it is pointed elsewhere: keep a duplicate.
    HANDLE data = INVALID_HANDLE_VALUE;
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output && output != INVALID_HANDLE_VALUE)
        DuplicateHandle(GetCurrentProcess(), output, GetCurrentProcess(), &data, 0, FALSE, DUPLICATE_SAME_ACCESS);
    std::fflush(stdout);
    _dup2(_fileno(stderr), _fileno(stdout));
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
    std::setvbuf(stdout, nullptr, _IONBF, 0); // the Microsoft runtime knows no line buffering
    return DataHandle{reinterpret_cast<std::intptr_t>(data)};
}

WriteResult writeData(DataHandle handle, const char* data, size_t size, std::string& reason) {
    const HANDLE output = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle));
    if (!output || output == INVALID_HANDLE_VALUE) { // the program was started without standard output
        reason = systemText(ERROR_INVALID_HANDLE);
        return WriteResult::failed;
    }
    const ListedWrite listed;
    size_t done = 0;
    while (done < size) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min<size_t>(size - done, 1 << 16));
        if (!WriteFile(output, data + done, chunk, &written, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_OPERATION_ABORTED)
                return WriteResult::stopped;
            reason = systemText(error);
            return WriteResult::failed;
        }
        if (written == 0) {
            reason = systemText(ERROR_WRITE_FAULT);
            return WriteResult::failed;
        }
        done += written;
    }
    return WriteResult::written;
}

} // namespace tessaro::cli::os
