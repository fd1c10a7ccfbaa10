#include "port_probe.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tessaro::capi {

namespace {
// Where libTessaro opens a port name, as its README documents it.
std::string devicePath(const std::string& portName) {
    const char* dir = std::getenv("TESSARO_PORT_DIR");
    return std::string(dir && *dir ? dir : "/dev") + "/" + portName;
}
} // namespace

tessaro_open_failure probePort(const std::string& portName) {
    // The library opens nothing outside the port directory; neither does the look.
    if (portName.find_first_of("/\\") != std::string::npos)
        return TESSARO_OPEN_NO_PORT;
    int fd = open(devicePath(portName).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EBUSY ? TESSARO_OPEN_PORT_IN_USE : TESSARO_OPEN_NO_PORT; // EBUSY: TIOCEXCL
    tessaro_open_failure failure = TESSARO_OPEN_NO_ANSWER;
    if (!isatty(fd))
        failure = TESSARO_OPEN_NO_PORT;
    else if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        failure = errno == EWOULDBLOCK ? TESSARO_OPEN_PORT_IN_USE : TESSARO_OPEN_NO_PORT;
    close(fd); // drops the lock with it
    return failure;
}

} // namespace tessaro::capi
