/*
 * Passes data writes through one mutex and turns each write's result into a state that does not go
 * back. Once a write fails, or a stop ends it, state_ leaves open. After that, every later write
 * returns without touching the handle, so the failure message on standard error appears at most
 * once.
 */
#include "data_output.h"

#include "stop_request.h"

#include <iostream>

namespace tessaro::cli {

void DataOutput::write(const std::string& lines) {
    std::lock_guard lock(mutex_);
    if (state_ != State::open)
        return;
    std::string reason;
    switch (os::writeData(handle_, lines.data(), lines.size(), reason)) {
    case os::WriteResult::written:
        return;
    case os::WriteResult::stopped:
        state_ = State::cutShort;
        return;
    case os::WriteResult::failed:
        state_ = State::failed;
        std::cerr << "tessaro: cannot write the output: " << reason << std::endl;
        stop::request();
        return;
    }
}

bool DataOutput::openFile(const std::string& path, std::string& reason) {
    std::lock_guard lock(mutex_);
    return os::openDataFile(path, handle_, reason);
}

bool DataOutput::failed() const {
    std::lock_guard lock(mutex_);
    return state_ == State::failed;
}

bool DataOutput::cutShort() const {
    std::lock_guard lock(mutex_);
    return state_ == State::cutShort;
}

DataOutput routeLibraryOutput() { return DataOutput(os::keepDataOutput()); }

} // namespace tessaro::cli
