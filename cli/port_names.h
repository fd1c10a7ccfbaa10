// Port names as the library accepts them, and the port directory they live in.
#pragma once

#include <optional>
#include <string>

namespace tessaro::cli {

// The port number (1 to 32) of a name the library accepts: at most 13 characters, ending in
// COM or com and the number, without leading zeros. None for any other name.
std::optional<int> portNumber(const std::string& name);

// TESSARO_PORT_DIR when set and not empty, else /dev: where the library opens its ports.
std::string portDirectory();

// Shorter names first, then by unsigned bytes: the order in which the library scans ports.
bool portNameLess(const std::string& a, const std::string& b);

} // namespace tessaro::cli
