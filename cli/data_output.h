// Standard output for data only. routeLibraryOutput() keeps the real standard output for the
// program's data and points descriptor 1 (printf, std::cout) at standard error, where the
// library's diagnostic lines then go.
#pragma once

#include <mutex>
#include <string>

namespace tessaro::cli {

class DataOutput {
public:
    // Writes whole lines at once, one caller at a time, so output cut short by Ctrl-C still
    // ends with a complete CSV row or JSON line. A failed write (a closed pipe) asks the
    // program to stop; later writes are dropped.
    void write(const std::string& lines);
    bool failed() const;

private:
    friend DataOutput routeLibraryOutput();
    explicit DataOutput(int fd) : fd_(fd) {}
    int fd_;
    bool failed_ = false;
    mutable std::mutex mutex_;
};

// Call before the library is loaded and before any thread starts.
DataOutput routeLibraryOutput();

} // namespace tessaro::cli
