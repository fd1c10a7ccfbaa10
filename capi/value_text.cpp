/*
 * Turns a module's value text into doubles without using the process's locale. parseValue admits
 * only the characters the module writes and then has std::from_chars convert the rest. splitValues
 * cuts an all-channels reply at each sign, parses every piece with parseValue, and refuses the
 * whole reply if one piece is bad or the count is wrong.
 */
#include "value_text.h"

#include <charconv>

namespace tessaro::capi {

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSign(char c) { return c == '+' || c == '-'; }
} // namespace

std::optional<double> parseValue(std::string_view text) {
    bool negative = false;
    // std::from_chars takes no leading '+', so either sign is taken off here and applied to the
    // result at the end: "-3" has "3" parsed and returns -3.
    if (!text.empty() && isSign(text.front())) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars would also take "inf", "nan" and exponents; the module sends none of them.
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
    if (digits == 0 || points > 1)
        return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return negative ? -value : value;
}

std::optional<std::vector<double>> splitValues(std::string_view text, size_t channels) {
    std::vector<double> values;
    while (!text.empty()) {
        if (!isSign(text.front()))
            return std::nullopt;
        // A piece runs from its sign up to the next sign: in "+01.250-02.000" the first piece
        // stops at index 7. A lone "+" reaches parseValue with no digits and fails.
        size_t next = 1;
        while (next < text.size() && !isSign(text[next]))
            ++next;
        std::optional<double> value = parseValue(text.substr(0, next));
        if (!value)
            return std::nullopt;
        values.push_back(*value);
        text.remove_prefix(next);
    }
    if (values.size() != channels)
        return std::nullopt;
    return values;
}

} // namespace tessaro::capi
