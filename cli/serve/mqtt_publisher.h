// The service's MQTT side: each completed sweep as a message per module, the modules' and the
// service's retained online/offline status (the service's with a last will), optional Home
// Assistant discovery. One thread owns the broker connection; the sweep threads only hand it
// messages, so a broker that is slow or away never holds up a sweep or the HTTP side.
#pragma once

#include "serve_options.h"
#include "station.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;

namespace tessaro::serve {

class MqttPublisher {
public:
    using Log = std::function<void(const std::string&)>;

    // prefix: the topic prefix; station: the name used in discovery (the host name).
    MqttPublisher(const ServeOptions& options, std::string prefix, std::string station, std::string password, Log log);
    ~MqttPublisher(); // says offline, disconnects and ends the thread
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Starts the connection thread; false with a sentence when the client cannot be set up.
    bool start(std::string& error);

    void moduleUp(const PortState& port);
    void moduleDown(const std::string& port);
    void sweep(const PortState& port);

    // tessaro_mqtt_... lines for /metrics.
    std::string metricsText() const;

private:
    struct Message {
        std::string topic;
        std::string payload;
        bool retain = false;
    };

    void run();
    bool connectOnce();
    void publishPending();
    bool send(const Message& message);
    void closeLink(const std::string& reason);
    void noteState(const std::string& line);
    void waitFor(std::chrono::milliseconds delay);
    void sayOffline();
    void wake();

    const ServeOptions options_;
    const std::string prefix_;
    const std::string station_;
    const std::string password_;
    const Log log_;
    mosquitto* client_ = nullptr;
    int wakeFd_ = -1;
    std::thread thread_;

    mutable std::mutex mutex_;
    bool stopping_ = false;
    // Retained topics and what they should hold ("" clears one); `changed` are to be sent.
    std::map<std::string, std::string> retained_;
    std::vector<std::string> changed_;
    std::map<std::string, std::vector<std::string>> discoveryTopics_; // per port
    std::deque<Message> values_;

    // Only the connection thread touches these.
    bool linked_ = false;  // the socket is open (connecting or connected)
    bool accepted_ = false; // the broker accepted us
    int refusal_ = 0;       // the broker's CONNACK code when it refused
    std::string lastState_;

    std::atomic<bool> connected_{false};
    std::atomic<uint64_t> published_{0};
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> connects_{0};
};

// The topic prefix when none is given: tessaro/<hostname>.
std::string defaultTopicPrefix();
std::string hostName();

} // namespace tessaro::serve
