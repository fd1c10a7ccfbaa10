/*
 * Probes a port after a failed open. It rejects a name whose device path leaves the device
 * namespace, then opens the path for exclusive access and sorts the open's error into a reason. A
 * handle that does not belong to a character device is not a serial port. FileHandle closes the
 * probe's handle on every return. portPresent only asks whether the COM name is still mapped.
 */
#include "os/port_probe.h"

#include "os/device_path.h"

#include <windows.h>

namespace tessaro::client::os {

namespace {

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle() {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

} // namespace

OpenDiagnosis probePort(const std::string& portName) {
    const std::string path = tessaro::os::devicePath(portName);
    if (!tessaro::os::pathStaysInDeviceNamespace(path))
        return {OpenFailure::badName, "not a valid port name: a port is a name such as COM3, not a path"};
    // A share mode of 0 asks for sole access, so any other holder makes the open fail.
    const FileHandle port(
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (port.get() == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A port held elsewhere shows up as one of these two errors.
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
            return {OpenFailure::heldByAnotherProgram, openFailureText(OpenFailure::heldByAnotherProgram)};
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return {OpenFailure::noSuchPort, "no such port (" + path + " does not exist)"};
        return {OpenFailure::noSuchPort, "cannot open " + path + " (error " + std::to_string(error) + ")"};
    }
    // Serial ports are character devices, so any other file type is reported as not a serial port.
    if (GetFileType(port.get()) != FILE_TYPE_CHAR)
        return {OpenFailure::notATerminal, path + " is not a serial port"};
    return {OpenFailure::noModuleAnswered, openFailureText(OpenFailure::noModuleAnswered)};
}

bool portPresent(const std::string& portName) {
    char target[1024];
    // The COM name stays mapped for as long as its driver's device exists.
    return QueryDosDeviceA(portName.c_str(), target, sizeof target) != 0 || GetLastError() != ERROR_FILE_NOT_FOUND;
}

} // namespace tessaro::client::os
