// Standard output for data only. routeLibraryOutput() keeps the real standard output for the
// program's data and points the C library's standard output (printf, std::cout) at standard
// error, where the library's diagnostic lines then go.
#pragma once

#include "os/data_channel.h"

#include <mutex>
#include <string>

namespace tessaro::cli {

class DataOutput {
public:
    // Writes whole lines at once, one caller at a time, so output cut short by Ctrl-C still
    // ends with a complete CSV row or JSON line. A failed write (a closed pipe, a full disk)
    // is said once on standard error and asks the program to stop; a write that a stop ended
    // (the output took nothing) cuts the output short. Either way later writes are dropped.
    void write(const std::string& lines);
    // Sends the data to a file (created, or emptied) from now on; false, with the reason,
    // when it cannot be opened. Call before any thread starts.
    bool openFile(const std::string& path, std::string& reason);
    bool failed() const;
    bool cutShort() const;

private:
    friend DataOutput routeLibraryOutput();
    explicit DataOutput(os::DataHandle handle) : handle_(handle) {}
    enum class State { open, failed, cutShort };
    os::DataHandle handle_;
    State state_ = State::open;
    mutable std::mutex mutex_;
};

// Call before the library is loaded and before any thread starts.
DataOutput routeLibraryOutput();

} // namespace tessaro::cli
