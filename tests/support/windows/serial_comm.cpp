/*
 * Writes, removes and clears values under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM through the Windows
 * registry API. Each public function opens the key afresh and holds it in a RegistryKey, whose
 * deleter closes it when the function returns. Setting, deleting by name and clearing create the
 * key as volatile when it is absent. Deleting by port only opens an existing key and does nothing
 * without one. Narrow strings are widened before they reach the wide-character calls.
 */
#include "serial_comm.h"

#include <windows.h>

#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace tessaro::test {

namespace {

constexpr const wchar_t* keyPath = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

// Each char becomes one wchar_t by value, with no code-page conversion.
std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

struct KeyCloser {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
// An open registry key, closed with its owner.
using RegistryKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

// Like the system's own key, the tests' values do not outlive the wine server.
RegistryKey openKey() {
    HKEY key = nullptr;
    // REG_OPTION_VOLATILE takes effect only when the key is created here; a key that already
    // exists keeps its own option.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot open HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM");
    return RegistryKey(key);
}

} // namespace

void setSerialCommValue(const std::string& deviceName, const std::string& portName) {
    setSerialCommValue(widen(deviceName), widen(portName));
}

void setSerialCommValue(const std::wstring& name, const std::wstring& data) {
    const RegistryKey key = openKey();
    // The size counts the terminating null: "COM3" is 4 characters plus 1, times 2 bytes, giving
    // 10.
    if (RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS)
        throw std::runtime_error("cannot write a SERIALCOMM value");
}

void deleteSerialCommValue(const std::string& deviceName) {
    const RegistryKey key = openKey();
    // The result is ignored, so removing a value that is not there is not an error.
    RegDeleteValueW(key.get(), widen(deviceName).c_str());
}

void deleteSerialCommPort(const std::string& portName) {
    HKEY opened = nullptr;
    // Unlike openKey this never creates the key: if it cannot be opened there is nothing to
    // remove.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_ALL_ACCESS, &opened) != ERROR_SUCCESS)
        return;
    const RegistryKey key(opened);
    const std::wstring wanted = widen(portName);
    for (DWORD index = 0;; ++index) {
        wchar_t name[16384];
        DWORD nameLength = 16384;
        wchar_t data[256] = {};
        // One wchar_t is held back, so the zeroed buffer keeps a terminator and the comparison
        // below can read data as a string.
        DWORD dataSize = sizeof data - sizeof(wchar_t);
        // Any failure ends the search, including the end of the values.
        if (RegEnumValueW(key.get(), index, name, &nameLength, nullptr, nullptr, reinterpret_cast<BYTE*>(data),
                          &dataSize) != ERROR_SUCCESS)
            break;
        if (wanted == data) {
            RegDeleteValueW(key.get(), name);
            break;
        }
    }
}

void clearSerialComm() {
    const RegistryKey key = openKey();
    std::vector<std::wstring> names;
    // All names are collected before any is deleted, since deleting during enumeration by index
    // would shift the later values down and skip some.
    for (DWORD index = 0;; ++index) {
        wchar_t name[16384];
        DWORD length = 16384;
        if (RegEnumValueW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        // length comes back as the character count without the null, so the string is built from
        // exactly that many characters.
        names.emplace_back(name, length);
    }
    for (const std::wstring& name : names)
        RegDeleteValueW(key.get(), name.c_str());
}

} // namespace tessaro::test
