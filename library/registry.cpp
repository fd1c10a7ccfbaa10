// The device registry and the exports that hand out and take back device objects.
#include "registry.h"

#include "device.h"
#include "diagnostics.h"
#include "lifecycle.h"

#include <atomic>
#include <cstdio>
#include <iostream>
#include <memory>
#include <new>

using EApiCommon::atAI;

namespace tessaro {

namespace {

// Zero-initialised storage: no code runs at load. Entries are written under their slot lock;
// they are atomic because EApiAIDelDeviceByAddr looks for a pointer without taking locks.
std::atomic<atAI*> slots[slotCount];
// std::mutex is constant-initialised and trivially destructible: ready before the load hook.
std::mutex slotLocks[slotCount];

std::atomic<bool> closing{false};

// Under the slot lock: gives back one reference and destroys the device at the last one.
void releaseLocked(int slot) {
    atAI* device = slots[slot].load();
    if (!device)
        return;
    if (--device->refCount <= 0) {
        slots[slot].store(nullptr);
        delete device;
    }
}

void reportConnectFailure(int32_t code, const std::string& portName) {
    if (std::FILE* file = diagnosticsFile())
        std::fprintf(file, "COM connect err=0x%X \n", static_cast<unsigned>(code));
    if (std::ostream* stream = diagnosticsStream())
        *stream << "Failed to connect " << portName << std::endl;
}

} // namespace

std::mutex& slotLock(int slot) { return slotLocks[slot]; }

bool portsClosing() { return closing.load(); }

EApiStatus_t acquireDevice(EApiCommon::IatAI** device, const std::string& portName,
                           const std::function<void()>& opened) {
    if (!device || *device)
        return EAPI_STATUS_INVALID_PARAMETER;
    watchForProcessExit();
    int slot = 0;
    if (EApiStatus_t status = portNameToSlot(portName, &slot); status != EAPI_STATUS_SUCCESS)
        return status;
    // Such a name fails like a port that does not exist, before the registry is looked at: it
    // must not open a file outside the port directory, nor share the device of its slot. So
    // does every port once the library is closing them.
    if (!portNameStaysInPortDirectory(portName) || closing.load()) {
        reportConnectFailure(os::connectOpenFailed, portName);
        return EAPI_STATUS_ERROR;
    }

    atAI* dev = nullptr;
    {
        std::lock_guard lock(slotLocks[slot]);
        dev = slots[slot].load();
        if (!dev) {
            auto created = std::make_unique<atAI>();
            created->slotIndex = slot;
            created->portName = portName;
            if (int32_t code = created->connect(portName); code != os::connectOk) {
                // Decided and destroyed under the lock: a device that never opened is never
                // seen by a second caller, who could otherwise outlive it.
                created->connectStatus = code;
                reportConnectFailure(code, portName);
                return EAPI_STATUS_ERROR;
            }
            created->resetIdentity();
            dev = created.release();
            slots[slot].store(dev);
        }
        ++dev->refCount;
    }
    if (opened)
        opened();

    // Asked again at every acquisition; the device stores what the module answers.
    char name[64];
    char firmware[64];
    uint32_t length = sizeof name;
    EApiStatus_t result = dev->getDevName(name, &length);
    length = sizeof firmware;
    result |= dev->getFwVersion(firmware, &length);
    if (result == EAPI_STATUS_SUCCESS) {
        *device = dev;
    } else {
        // Our own reference, taken above: the slot still holds this device.
        std::lock_guard lock(slotLocks[slot]);
        releaseLocked(slot);
    }
    return result;
}

EApiStatus_t releaseDeviceByName(const std::string& portName) {
    if (portName.empty())
        return EAPI_STATUS_INVALID_PARAMETER;
    int slot = 0;
    if (EApiStatus_t status = portNameToSlot(portName, &slot); status != EAPI_STATUS_SUCCESS)
        return status;
    // No device was ever acquired under such a name: it must not give back another's.
    if (!portNameStaysInPortDirectory(portName))
        return EAPI_STATUS_SUCCESS;
    std::lock_guard lock(slotLocks[slot]);
    releaseLocked(slot);
    return EAPI_STATUS_SUCCESS;
}

void closeHeldDevices(bool processExiting) {
    closing.store(true);
    for (int slot = 0; slot < slotCount; ++slot) {
        // Waits for an exchange in flight on the port, so none is cut off mid-line.
        std::lock_guard lock(slotLocks[slot]);
        atAI* device = slots[slot].load();
        if (!device)
            continue;
        if (processExiting) {
            // Other threads may still be inside the device: leave it allocated; its later
            // exchanges fail on the closed port. The process is ending, so no pause either.
            device->port->close();
        } else {
            slots[slot].store(nullptr);
            delete device;
        }
    }
}

void resetLocksAfterFork() {
    // A held lock's owner is a thread that does not exist here; constructing the lock anew is
    // the only way to free it. A device may be left mid-exchange, which at worst makes the
    // child's next exchange on it read a stale line; the port itself stays the parent's.
    for (int slot = 0; slot < slotCount; ++slot) {
        new (&slotLocks[slot]) std::mutex;
        if (atAI* device = slots[slot].load())
            device->resetIdentityLock();
    }
}

} // namespace tessaro

extern "C" {

TESSARO_API EApiStatus_t EApiAIGetDevice(EApiCommon::IatAI** device, std::string portName) {
    if (!device || *device)
        return EAPI_STATUS_INVALID_PARAMETER;
    return tessaro::acquireDevice(device, portName);
}

TESSARO_API EApiStatus_t EApiAIDelDevice(std::string portName) {
    if (portName.empty())
        return EAPI_STATUS_INVALID_PARAMETER;
    return tessaro::releaseDeviceByName(portName);
}

TESSARO_API EApiStatus_t EApiAIDelDeviceByAddr(EApiCommon::IatAI** device) {
    if (!device || !*device)
        return EAPI_STATUS_INVALID_PARAMETER;
    for (int slot = 0; slot < tessaro::slotCount; ++slot) {
        if (tessaro::slots[slot].load() != *device)
            continue;
        {
            std::lock_guard lock(tessaro::slotLocks[slot]);
            // The slot may have been emptied or refilled since the scan: release only the
            // caller's own device.
            if (tessaro::slots[slot].load() == *device)
                tessaro::releaseLocked(slot);
        }
        *device = nullptr;
        return EAPI_STATUS_SUCCESS;
    }
    return EAPI_STATUS_INVALID_PARAMETER;
}

} // extern "C"
