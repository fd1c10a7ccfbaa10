// The test process's session with the simulator control server (sim/control_protocol.h): a
// Linux process that runs the simulated modules, which a Windows program under wine cannot
// run itself. The server's port is in TESSARO_SIM_CONTROL_PORT (set by the wine wrapper).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessaro::test {

class ControlSession {
public:
    ControlSession();
    ~ControlSession();
    ControlSession(const ControlSession&) = delete;
    ControlSession& operator=(const ControlSession&) = delete;

    // Sends one request (words joined by blanks) and returns the answer's words after "ok";
    // throws std::runtime_error with the server's text on "error".
    std::vector<std::string> request(const std::vector<std::string>& words);

    // The session's port directory on the Linux side.
    const std::string& portDir() const { return portDir_; }

    // The session of the current test (IsolatedDir opens and closes it).
    static ControlSession& current();
    static void setCurrent(ControlSession* session);

private:
    std::uintptr_t socket_;
    std::string buffer_;
    std::string portDir_;
};

} // namespace tessaro::test
