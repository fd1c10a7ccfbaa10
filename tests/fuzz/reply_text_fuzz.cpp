// Arbitrary bytes as a module's reply line: copying its text never writes past the caller's
// buffer or the line, the length always counts what was written, and the range-code reading
// never reads past the terminator.
#include "reply_text.h"
#include "fuzz_check.h"

#include <cstdint>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <vector>

using tessaro::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    // First byte: the caller's buffer length; second: the start position (1, 3 or 6 in use).
    const uint32_t capacity = data[0];
    const size_t position = data[1] % 8;
    char reply[tessaro::replyLineSize] = {};
    std::memcpy(reply, data + 2, std::min(size - 2, sizeof reply - 1));

    // The buffer is exactly as long as the caller says; ASan catches a write past it.
    std::vector<char> buffer(capacity == 0 ? 1 : capacity, '#');
    uint32_t length = capacity;
    const EApiStatus_t status = tessaro::copyReplyText(buffer.data(), reply, &length, position);
    if (status == EAPI_STATUS_SUCCESS) {
        // Only a whole acceptance is ever passed on: '!' or '>' first, its CR last.
        const size_t line = strnlen(reply, sizeof reply);
        check((reply[0] == '!' || reply[0] == '>') && reply[line - 1] == '\r');
    }
    if (status == EAPI_STATUS_SUCCESS && capacity != 0) {
        check(length < capacity);
        check(buffer[length] == '\0');
        check(std::memcmp(buffer.data(), reply + position, length) == 0);
    } else {
        check(length == capacity);
        check(status == EAPI_STATUS_SUCCESS || status == EAPI_STATUS_ERROR);
    }

    std::vector<char> text(reply, reply + std::strlen(reply) + 1);
    uint32_t value = 0;
    const bool digits = tessaro::parseHexNumber(text.data(), &value);
    // A number is read exactly when a hexadecimal digit follows the blanks, sign and prefix.
    const char* p = text.data();
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (*p == '+' || *p == '-')
        ++p;
    check(digits == (std::isxdigit(static_cast<unsigned char>(*p)) != 0));
    return 0;
}
