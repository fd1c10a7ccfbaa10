/*
 * Cuts an all-channels reply into signed value texts, and turns one value text into a finite
 * double.
 */
#include "value_text.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace tessaro::cli {

namespace {
bool isSign(char c) { return c == '+' || c == '-'; }
} // namespace

std::vector<std::string> splitChannelValues(const std::string& text) {
    std::vector<std::string> values;
    if (text.empty() || !isSign(text[0]))
        return values;
    size_t start = 0;
    for (size_t i = 1; i <= text.size(); ++i) {
        // A sign right after an exponent's E belongs to the number before it.
        const bool startsValue = i < text.size() && isSign(text[i]) && text[i - 1] != 'e' && text[i - 1] != 'E';
        if (i == text.size() || startsValue) {
            values.push_back(text.substr(start, i - start));
            start = i;
        }
    }
    return values;
}

std::optional<double> valueNumber(const std::string& text) {
    // strtod would skip leading space, so a leading space is refused here; the whole text must
    // then be consumed.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // An ERANGE result, infinity or NaN gives nothing, as does any trailing text.
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace tessaro::cli
