// The device registry: 32 slots, one per port number, each with the lock that serialises
// everything on that port (creation, reference counts, destruction, command exchanges).
#pragma once

#include "port_name.h"
#include "tessaro.h"

#include <functional>
#include <mutex>
#include <string>

namespace tessaro {

std::mutex& slotLock(int slot);

// Whether the library is closing its ports on the way out: exchanges then fail at once,
// without waiting for a slot lock that a busy thread could otherwise keep taking first.
bool portsClosing();

// Finds or creates the port's device, counts a reference and reads the module's identity.
// On failure no reference is left behind: a port that does not open is never published in
// its slot, and a device whose module did not answer gets its reference back at once.
// opened, when given, is called once the port's device is open or shared and counted, before
// the identity queries: nothing the acquisition prints comes after it.
EApiStatus_t acquireDevice(EApiCommon::IatAI** device, const std::string& portName,
                           const std::function<void()>& opened = nullptr);

// Gives back one reference of the port's device; destroys it at the last one.
EApiStatus_t releaseDeviceByName(const std::string& portName);

// At unload: closes the ports of devices callers still hold; destroys those devices unless
// the process is exiting (another thread may still be inside one of them then).
void closeHeldDevices(bool processExiting);

// In a forked child, whose only thread is the one that forked: makes every slot lock and
// every held device's identity lock free, whoever held them in the parent.
void resetLocksAfterFork();

} // namespace tessaro
