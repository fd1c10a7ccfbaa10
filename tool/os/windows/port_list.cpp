// Serial port names on Windows: the data of the values of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM,
// the table the library enumerates. A machine without serial ports has no such key: no ports.
#include "os/platform.h"

#include <windows.h>

#include <memory>
#include <type_traits>

namespace Vorlith::os {

namespace {

const char* const source = "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM";

// Wide text into the 8-bit code page; false when it cannot be converted.
bool narrow(const wchar_t* wide, std::string& text) {
    const int size = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return false;
    std::string buffer(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide, -1, buffer.data(), size, nullptr, nullptr);
    text.assign(buffer.c_str());
    return true;
}

struct KeyCloser {
    void operator()(HKEY key) const { RegCloseKey(key); }
};

std::string failureText(LSTATUS code) {
    return std::string("Cannot list serial ports in ") + source + ": error " + std::to_string(code);
}

} // namespace

PortListing listSerialPorts() {
    PortListing listing;
    listing.source = source;
    HKEY opening = nullptr;
    const LSTATUS opened =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &opening);
    if (opened == ERROR_FILE_NOT_FOUND)
        return listing;
    if (opened != ERROR_SUCCESS) {
        listing.failed = true;
        listing.failure = failureText(opened);
        return listing;
    }
    // Closed on every way out, a throwing allocation of a name included.
    const std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser> key(opening);
    LSTATUS result = ERROR_SUCCESS;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        wchar_t data[64] = {};
        DWORD nameLength = 256;
        DWORD dataSize = sizeof data - sizeof(wchar_t); // room for a terminator the data may lack
        result = RegEnumValueW(key.get(), index, name, &nameLength, nullptr, nullptr, reinterpret_cast<BYTE*>(data),
                               &dataSize);
        if (result == ERROR_MORE_DATA)
            continue; // no port name is that long
        if (result != ERROR_SUCCESS)
            break;
        data[dataSize / sizeof(wchar_t)] = L'\0';
        std::string port;
        if (narrow(data, port) && !port.empty())
            listing.names.push_back(port);
    }
    if (result != ERROR_NO_MORE_ITEMS) {
        listing.failed = true;
        listing.failure = failureText(result);
        listing.names.clear();
    }
    return listing;
}

} // namespace Vorlith::os
