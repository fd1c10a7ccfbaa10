/*
 * Checks a port name against the library's naming rule, finds the port directory from the
 * environment, and orders names the way the library scans them.
 */
#include "port_names.h"

#include <algorithm>
#include <cstdlib>
#include <regex>

namespace tessaro::cli {

std::optional<int> portNumber(const std::string& name) {
    if (name.size() > 13)
        return std::nullopt;
    // regex_search with $ anchors only the end, so a prefix passes within the 13 characters:
    // ttyCOM12 gives 12. [1-9] forbids a leading zero.
    static const std::regex pattern("(COM|com)([1-9]\\d?)$", std::regex::ECMAScript);
    std::smatch match;
    if (!std::regex_search(name, match, pattern))
        return std::nullopt;
    const int number = std::stoi(match[2].str());
    if (number > 32)
        return std::nullopt;
    return number;
}

std::string portDirectory() {
    const char* dir = std::getenv("TESSARO_PORT_DIR");
    return dir && *dir ? std::string(dir) : std::string("/dev");
}

bool portNameLess(const std::string& a, const std::string& b) {
    // Length decides first, so COM9 sorts before COM10.
    if (a.size() != b.size())
        return a.size() < b.size();
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

} // namespace tessaro::cli
