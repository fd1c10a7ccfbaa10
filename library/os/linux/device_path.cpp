/*
 * Joins a port name to the port directory: $TESSARO_PORT_DIR when set and non-empty, else /dev.
 */
#include "os/device_path.h"

#include <cstdlib>

namespace tessaro::os {

std::string portDirectory() {
    const char* dir = std::getenv("TESSARO_PORT_DIR");
    return dir && *dir ? std::string(dir) : std::string("/dev");
}

std::string devicePath(const std::string& portName) { return portDirectory() + "/" + portName; }

} // namespace tessaro::os
