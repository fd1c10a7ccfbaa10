/*
 * Runs the serve command. It reads the token and the MQTT password, silences stdout, and builds
 * the Station, an optional MqttPublisher, the port watches and the HTTP server, then serves until
 * a stop request. Watches keeps one PortWatch per port and forwards each event to the Station and
 * to MQTT. The main thread only sleeps and rescans; on stop it ends the HTTP server first, then
 * the watches, then MQTT.
 */
#include "serve_command.h"

#include "exposition.h"
#include "http_server.h"
#include "mqtt_publisher.h"
#include "port_table.h"
#include "port_watch.h"
#include "station.h"
#include "stop_request.h"

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace tessaro::cli {

namespace {

using namespace tessaro::serve;

// Sets a floor for the period given to the Station: an interval of 0.1 s gives a period of 0.4 s,
// while the watches still use 100 ms.
constexpr double exchangeSeconds = 0.4; // two 200 ms pauses: the library's pace for one exchange

std::mutex logMutex;

// Serialises lines from the watch threads, the MQTT thread and main. Each line is time-stamped and
// goes to stderr, since stdout is sent to /dev/null.
void log(const std::string& line) {
    std::lock_guard lock(logMutex);
    std::cerr << isoTime(nowMs()) << " " << line << std::endl;
}

// Only the first line counts. Trailing CR, spaces and tabs are cut, then the token must have at
// least 16 characters and no blank anywhere, leading ones included.
bool readToken(const std::string& file, std::string& token, std::string& error) {
    std::ifstream in(file);
    if (!in) {
        error = "cannot read the token file " + file;
        return false;
    }
    std::getline(in, token);
    while (!token.empty() && (token.back() == '\r' || token.back() == ' ' || token.back() == '\t'))
        token.pop_back();
    if (token.size() < 16 || token.find_first_of(" \t") != std::string::npos) {
        error = "the token in " + file + " must be one line of at least 16 characters without blanks";
        return false;
    }
    return true;
}

// Each open connection takes a descriptor; let the service have as many as it may.
void raiseDescriptorLimit() {
    rlimit limit{};
    // The soft limit is raised toward the hard one, capped at 65536; a failure is ignored and the
    // old limit stays.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 65536);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

class Watches {
public:
    Watches(Station& station, const client::Exports& library, std::chrono::milliseconds interval,
            MqttPublisher* mqtt)
        : station_(station), library_(library), interval_(interval), mqtt_(mqtt) {}
    ~Watches() { stopAll(); }

    bool holds(const std::string& port) {
        std::lock_guard lock(mutex_);
        return watches_.count(port) > 0;
    }

    void start(const std::string& port, EApiCommon::IatAI* device = nullptr) {
        std::lock_guard lock(mutex_);
        // A port already held is left as it is, so rescans and repeated names never start a second
        // watch.
        if (watches_.count(port))
            return;
        station_.addPort(port);
        PortEvents events;
        // Shared by the up and down callbacks. It starts empty, so the first up is logged; later
        // ups for range changes are not; an up after a down is logged again.
        auto wasUp = std::make_shared<std::optional<bool>>();
        events.up = [this, port, wasUp](const Identity& identity, const std::vector<client::Range>& ranges) {
            station_.up(port, identity, ranges);
            // MQTT is handed the Station's state after the update, found through withPort.
            if (mqtt_)
                withPort(port, [this](const PortState& s) { mqtt_->moduleUp(s); });
            if (*wasUp != true)
                log(port + ": up: " + identity.name + ", firmware " + identity.firmware + ", " +
                    std::to_string(identity.channels) + (identity.channels == 1 ? " channel" : " channels"));
            *wasUp = true;
        };
        events.down = [this, port, wasUp](const std::string& reason) {
            station_.down(port, reason);
            if (mqtt_)
                mqtt_->moduleDown(port);
            log(port + ": down: " + reason);
            *wasUp = false;
        };
        events.sweep = [this, port](int64_t timeMs, const std::vector<std::string>& texts) {
            station_.sweep(port, timeMs, texts);
            if (mqtt_)
                withPort(port, [this](const PortState& s) { mqtt_->sweep(s); });
        };
        events.exchange = [this, port](bool ok) { station_.exchange(port, ok); };
        watches_[port] = std::make_unique<PortWatch>(library_, port, interval_, std::move(events), device);
    }

    // The lookup is under the lock but the set is not, so a slow set on one port does not hold up
    // the others.
    client::Range setRange(const std::string& port, int channel, const serve::RangeRequest& request) {
        PortWatch* watch = nullptr;
        {
            std::lock_guard lock(mutex_);
            const auto found = watches_.find(port);
            if (found == watches_.end())
                throw std::out_of_range(port);
            watch = found->second.get();
        }
        // Watches live until the server has stopped, so the pointer stays good.
        return watch->setRange(channel, request);
    }

    // The map is emptied under the lock, then each PortWatch is destroyed on its own thread. The
    // total wait is the slowest port's exchange rather than the sum, and a second call finds
    // nothing to stop.
    void stopAll() {
        std::map<std::string, std::unique_ptr<PortWatch>> ending;
        {
            std::lock_guard lock(mutex_);
            ending.swap(watches_);
        }
        // Every port stops after its exchange in progress, all at the same time.
        std::vector<std::thread> stoppers;
        for (auto& [port, watch] : ending)
            stoppers.emplace_back([w = std::move(watch)]() mutable { w.reset(); });
        for (std::thread& thread : stoppers)
            thread.join();
    }

private:
    // Calls use with the state of the named port, read through the Station's read.
    template <typename Use> void withPort(const std::string& port, Use&& use) {
        station_.read([&](const Ports& ports) {
            for (const PortState* state : ports)
                if (state->port == port)
                    use(*state);
            return 0;
        });
    }

    Station& station_;
    const client::Exports& library_;
    const std::chrono::milliseconds interval_;
    MqttPublisher* const mqtt_;
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<PortWatch>> watches_;
};

// The ports the scan tries that no watch holds yet: opened one by one; a module that answers
// is watched from then on.
void rescan(Watches& watches, const client::Exports& library) {
    std::vector<client::ListedPort> table;
    std::string error;
    // A port table that cannot be read skips this rescan.
    if (!client::readPortTable(table, error))
        return;
    for (const client::ListedPort& entry : table) {
        if (!entry.tried || watches.holds(entry.portName) || stop::requested())
            continue;
        EApiCommon::IatAI* device = nullptr;
        // A device obtained for the port is adopted by the new watch; one handed out without
        // success is given back.
        if (library.getDevice(&device, entry.portName) == EAPI_STATUS_SUCCESS && device)
            watches.start(entry.portName, device);
        else if (device)
            library.delDeviceByAddr(&device);
    }
}

} // namespace

int serveCommand(const Arguments& args, const client::Exports& library, DataOutput& out) {
    ServeOptions options = args.serve;
    std::string token;
    if (!options.tokenFile.empty()) {
        std::string error;
        if (!readToken(options.tokenFile, token, error)) {
            std::cerr << "tessaro: " << error << std::endl;
            return exitUsage;
        }
    }
    std::string mqttPassword;
    if (!options.mqttPasswordFile.empty()) {
        std::ifstream in(options.mqttPasswordFile);
        if (!in || !std::getline(in, mqttPassword)) {
            std::cerr << "tessaro: cannot read the MQTT password file " << options.mqttPasswordFile << std::endl;
            return exitUsage;
        }
        // Only line endings are trimmed; every other character is part of the password.
        while (!mqttPassword.empty() && (mqttPassword.back() == '\r' || mqttPassword.back() == '\n'))
            mqttPassword.pop_back();
    }
    raiseDescriptorLimit();
    // The library's own lines (one per failed open, every second while a module is away)
    // would bury the log; the log says once what changed.
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (quiet >= 0) {
        std::fflush(stdout);
        dup2(quiet, STDOUT_FILENO);
        close(quiet);
    }

    const double period = std::max(options.intervalSeconds, exchangeSeconds);
    Station station(options.historySeconds, period);
    // The interval is rounded to milliseconds, so 0.25 s gives 250 ms.
    const auto interval = std::chrono::milliseconds(static_cast<int64_t>(std::llround(options.intervalSeconds * 1000)));
    std::unique_ptr<MqttPublisher> mqtt;
    if (!options.mqttUrl.empty()) {
        const std::string prefix = options.mqttTopic.empty() ? defaultTopicPrefix() : options.mqttTopic;
        mqtt = std::make_unique<MqttPublisher>(options, prefix, hostName(), mqttPassword, log);
        std::string error;
        bool started = false;
        // Started through stop::startThreads so the MQTT thread leaves stop requests to the main
        // thread. A client that cannot be set up ends the command with a usage error.
        stop::startThreads([&] { started = mqtt->start(error); }); // its thread leaves stop requests to main
        if (!started) {
            std::cerr << "tessaro: " << error << std::endl;
            return exitUsage;
        }
    }
    Watches watches(station, library, interval, mqtt.get());
    HttpServer server(station, options, token,
                      [&](const std::string& port, int channel, const serve::RangeRequest& request) {
                          return watches.setRange(port, channel, request);
                      });
    if (mqtt)
        server.addMetrics([&mqtt] { return mqtt->metricsText(); });
    const int port = server.bind();
    if (port <= 0) {
        std::cerr << "tessaro: cannot listen on " << options.listenHost << ":" << options.listenPort << std::endl;
        return exitDeviceError;
    }
    const std::string host = options.listenHost.find(':') != std::string::npos ? "[" + options.listenHost + "]"
                                                                                : options.listenHost;
    const std::string address = "http://" + host + ":" + std::to_string(port) + "/";
    out.write(address + "\n");
    log("listening on " + address + " (history " +
        std::to_string(static_cast<long long>(options.historySeconds)) + " s, " + std::to_string(station.ringCapacity()) +
        " samples per channel" + (options.allowSet ? ", ranges may be set" : ", read-only") + ")");

    std::thread http;
    // The HTTP thread and every watch thread start inside stop::startThreads, so stop requests
    // reach only the main thread.
    stop::startThreads([&] { // stop requests reach the main thread only
        http = std::thread([&] { server.run(); });
        if (!args.ports.empty()) {
            for (const std::string& name : args.ports)
                watches.start(name);
        } else {
            // Room for up to 32 devices, and count is then used as the number returned. A device
            // whose port name cannot be read is given back.
            EApiCommon::IatAI* devices[32] = {};
            uint32_t count = 32;
            if (library.getDevices(devices, &count) == EAPI_STATUS_SUCCESS) {
                for (uint32_t i = 0; i < count; ++i) {
                    char name[64] = {};
                    uint32_t length = sizeof name;
                    if (devices[i]->getPortName(name, &length) == EAPI_STATUS_SUCCESS)
                        watches.start(std::string(name, length), devices[i]);
                    else
                        library.delDeviceByAddr(&devices[i]);
                }
            }
            if (count == 0)
                log("no module found yet; looking again every " +
                    std::to_string(static_cast<int>(options.rescanSeconds)) + " s");
        }
    });
    const auto rescanPeriod = std::chrono::milliseconds(static_cast<int64_t>(options.rescanSeconds * 1000));
    // The loop ends when sleepFor returns false. With no named ports it rescans every
    // rescanSeconds; otherwise it only waits.
    while (stop::sleepFor(args.ports.empty() ? rescanPeriod : std::chrono::hours(1))) {
        if (args.ports.empty())
            stop::startThreads([&] { rescan(watches, library); });
    }
    log("stopping");
    // The HTTP thread is joined before the watches go, because Watches::setRange uses a raw
    // PortWatch pointer after releasing its lock.
    server.stop();
    http.join();
    watches.stopAll();
    mqtt.reset(); // after the watches: their last words may still reach it
    return exitSuccess;
}

} // namespace tessaro::cli
