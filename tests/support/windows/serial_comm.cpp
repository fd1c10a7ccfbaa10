#include "serial_comm.h"

#include <windows.h>

#include <stdexcept>
#include <vector>

namespace tessaro::test {

namespace {

constexpr const wchar_t* keyPath = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Like the system's own key, the tests' values do not outlive the wine server.
HKEY openKey() {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot open HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM");
    return key;
}

} // namespace

void setSerialCommValue(const std::string& deviceName, const std::string& portName) {
    setSerialCommValue(widen(deviceName), widen(portName));
}

void setSerialCommValue(const std::wstring& name, const std::wstring& data) {
    HKEY key = openKey();
    const LSTATUS result = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                          static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    if (result != ERROR_SUCCESS)
        throw std::runtime_error("cannot write a SERIALCOMM value");
}

void deleteSerialCommValue(const std::string& deviceName) {
    HKEY key = openKey();
    RegDeleteValueW(key, widen(deviceName).c_str());
    RegCloseKey(key);
}

void clearSerialComm() {
    HKEY key = openKey();
    std::vector<std::wstring> names;
    for (DWORD index = 0;; ++index) {
        wchar_t name[16384];
        DWORD length = 16384;
        if (RegEnumValueW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    for (const std::wstring& name : names)
        RegDeleteValueW(key, name.c_str());
    RegCloseKey(key);
}

} // namespace tessaro::test
