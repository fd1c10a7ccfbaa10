// The data's standard output on Linux: a duplicate of descriptor 1, which then leads to
// standard error. Writes wait with poll() for the output and for a stop at the same time, and
// write at most PIPE_BUF bytes once the output is writable: a pipe then takes them without
// blocking, so a full pipe that nobody reads never holds a port's thread past a stop.
#include "os/data_channel.h"

#include "os/linux/stop_wake.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <unistd.h>

namespace tessaro::cli::os {

DataHandle keepDataOutput() {
    std::fflush(stdout);
    const int data = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    signal(SIGPIPE, SIG_IGN);
    return DataHandle{data};
}

bool openDataFile(const std::string& path, DataHandle& handle, std::string& reason) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    handle = DataHandle{fd};
    return true;
}

WriteResult writeData(DataHandle handle, const char* data, size_t size, std::string& reason) {
    using Clock = std::chrono::steady_clock;
    const int fd = static_cast<int>(handle);
    if (fd < 0) { // standard output was closed when the program started
        reason = std::strerror(EBADF);
        return WriteResult::failed;
    }
    std::optional<Clock::time_point> giveUpAt; // set once a stop was asked for
    size_t done = 0;
    while (done < size) {
        pollfd fds[2] = {{fd, POLLOUT, 0}, {giveUpAt ? -1 : stopWakeDescriptor(), POLLIN, 0}};
        int timeout = -1;
        if (giveUpAt) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*giveUpAt - Clock::now());
            if (left.count() <= 0)
                return WriteResult::stopped;
            timeout = static_cast<int>(left.count());
        }
        if (poll(fds, 2, timeout) < 0) {
            if (errno == EINTR)
                continue;
            reason = std::strerror(errno);
            return WriteResult::failed;
        }
        if (fds[0].revents & POLLNVAL) {
            reason = std::strerror(EBADF);
            return WriteResult::failed;
        }
        if (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) { // an error shows in the write
            const ssize_t written = ::write(fd, data + done, std::min<size_t>(size - done, PIPE_BUF));
            if (written > 0) {
                done += static_cast<size_t>(written);
            } else if (written < 0 && errno != EINTR && errno != EAGAIN) {
                reason = std::strerror(errno);
                return WriteResult::failed;
            }
        } else if (fds[1].revents & POLLIN) {
            giveUpAt = Clock::now() + stopGrace;
        }
    }
    return WriteResult::written;
}

} // namespace tessaro::cli::os
