// Why a port the library could not open failed. The library answers EAPI_STATUS_ERROR for a
// missing port, a port held by someone else and a module that does not answer alike; callers
// want to tell them apart, so the port is looked at once more, from outside the library.
// One implementation per OS lives in os/<name>/port_probe.cpp.
#pragma once

#include "tessaro_c.h"

#include <string>

namespace tessaro::capi {

// TESSARO_OPEN_NO_PORT, TESSARO_OPEN_PORT_IN_USE, or TESSARO_OPEN_NO_ANSWER when the port
// could be opened and locked (so the library's failure was the module's answer). The port is
// opened only for the look and closed again at once.
tessaro_open_failure probePort(const std::string& portName);

} // namespace tessaro::capi
