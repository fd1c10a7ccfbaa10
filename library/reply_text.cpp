/*
 * Checks that a module reply line is a whole acceptance, copies its text from a position up to the
 * carriage return, and parses hexadecimal numbers.
 */
#include "reply_text.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tessaro {

bool replyAccepted(const char* reply) {
    const size_t length = strnlen(reply, replyLineSize);
    // A line that starts with NUL fails the first test, so reply[length - 1] is never read with
    // length 0.
    return (reply[0] == '!' || reply[0] == '>') && reply[length - 1] == '\r';
}

EApiStatus_t copyReplyText(char* destination, const char* reply, uint32_t* length, size_t position) {
    if (!destination || !length)
        return EAPI_STATUS_INVALID_PARAMETER;
    if (!replyAccepted(reply))
        return EAPI_STATUS_ERROR;
    if (*length == 0)
        return EAPI_STATUS_SUCCESS;
    const size_t lineLength = strnlen(reply, replyLineSize);
    // Worked example: with "!12AB\r", lineLength is 6 and position 1, so n is 4 and the copy is
    // "12AB". When position is past the text, n is 0 and the result is empty.
    size_t n = lineLength > position + 1 ? lineLength - 1 - position : 0;
    // Taking *length - 1 leaves room for the NUL. *length is never 0 here because of the earlier
    // return.
    n = std::min({n, static_cast<size_t>(*length) - 1, replyLineSize - position});
    std::memcpy(destination, reply + position, n);
    destination[n] = '\0';
    *length = static_cast<uint32_t>(n);
    return EAPI_STATUS_SUCCESS;
}

bool parseHexNumber(const char* text, uint32_t* result) {
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    // The 0x prefix is skipped only when a hex digit follows it, so "0x" alone parses as 0 from
    // its leading '0'.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && std::isxdigit(static_cast<unsigned char>(text[2])))
        text += 2;
    if (!std::isxdigit(static_cast<unsigned char>(*text)))
        return false;
    uint64_t value = 0;
    bool overflow = false;
    for (; std::isxdigit(static_cast<unsigned char>(*text)); ++text) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
        value = value * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'A' + 10);
        // Clamping after each digit keeps a long digit string from overflowing the 64-bit value.
        if (value > 0xFFFFFFFFu) {
            overflow = true;
            value = 0xFFFFFFFFu;
        }
    }
    if (overflow)
        *result = 0xFFFFFFFFu;
    else
        *result = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(value)) : static_cast<uint32_t>(value);
    return true;
}

} // namespace tessaro
