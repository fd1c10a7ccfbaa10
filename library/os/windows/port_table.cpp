// The serial-port table on Windows: the values of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM. Each
// value's name is the driver's device name (\Device\VCP0), its data the port name (COM3).
#include "os/port_table.h"

#include <windows.h>

#include <cstdlib>

namespace tessaro::os {

namespace {

// The key's buffers: a value name of up to 127 characters, data of up to 32 bytes. A longer
// one makes RegEnumValueW answer ERROR_MORE_DATA, which fails the whole listing.
constexpr DWORD nameCapacity = maxDeviceNameLength + 1;
constexpr DWORD dataCapacity = 32;
static_assert(dataCapacity / sizeof(wchar_t) == maxPortNameLength + 1);

class RegistryKey {
public:
    ~RegistryKey() {
        if (key_)
            RegCloseKey(key_);
    }
    HKEY* out() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// Wide text into an 8-bit buffer of `capacity` bytes with the runtime's conversion.
bool narrow(const wchar_t* wide, size_t capacity, std::string& text) {
    std::string buffer(capacity, '\0');
    size_t converted = 0;
    if (wcstombs_s(&converted, buffer.data(), capacity, wide, _TRUNCATE) != 0)
        return false;
    text.assign(buffer.c_str());
    return true;
}

} // namespace

EApiStatus_t readPortTable(std::vector<PortTableEntry>& entries, std::string& reason) {
    entries.clear();
    RegistryKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, key.out()) !=
        ERROR_SUCCESS) {
        reason = "cannot open HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM";
        return EAPI_STATUS_ERROR;
    }
    LSTATUS result = ERROR_SUCCESS;
    for (DWORD index = 0;; ++index) {
        wchar_t name[nameCapacity];
        wchar_t data[dataCapacity / sizeof(wchar_t) + 1]; // room for a terminator after full data
        DWORD nameLength = nameCapacity;
        DWORD dataSize = dataCapacity;
        result = RegEnumValueW(key.get(), index, name, &nameLength, nullptr, nullptr,
                               reinterpret_cast<BYTE*>(data), &dataSize);
        if (result != ERROR_SUCCESS)
            break;
        data[dataSize / sizeof(wchar_t)] = L'\0'; // the data need not end in a terminator
        PortTableEntry entry;
        // A text that the 8-bit code page cannot hold names no port we could open: skip it
        // rather than list an empty or mangled name.
        if (!narrow(name, nameCapacity, entry.deviceName) || !narrow(data, dataCapacity, entry.portName))
            continue;
        entries.push_back(std::move(entry));
    }
    if (result != ERROR_NO_MORE_ITEMS) {
        entries.clear();
        reason = result == ERROR_MORE_DATA
                     ? "HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM holds a name longer than the library accepts"
                     : "cannot read HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM (error " +
                           std::to_string(result) + ")";
        return EAPI_STATUS_ERROR;
    }
    return EAPI_STATUS_SUCCESS;
}

} // namespace tessaro::os
