// Serial ports on Windows: a COM device opened exclusively and synchronously, with time-outs
// that make a read of one byte return at once.
#include "os/serial_port.h"
#include "os/device_path.h"

#include <windows.h>

namespace tessaro::os {

namespace {

HANDLE win32Handle(PortHandle handle) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle)); }

static_assert(static_cast<std::intptr_t>(invalidPortHandle) == -1, "INVALID_HANDLE_VALUE is -1");

// Reads return at once with what has arrived; a write may take 50 ms per byte + 200 ms.
bool setTimeouts(HANDLE port) {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 50;
    timeouts.WriteTotalTimeoutConstant = 200;
    return SetCommTimeouts(port, &timeouts) != 0;
}

// 8N1, binary, no flow control of any kind, DTR and RTS held low.
bool setLineSettings(HANDLE port, int32_t baudRate) {
    DCB dcb{};
    static_assert(sizeof dcb == 28, "the line-settings record is 28 bytes long");
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = static_cast<DWORD>(baudRate);
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = FALSE;
    dcb.XonLim = 2;
    dcb.XoffLim = 4;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    // Unused with XON/XOFF off; kept as the modules' own software has always set them.
    dcb.XonChar = 0x13;
    dcb.XoffChar = 0x19;
    dcb.ErrorChar = 0;
    dcb.EofChar = 0;
    dcb.EvtChar = 0;
    return SetCommState(port, &dcb) != 0;
}

} // namespace

int32_t openPort(const std::string& path, int32_t baudRate, PortHandle* handle) {
    *handle = invalidPortHandle;
    if (!pathStaysInDeviceNamespace(path))
        return connectOpenFailed;
    HANDLE port = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0 /* no sharing */, nullptr,
                              OPEN_EXISTING, 0 /* synchronous */, nullptr);
    if (port == INVALID_HANDLE_VALUE)
        return connectOpenFailed;
    // All three steps run whatever the earlier ones gave; the code is that of the last failure.
    int32_t code = connectOk;
    if (!SetCommMask(port, 0))
        code = connectEventMaskRefused;
    if (!setTimeouts(port))
        code = connectTimeoutsRefused;
    if (!setLineSettings(port, baudRate))
        code = connectLineSettingsRefused;
    if (code != connectOk) {
        CloseHandle(port);
        return code;
    }
    *handle = PortHandle{reinterpret_cast<std::intptr_t>(port)};
    return connectOk;
}

ReadResult readByte(PortHandle handle, char* byte) {
    DWORD got = 0;
    if (!ReadFile(win32Handle(handle), byte, 1, &got, nullptr))
        return ReadResult::gone; // the device was removed, or the handle broke
    return got == 1 ? ReadResult::byte : ReadResult::noData;
}

bool writeAll(PortHandle handle, const char* data, size_t size) {
    // The write time-outs bound the call; a short count means they ran out.
    DWORD written = 0;
    return WriteFile(win32Handle(handle), data, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

void closePort(PortHandle handle) {
    if (handle != invalidPortHandle)
        CloseHandle(win32Handle(handle));
}

} // namespace tessaro::os
