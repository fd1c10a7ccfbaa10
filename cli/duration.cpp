/*
 * Reads a number with an optional s, m, h or d suffix and scales it by 1, 60, 3600 or 86400 to
 * give seconds.
 */
#include "duration.h"

#include <cmath>
#include <cstdlib>

namespace tessaro::cli {

bool parseDuration(const std::string& text, double& seconds) {
    if (text.empty())
        return false;
    double factor = 1;
    std::string number = text;
    switch (text.back()) {
    case 's':
        number.pop_back();
        break;
    case 'm':
        factor = 60;
        number.pop_back();
        break;
    case 'h':
        factor = 3600;
        number.pop_back();
        break;
    case 'd':
        factor = 86400;
        number.pop_back();
        break;
    default:
        break;
    }
    // Only digits and dots pass, so signs, exponents and other letters are refused before strtod
    // runs. For example, 1.5h gives 1.5 × 3600 = 5400 seconds.
    if (number.empty() || number.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    char* end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    // strtod must consume the whole text, which refuses 1.2.3, and the value must be positive,
    // which refuses 0.
    if (end != number.c_str() + number.size() || !std::isfinite(value) || value <= 0)
        return false;
    seconds = value * factor;
    return true;
}

} // namespace tessaro::cli
