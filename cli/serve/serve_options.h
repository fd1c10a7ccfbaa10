// What `tessaro serve` is told on its command line.
#pragma once

#include <string>
#include <vector>

namespace tessaro::serve {

struct ServeOptions {
    std::string listenHost = "127.0.0.1";
    int listenPort = 9750; // 0: any free port, printed at start
    double intervalSeconds = 0.4;  // from one sweep's start to the next; never shorter than one exchange
    double historySeconds = 3600;  // how far back the history rings reach
    bool allowSet = false;
    std::string tokenFile;         // bearer token that every PUT must carry
    double rescanSeconds = 5;      // without ports: how often ports not held are looked at again
};

// "127.0.0.1:9750", "[::1]:9750", "0.0.0.0:0"; false with a sentence when it is none.
bool parseListen(const std::string& text, std::string& host, int& port, std::string& error);

// "90", "90s", "10m", "1h", "1.5h": seconds; false when it is no duration.
bool parseDuration(const std::string& text, double& seconds);

// Whether the address only reaches this machine.
bool isLoopback(const std::string& host);

} // namespace tessaro::serve
