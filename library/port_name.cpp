#include "port_name.h"

#include <algorithm>

namespace tessaro {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the three characters before `end` are "COM" or "com" (not a mix of the two).
bool comBefore(std::string_view name, size_t end) {
    if (end < 3)
        return false;
    const std::string_view prefix = name.substr(end - 3, 3);
    return prefix == "COM" || prefix == "com";
}

char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

} // namespace

EApiStatus_t portNameToSlot(std::string_view name, int* slot) {
    if (name.size() > maxPortNameLength || name.empty() || !isDigit(name.back()))
        return EAPI_STATUS_INVALID_PARAMETER;
    const size_t n = name.size();
    int number = 0;
    // Two digits, the first not zero (COM10 to COM32), else one digit 1 to 9.
    if (n >= 2 && isDigit(name[n - 2]) && name[n - 2] != '0' && comBefore(name, n - 2))
        number = (name[n - 2] - '0') * 10 + (name[n - 1] - '0');
    else if (name[n - 1] != '0' && comBefore(name, n - 1))
        number = name[n - 1] - '0';
    if (number < 1 || number > slotCount)
        return EAPI_STATUS_INVALID_PARAMETER;
    *slot = number - 1;
    return EAPI_STATUS_SUCCESS;
}

bool portNameStaysInPortDirectory(std::string_view name) {
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool isVcpDeviceName(std::string_view deviceName) {
    constexpr std::string_view vcp = "VCP";
    return std::search(deviceName.begin(), deviceName.end(), vcp.begin(), vcp.end(),
                       [](char a, char b) { return asciiUpper(a) == b; }) != deviceName.end();
}

} // namespace tessaro
