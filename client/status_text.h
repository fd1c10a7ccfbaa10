// The library's five status codes in words: one vocabulary for every front end (the command
// line's messages, the C interface's tessaro_status_text, and through it Python's exceptions).
#pragma once

#include "tessaro.h"

#include <string>

namespace tessaro::client {

// "success", "invalid parameter", ...; "unknown status 0x12345678" for any other code.
std::string statusText(EApiStatus_t status);

// 0xFFFFF0FF: how a status is shown beside its words.
std::string statusHex(EApiStatus_t status);

} // namespace tessaro::client
