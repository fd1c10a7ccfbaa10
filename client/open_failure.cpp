/*
 * Turns a failed port open into an OpenDiagnosis. It also keeps, for each port slot, an atomic
 * count of the modules this process holds. Module's constructors and destructor update these
 * counts, and diagnoseOpenFailure reads them to tell a port held here from one whose module stayed
 * silent, before leaving the rest to an operating-system probe.
 */
#include "open_failure.h"

#include "os/port_probe.h"
#include "port_name.h"
#include "status_text.h"

#include <atomic>

namespace tessaro::client {

namespace {

// There is one counter per slot that portNameToSlot can produce. Atomics let modules opened on
// different threads update them without a lock.
std::atomic<int> heldCount[slotCount];

std::atomic<int>* counterOf(const std::string& portName) {
    int slot = 0;
    // A name with no slot has no counter, so it is never counted and never reported as held here.
    if (portNameToSlot(portName, &slot) != EAPI_STATUS_SUCCESS)
        return nullptr;
    return &heldCount[slot];
}

} // namespace

std::string openFailureText(OpenFailure reason) {
    switch (reason) {
    case OpenFailure::none: return "opened";
    case OpenFailure::badName: return "not a valid port name (COM1 to COM32)";
    case OpenFailure::noSuchPort: return "no such port";
    case OpenFailure::notATerminal: return "not a serial port";
    case OpenFailure::heldByAnotherProgram: return "port is in use by another program";
    case OpenFailure::heldByThisProcess: return "port is already open in this program, and its module did not answer";
    case OpenFailure::noModuleAnswered: return "no module answered";
    case OpenFailure::refused: return "the library refused the port";
    }
    // Reached only for a value outside the enumerators, which gets the same words as refused.
    return "the library refused the port";
}

OpenDiagnosis diagnoseOpenFailure(const std::string& portName, EApiStatus_t status) {
    // The checks run in order. An invalid parameter is a bad name, and any status but ERROR is a
    // plain refusal shown in hex. Only ERROR goes on to the path, held-here and probe checks.
    if (status == EAPI_STATUS_INVALID_PARAMETER)
        return {OpenFailure::badName, openFailureText(OpenFailure::badName)};
    if (status != EAPI_STATUS_ERROR)
        return {OpenFailure::refused, "the library refused the port (" + statusHex(status) + ")"};
    // The library opens nothing outside the port directory; neither does the look.
    if (!portNameStaysInPortDirectory(portName))
        return {OpenFailure::badName, "not a valid port name: a port is a name such as COM3, not a path"};
    // The library shares one device per port within a process: when we hold the port, the
    // open failed on the module's answer to its identity queries.
    if (portHeldHere(portName))
        return {OpenFailure::heldByThisProcess, openFailureText(OpenFailure::heldByThisProcess)};
    return os::probePort(portName);
}

void notePortHeld(const std::string& portName) {
    if (std::atomic<int>* counter = counterOf(portName))
        ++*counter;
}

void notePortReleased(const std::string& portName) {
    if (std::atomic<int>* counter = counterOf(portName))
        --*counter;
}

bool portHeldHere(const std::string& portName) {
    const std::atomic<int>* counter = counterOf(portName);
    return counter && *counter > 0;
}

} // namespace tessaro::client
