/*
 * Maps the five known statuses to fixed words. Any other value becomes its code in hexadecimal.
 */
#include "status_text.h"

#include <cstdio>

namespace tessaro::client {

std::string statusText(EApiStatus_t status) {
    switch (status) {
    case EAPI_STATUS_SUCCESS: return "success";
    case EAPI_STATUS_INVALID_PARAMETER: return "invalid parameter";
    case EAPI_STATUS_ERROR: return "failed: no port, no valid module reply, or no range catalogue entry";
    case EAPI_STATUS_UNSUPPORTED: return "not supported by the module's firmware";
    case EAPI_STATUS_MORE_DATA: return "more data than the buffer holds";
    }
    // Reached for codes outside the switch, such as 0x12345678.
    return "unknown status " + statusHex(status);
}

std::string statusHex(EApiStatus_t status) {
    // "0x", eight digits and the terminator take 11 bytes. %08X pads with zeros, so 0x1F becomes
    // "0x0000001F".
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", status);
    return text;
}

} // namespace tessaro::client
