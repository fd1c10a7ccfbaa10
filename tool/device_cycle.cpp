#include "device_cycle.h"

#include "library_loader.h"

#include <cstdio>
#include <iostream>

namespace Vorlith {

namespace {

using tessaro::client::LoadedLibrary;
using tessaro::client::LoadFailure;

void showBindingMessage(const ShowMessage& showMessage, const LoadFailure& failure, const std::string& text) {
    // The platform's own words go to standard output; the box carries only the code.
    std::cout << failure.text << std::endl;
    showMessage(text);
}

// Whatever way a cycle ends, its lines are out before the window takes input again.
struct FlushAtEnd {
    ~FlushAtEnd() { flushDiagnostics(); }
};

void release(DeviceCycle& cycle, EApiAIDelDevice_t delDevice) {
    if (!cycle.device())
        return;
    cycle.resetLength();
    cycle.status = cycle.device()->getPortName(cycle.text, &cycle.length);
    if (cycle.status == EAPI_STATUS_SUCCESS) {
        // Released under the name the device reports, whatever the list showed.
        delDevice(std::string(cycle.text));
    } else {
        std::cout << "Get port name failed. Cannot delete device " << 0 << std::endl;
    }
}

} // namespace

void flushDiagnostics() {
    std::cout.flush();
    std::fflush(stdout);
}

void reportLoadFailure(const ShowMessage& showMessage, int code, const std::string& reason) {
    showBindingMessage(showMessage, LoadFailure{code, reason},
                       "Error code: " + std::to_string(code) + "\nError: Failed to load library!");
}

void runDeviceCycle(const std::string& libraryName, const ShowMessage& showMessage, int lookUpLine,
                    const std::string& portName, const std::function<void(DeviceCycle&)>& steps) {
    const FlushAtEnd flush;
    LoadFailure failure;
    // Freed on every way out, exceptions from the library included.
    const LoadedLibrary library(libraryName, failure);
    if (!library.loaded())
        reportLoadFailure(showMessage, failure.code, failure.text);

    DeviceCycle cycle;
    cycle.range.size = sizeof(_AI_VALRANGE_INFO_);

    // Both are looked up before either is checked, so the code is the one after the second.
    auto delDevice = reinterpret_cast<EApiAIDelDevice_t>(
        library.symbol("EApiAIDelDevice", failure));
    auto getDevice = reinterpret_cast<EApiAIGetDevice_t>(
        library.symbol("EApiAIGetDevice", failure));
    if (!delDevice || !getDevice) {
        showBindingMessage(showMessage, failure,
                           "Error code: " + std::to_string(failure.code) + "\nLine " + std::to_string(lookUpLine)
                               + " Error: Failed to load library!");
        return;
    }

    cycle.patAI[0] = nullptr;
    cycle.portName = portName;
    cycle.status = getDevice(cycle.patAI, cycle.portName);
    if (cycle.status == EAPI_STATUS_SUCCESS) {
        std::cout << "\n========== AI information " << 0 << " ==========\n";
        std::printf("Get device success. Address of patAI[%d]: %p, patAI[%d]: %p \n", 0,
                    static_cast<void*>(&cycle.patAI[0]), 0, static_cast<void*>(cycle.patAI[0]));
        steps(cycle);
    }
    // A failed acquisition that still stored a device is given back as well.
    release(cycle, delDevice);
}

} // namespace Vorlith
