/*
 * Probes a port after the library failed to open it. It looks up the device path and checks that
 * something exists there. It then opens the path, confirms the path is a terminal, and takes an
 * exclusive lock without waiting. Each failing step maps to one OpenFailure with its sentence. If
 * every step passes, the failure is put on the module. portPresent only runs stat on the path.
 */
#include "os/port_probe.h"

#include "os/device_path.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro::client::os {

namespace {

// Closes the probe's descriptor (and with it the probe's lock) on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

OpenDiagnosis probePort(const std::string& portName) {
    const std::string path = tessaro::os::devicePath(portName);
    struct stat status {};
    // ENOENT means the path is missing. Any other errno, such as EACCES, is reported with the
    // system's text for it.
    if (stat(path.c_str(), &status) != 0)
        return {OpenFailure::noSuchPort, errno == ENOENT ? "no such port (" + path + " does not exist)"
                                                         : "cannot reach " + path + ": " + std::strerror(errno)};
    // O_NONBLOCK keeps the open from waiting on modem lines, and O_NOCTTY stops the port from
    // becoming this process's controlling terminal. A failed open still builds a Descriptor
    // holding -1, which its destructor skips.
    const Descriptor port(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (port.get() < 0) {
        if (errno == EBUSY) // TIOCEXCL
            return {OpenFailure::heldByAnotherProgram, openFailureText(OpenFailure::heldByAnotherProgram)};
        return {OpenFailure::noSuchPort, "cannot open " + path + ": " + std::strerror(errno)};
    }
    if (!isatty(port.get()))
        return {OpenFailure::notATerminal, path + " is not a serial port"};
    // The lock is taken without waiting. If another descriptor holds an exclusive flock on the
    // device, the call fails with EWOULDBLOCK instead of blocking.
    if (flock(port.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return {OpenFailure::heldByAnotherProgram, openFailureText(OpenFailure::heldByAnotherProgram)};
        return {OpenFailure::noSuchPort, "cannot lock " + path + ": " + std::strerror(errno)};
    }
    // The port could be opened and locked, so nothing outside holds it.
    return {OpenFailure::noModuleAnswered, openFailureText(OpenFailure::noModuleAnswered)};
}

bool portPresent(const std::string& portName) {
    struct stat status {};
    // Follows the links: a COM link left pointing at a vanished terminal is no port.
    return stat(tessaro::os::devicePath(portName).c_str(), &status) == 0 || errno != ENOENT;
}

} // namespace tessaro::client::os
