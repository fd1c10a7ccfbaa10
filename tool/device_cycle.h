// One device cycle: what every user operation (Search, Apply, Refresh) runs around its own
// steps. The library is loaded by file name for the cycle only, so each operation starts from
// a freshly loaded library (which re-reads its range file) and leaves nothing loaded.
#pragma once

#include "tessaro.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Vorlith {

// What a cycle hands to an operation's steps. Everything here lives for one cycle only.
struct DeviceCycle {
    EApiCommon::IatAI* patAI[1] = {nullptr}; // patAI[0] is the device pointer
    std::string portName;
    char text[256] = {};                     // every text result of the cycle in turn
    uint32_t length = sizeof text;           // reset to 256 before every text call
    _AI_VALRANGE_INFO_ range{};              // reused for every channel of the cycle
    EApiStatus_t status = EAPI_STATUS_SUCCESS;

    EApiCommon::IatAI* device() const { return patAI[0]; }
    void resetLength() { length = sizeof text; }
};

// Shows a library-binding failure in a message box.
using ShowMessage = std::function<void(const std::string& text)>;

// Standard output is fully buffered when it is a pipe or a file: printf lines would wait there
// for the next operation (and die with the process). Every operation ends with this.
void flushDiagnostics();

// Shows "Error code: <code>\nError: Failed to load library!" after writing the platform's
// reason to standard output.
void reportLoadFailure(const ShowMessage& showMessage, int code, const std::string& reason);

// Runs one cycle on portName (8-bit text): load libraryName, look up EApiAIDelDevice and
// EApiAIGetDevice (lookUpLine names the operation in the look-up message), obtain the device,
// run steps on it, release it under the name getPortName reports, unload. steps runs only when
// the device was obtained.
void runDeviceCycle(const std::string& libraryName, const ShowMessage& showMessage, int lookUpLine,
                    const std::string& portName, const std::function<void(DeviceCycle&)>& steps);

} // namespace Vorlith
