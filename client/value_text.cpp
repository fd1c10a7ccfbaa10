/*
 * parseValue checks the characters by hand, then converts with from_chars in fixed format, which
 * ignores the locale. splitChannelTexts cuts a reply at every sign.
 */
#include "value_text.h"

#include <charconv>

namespace tessaro::client {

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSign(char c) { return c == '+' || c == '-'; }
} // namespace

std::optional<double> parseValue(std::string_view text) {
    bool negative = false;
    if (!text.empty() && isSign(text.front())) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars alone would also take "inf", "nan" and exponents.
    size_t digits = 0;
    size_t points = 0;
    for (char c : text) {
        if (isDigit(c))
            ++digits;
        else if (c == '.')
            ++points;
        else
            return std::nullopt;
    }
    // "+" and "." have no digits, and "1.2.3" has two points.
    if (digits == 0 || points > 1)
        return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    // The sign is applied after conversion, so "-0" gives negative zero.
    return negative ? -value : value;
}

std::vector<std::string> splitChannelTexts(std::string_view text) {
    std::vector<std::string> values;
    if (text.empty() || !isSign(text.front()))
        return values;
    while (!text.empty()) {
        // The scan starts past the piece's own sign. For "+01.250-02.000" it stops at index 7,
        // giving "+01.250" and then "-02.000". "+-" gives "+" and "-".
        size_t next = 1;
        while (next < text.size() && !isSign(text[next]))
            ++next;
        values.emplace_back(text.substr(0, next));
        text.remove_prefix(next);
    }
    return values;
}

} // namespace tessaro::client
