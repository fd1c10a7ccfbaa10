// Why a port could not be opened. The library answers EAPI_STATUS_ERROR for a missing port, a
// port held by someone else and a module that does not answer alike; users want to tell them
// apart, so the port is looked at once more, from outside the library, and the answer is one
// of the reasons below with one set of sentences for every front end.
#pragma once

#include "tessaro.h"

#include <string>

namespace tessaro::client {

enum class OpenFailure {
    none,                 // opened
    badName,              // not a port name the library takes (COM1 to COM32)
    noSuchPort,           // nothing at the port's path, or no access to it
    notATerminal,         // something is there, but not a serial port
    heldByAnotherProgram, // another program (or another copy of the library) holds it
    heldByThisProcess,    // this program holds it already, and its module did not answer
    noModuleAnswered,     // the port opened, but no module answered as one should
    refused,              // the library refused it with another status
};

struct OpenDiagnosis {
    OpenFailure reason = OpenFailure::none;
    std::string sentence; // for a person, without the port name: "port is in use by another program"
};

// The sentence for a reason when no more is known (no path, no status): what the C interface's
// tessaro_open_failure_text gives.
std::string openFailureText(OpenFailure reason);

// Looks at the port after the library failed to open it with `status`. The port is opened
// only for the look and closed again at once; nothing is sent to it.
OpenDiagnosis diagnoseOpenFailure(const std::string& portName, EApiStatus_t status);

// The ports this process holds through the client layer, so that a failed open of one of them
// is not blamed on another program (the probe cannot tell our own lock from a stranger's).
// Kept in plain counters that need no destructor: a thread may still open or close a module
// while the process exits.
void notePortHeld(const std::string& portName);
void notePortReleased(const std::string& portName);
bool portHeldHere(const std::string& portName);

} // namespace tessaro::client
