/*
 * Checks the command-line texts of `tessaro serve`: the listen address, the broker URL and the
 * topic prefix. Each parser sets its error sentence first, returns false with it on any failed
 * check, and fills its outputs and clears the error only when the whole text passes. isLoopback
 * then tells whether a parsed listen host reaches only this machine.
 */
#include "serve_options.h"

#include <arpa/inet.h>
#include <cmath>
#include <cstdlib>
#include <netinet/in.h>

namespace tessaro::serve {

bool parseListen(const std::string& text, std::string& host, int& port, std::string& error) {
    // The error is set before any check so that every early return carries it; only a bad address
    // replaces it with a more specific sentence.
    error = "give the address to listen on as HOST:PORT, such as 127.0.0.1:9750: " + text;
    // The last colon splits host from port, so "[::1]:9750" splits before 9750 and not inside the
    // address; a leading colon means an empty host and fails.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    std::string address = text.substr(0, colon);
    const std::string digits = text.substr(colon + 1);
    // Brackets are stripped only when something is inside them: "[]" has size 2, is kept as it is,
    // and then fails inet_pton.
    if (address.size() > 2 && address.front() == '[' && address.back() == ']')
        address = address.substr(1, address.size() - 2);
    else if (address.find(':') != std::string::npos)
        return false; // an IPv6 address needs its brackets
    // At most five digits keeps atoi from overflowing; 0 passes and means any free port.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int number = std::atoi(digits.c_str());
    if (number > 65535)
        return false;
    in6_addr v6{};
    in_addr v4{};
    // Only "localhost" or a numeric IPv4 or IPv6 address passes; no other host name is resolved.
    if (address != "localhost" && inet_pton(AF_INET, address.c_str(), &v4) != 1 &&
        inet_pton(AF_INET6, address.c_str(), &v6) != 1) {
        error = "not a numeric IP address to listen on: " + address;
        return false;
    }
    host = address;
    port = number;
    error.clear();
    return true;
}

bool isLoopback(const std::string& host) {
    if (host == "localhost")
        return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6) ||
               (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    return false;
}

bool parseMqttUrl(const std::string& url, std::string& host, int& port, bool& tls, std::string& error) {
    error = "give the broker as mqtt://HOST[:PORT] or mqtts://HOST[:PORT]: " + url;
    std::string rest;
    // rfind at position 0 can only match at the start, so this is a prefix test.
    if (url.rfind("mqtt://", 0) == 0) {
        tls = false;
        rest = url.substr(7);
    } else if (url.rfind("mqtts://", 0) == 0) {
        tls = true;
        rest = url.substr(8);
    } else {
        return false;
    }
    // One trailing slash is tolerated; any other path, user info, query, fragment or space rejects
    // the URL.
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    if (rest.empty() || rest.find_first_of("/@?# ") != std::string::npos)
        return false;
    std::string name = rest;
    std::string digits;
    // "[::1]:8883" gives name ::1 and digits 8883; "[]" (close == 1), or anything but a colon
    // after the bracket, fails.
    if (rest.front() == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos || close == 1)
            return false;
        name = rest.substr(1, close - 1);
        const std::string after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return false;
            digits = after.substr(1);
            if (digits.empty())
                return false;
        }
    } else {
        const size_t colon = rest.find(':');
        if (colon != std::string::npos) {
            if (rest.find(':', colon + 1) != std::string::npos)
                return false; // an IPv6 address needs its brackets
            name = rest.substr(0, colon);
            digits = rest.substr(colon + 1);
            if (digits.empty())
                return false;
        }
    }
    if (name.empty())
        return false;
    // Without digits the port is 1883 for mqtt and 8883 for mqtts; unlike the listen port, 0 is
    // refused.
    int number = tls ? 8883 : 1883;
    if (!digits.empty()) {
        if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        number = std::atoi(digits.c_str());
        if (number < 1 || number > 65535)
            return false;
    }
    host = name;
    port = number;
    error.clear();
    return true;
}

// "/a", "a/" and "a//b" all fail, the last for its empty level; + and # are refused because they
// are MQTT wildcards.
bool validTopicPrefix(const std::string& prefix) {
    if (prefix.empty() || prefix.front() == '/' || prefix.back() == '/' || prefix.size() > 1024)
        return false;
    if (prefix.find_first_of("+#") != std::string::npos || prefix.find('\0') != std::string::npos)
        return false;
    return prefix.find("//") == std::string::npos;
}

} // namespace tessaro::serve
