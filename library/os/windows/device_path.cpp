#include "os/device_path.h"

namespace tessaro::os {

namespace {
constexpr char devicePrefix[] = "\\\\.\\";
} // namespace

std::string devicePath(const std::string& portName) { return devicePrefix + portName; }

bool pathStaysInDeviceNamespace(const std::string& path) {
    const size_t prefixLength = sizeof devicePrefix - 1;
    return path.size() > prefixLength && path.compare(0, prefixLength, devicePrefix) == 0 &&
           path.find_first_of(std::string("\\/:\0", 4), prefixLength) == std::string::npos;
}

} // namespace tessaro::os
