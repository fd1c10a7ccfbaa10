// What `tessaro serve` is told on its command line.
#pragma once

#include "duration.h"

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

    // MQTT: off while the URL is empty.
    std::string mqttUrl;
    std::string mqttHost;
    int mqttPort = 1883;
    bool mqttTls = false;
    std::string mqttCaFile;
    std::string mqttTopic;         // empty: tessaro/<hostname>
    std::string mqttUser;
    std::string mqttPasswordFile;
    int mqttQos = 0;
    bool mqttDiscovery = false;
    size_t mqttQueue = 10000;      // values kept while the broker is away; the oldest go first
};

// mqtt://HOST[:PORT] (1883) or mqtts://HOST[:PORT] (8883); HOST may be [IPv6]. False with a
// sentence when it is none.
bool parseMqttUrl(const std::string& url, std::string& host, int& port, bool& tls, std::string& error);

// A topic prefix to publish under: no wildcards, no empty levels, no leading or trailing slash.
bool validTopicPrefix(const std::string& prefix);

// "127.0.0.1:9750", "[::1]:9750", "0.0.0.0:0"; false with a sentence when it is none.
bool parseListen(const std::string& text, std::string& host, int& port, std::string& error);

using cli::parseDuration; // --history

// Whether the address only reaches this machine.
bool isLoopback(const std::string& host);

} // namespace tessaro::serve
