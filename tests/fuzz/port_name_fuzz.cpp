// Arbitrary bytes as a port name and as a driver's device name: the hand-written rules agree
// with the regular expressions they replace, and a name that could leave the port directory is
// always caught.
#include "port_name.h"
#include "fuzz_check.h"

#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

using tessaro::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);

    static const std::regex portPattern("(COM|com)([1-9]\\d?)$", std::regex::ECMAScript);
    int slot = -1;
    const bool mapped = tessaro::portNameToSlot(name, &slot) == EAPI_STATUS_SUCCESS;
    std::smatch match;
    bool expected = false;
    int expectedSlot = -1;
    if (name.size() <= tessaro::maxPortNameLength && std::regex_search(name, match, portPattern)) {
        expectedSlot = std::stoi(match[2].str()) - 1;
        expected = expectedSlot < tessaro::slotCount;
    }
    check(mapped == expected);
    if (mapped)
        check(slot == expectedSlot);

    const bool plain = tessaro::portNameStaysInPortDirectory(name);
    check(plain == (name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
                    name.find('\0') == std::string::npos));

    static const std::regex vcp("VCP", std::regex::ECMAScript | std::regex::icase);
    check(tessaro::isVcpDeviceName(name) == std::regex_search(name, vcp));
    return 0;
}
