#include "data_output.h"

#include "stop_request.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tessaro::cli {

void DataOutput::write(const std::string& lines) {
    std::lock_guard lock(mutex_);
    size_t done = 0;
    while (!failed_ && done < lines.size()) {
        const ssize_t written = ::write(fd_, lines.data() + done, lines.size() - done);
        if (written > 0)
            done += static_cast<size_t>(written);
        else if (errno != EINTR)
            failed_ = true;
    }
    if (failed_)
        stop::request();
}

bool DataOutput::failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

DataOutput routeLibraryOutput() {
    std::fflush(stdout);
    const int data = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    // Line by line, so the library's lines keep their place among the program's messages.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return DataOutput(data);
}

} // namespace tessaro::cli
