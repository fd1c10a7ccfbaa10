// The rules a port name and a driver's device name must pass: pure text, no I/O, so that they
// can be tested and fuzzed on their own and run on any thread without shared state.
#pragma once

#include "tessaro.h"

#include <string_view>

namespace tessaro {

inline constexpr int slotCount = 32;
inline constexpr size_t maxPortNameLength = 13;

// Maps a port name (at most 13 characters, ending in COM or com and 1 to 32 without a leading
// zero) to its slot, 0 to 31: xCOM3 is slot 2.
EApiStatus_t portNameToSlot(std::string_view portName, int* slot);

// Whether the name can be opened inside the port directory: a '/', '\' or NUL byte would
// reach outside it (or cut the name short), so such a name never names a port.
bool portNameStaysInPortDirectory(std::string_view portName);

// Whether a driver's device name marks a port the enumeration tries: "VCP" in any case.
bool isVcpDeviceName(std::string_view deviceName);

} // namespace tessaro
