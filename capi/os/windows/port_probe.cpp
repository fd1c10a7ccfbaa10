/*
 * Tells why the library could not open a Windows port by opening \\.\<name> once more with no
 * sharing allowed. A refusal means another program holds it, any other failure means no port, and
 * an open that works is closed at once.
 */
#include "port_probe.h"

#include <windows.h>

namespace tessaro::capi {

tessaro_open_failure probePort(const std::string& portName) {
    // Only a plain device name may follow "\\.\", as in the library.
    if (portName.find_first_of("\\/:") != std::string::npos)
        return TESSARO_OPEN_NO_PORT;
    const std::string path = "\\\\.\\" + portName;
    HANDLE port = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? TESSARO_OPEN_PORT_IN_USE
                                                                                : TESSARO_OPEN_NO_PORT;
    }
    CloseHandle(port);
    return TESSARO_OPEN_NO_ANSWER;
}

} // namespace tessaro::capi
