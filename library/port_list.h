// The serial ports EApiAIGetDevices tries, and the port table they come from, in the order
// the library scans them. The library and its client layer both list ports through here, so
// a listing shown to a user is the one the library acts on: same names, limits and order.
#pragma once

#include "tessaro.h"

#include <string>
#include <vector>

namespace tessaro {

inline constexpr size_t maxListedPorts = 32;

// Shorter names first, then by unsigned bytes: COM2, COM9, COM10, COM12.
bool portNameLess(const std::string& a, const std::string& b);

struct ListedPort {
    std::string portName;   // COM3
    std::string deviceName; // the driver's name for the device: ttyVCP0, \Device\VCP0
    bool tried = false;     // a VCP port among the first maxListedPorts of them
};

// Every entry of the system's port table, in scanning order, each marked with whether the
// scan tries it. EAPI_STATUS_ERROR with a reason when the table cannot be read or holds an
// entry beyond its limits (the library then refuses the whole listing).
EApiStatus_t readPortList(std::vector<ListedPort>& ports, std::string& reason);

// Fills names with the ports the scan tries, in order; the rest stay empty.
EApiStatus_t listSerialPorts(std::string (&names)[maxListedPorts]);

} // namespace tessaro
