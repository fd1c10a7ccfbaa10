// The data's standard output on Windows: a duplicate of the standard output handle, written
// with WriteFile, while the C runtime's descriptor 1, where the library's printf and std::cout
// write, leads to standard error. A WriteFile that the output does not take (a full pipe, a
// console paused by a selection) cannot wait for a stop at the same time, and cancelling it
// does not work everywhere (not on a wine program's Linux pipe): so each write runs on a
// thread of its own while the caller waits for it or for a stop. A write given up after a
// stop stays blocked on its thread until the program ends; its bytes are its own copy.
#include "os/data_channel.h"

#include "os/windows/stop_wake.h"

#include <algorithm>
#include <cstdio>
#include <io.h>
#include <memory>
#include <system_error>
#include <thread>
#include <windows.h>

namespace tessaro::cli::os {

namespace {

struct Write {
    Write(HANDLE output, const char* data, size_t size)
        : output(output), bytes(data, size), done(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Write() {
        if (done)
            CloseHandle(done);
    }
    Write(const Write&) = delete;
    Write& operator=(const Write&) = delete;

    HANDLE output;
    std::string bytes;
    HANDLE done;            // set when the write ended either way
    DWORD error = ERROR_SUCCESS;
};

void writeAll(Write& write) {
    size_t written = 0;
    while (written < write.bytes.size() && write.error == ERROR_SUCCESS) {
        DWORD n = 0;
        const auto chunk = static_cast<DWORD>(std::min<size_t>(write.bytes.size() - written, 1 << 16));
        if (!WriteFile(write.output, write.bytes.data() + written, chunk, &n, nullptr))
            write.error = GetLastError();
        else if (n == 0)
            write.error = ERROR_WRITE_FAULT;
        written += n;
    }
    SetEvent(write.done);
}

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

bool openDataFile(const std::string& path, DataHandle& handle, std::string& reason) {
    // Others may read the file while the data go in: a log is looked at as it grows.
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = systemText(GetLastError());
        return false;
    }
    handle = DataHandle{reinterpret_cast<std::intptr_t>(file)};
    return true;
}

WriteResult writeData(DataHandle handle, const char* data, size_t size, std::string& reason) {
    const HANDLE output = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle));
    if (!output || output == INVALID_HANDLE_VALUE) { // the program was started without standard output
        reason = systemText(ERROR_INVALID_HANDLE);
        return WriteResult::failed;
    }
    const auto write = std::make_shared<Write>(output, data, size);
    if (!write->done) {
        reason = systemText(GetLastError());
        return WriteResult::failed;
    }
    try {
        std::thread([write] { writeAll(*write); }).detach();
    } catch (const std::system_error& error) {
        reason = error.what();
        return WriteResult::failed;
    }
    const HANDLE events[2] = {write->done, static_cast<HANDLE>(stopEvent())};
    const DWORD woke = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    if (woke == WAIT_OBJECT_0 + 1) {
        if (WaitForSingleObject(write->done, static_cast<DWORD>(stopGrace.count())) != WAIT_OBJECT_0)
            return WriteResult::stopped;
    } else if (woke != WAIT_OBJECT_0) { // no stop event to wait for
        WaitForSingleObject(write->done, INFINITE);
    }
    if (write->error == ERROR_SUCCESS)
        return WriteResult::written;
    reason = systemText(write->error);
    return WriteResult::failed;
}

} // namespace tessaro::cli::os
