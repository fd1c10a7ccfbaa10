// Where a port name leads: the one place that turns a name such as COM3 into the path the
// platform opens. The library opens it; its callers (the client layer) look at the same path
// to tell a user why an open failed.
#pragma once

#include <string>

namespace tessaro::os {

// The path a port name opens (Linux: the port directory + "/" + name; Windows: "\\.\" + name).
std::string devicePath(const std::string& portName);

#if defined(_WIN32)
// Whether a path is a plain device name under "\\.\": a separator or a drive colon after the
// prefix would reach files and other namespaces instead of a COM device.
bool pathStaysInDeviceNamespace(const std::string& path);
#else
// $TESSARO_PORT_DIR when set and not empty, else /dev.
std::string portDirectory();
#endif

} // namespace tessaro::os
