// The look at a port after a failed open, one implementation per OS in os/<name>/port_probe.cpp.
#pragma once

#include "open_failure.h"

namespace tessaro::client::os {

// Opens the port's path without waiting, only to see what is there, and closes it again:
// noSuchPort, notATerminal, heldByAnotherProgram, or noModuleAnswered when it could be opened
// and locked (so the library's failure was the module's answer).
OpenDiagnosis probePort(const std::string& portName);

// Whether the port's device is there now: a look at its name only, nothing is opened. False
// only when it is surely gone (an adapter pulled out), so a caller waiting for it can try
// again the moment it is back; true when the platform cannot tell.
bool portPresent(const std::string& portName);

} // namespace tessaro::client::os
