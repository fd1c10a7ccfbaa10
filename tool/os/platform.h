// The platform service Vorlith needs beyond the client layer's library loader: the list of
// serial port names. The presenter sees only this header; each operating system has its own
// implementation folder next to it (os/linux, os/windows), picked by the build.
#pragma once

#include <string>
#include <vector>

namespace Vorlith::os {

// Names of the serial ports present, unsorted, such as COM1 and COM3.
struct PortListing {
    std::vector<std::string> names;
    std::string source;  // where the names came from, for diagnostics
    bool failed = false; // the platform could not list the ports; failure holds its message
    std::string failure;
};
PortListing listSerialPorts();

} // namespace Vorlith::os
