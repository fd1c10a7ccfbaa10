// tessaro serve --mqtt against a real Mosquitto broker of the test's own (a free loopback port,
// its own configuration), read back by mosquitto_sub: the values, the retained statuses, the
// last will, a module unplugged and plugged in again, the broker restarted, TLS with a password
// and a wrong password.
#include "serve_service.h"

#include <httplib.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <regex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tessaro::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Root of every topic the service publishes and the tests subscribe to.
const std::string prefix = "tessaro/test";

// Binding to port 0 (sin_port stays zero in the zero-initialised address) lets the kernel pick a
// free loopback port. getsockname reads the number back, and the socket is closed before the
// number is returned.
int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// Succeeds only once something listens on the port; start() polls it to know the broker is up.
bool accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// A shell command's standard output.
std::string capture(const std::string& command) {
    // Reads the pipe to EOF. A failed popen yields "", and the command's exit status is discarded.
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    pclose(pipe);
    return text;
}

// One line of mosquitto_sub output: topic, retain flag and payload.
struct Message {
    std::string topic;
    bool retained = false;
    std::string payload;
};

// A Mosquitto broker on a free loopback port, and with TLS also a TLS port that wants a
// password; its files in a folder the broker's own user can read (it drops root).
class Broker {
public:
    // per_listener_settings lets the plain listener allow anonymous clients while the TLS listener
    // needs the password file. persistence false makes a restarted broker come back empty.
    // log_dest stdout ends up in broker.log through start().
    explicit Broker(bool tls = false) : port(freePort()) {
        // mkdtemp replaces the X's in place, so the name must be a writable array.
        char name[] = "/tmp/tessaro-mqtt-XXXXXX";
        dir = mkdtemp(name);
        chmod(dir.c_str(), 0755);
        std::ofstream config(dir + "/mosquitto.conf");
        config << "per_listener_settings true\npersistence false\nlog_dest stdout\n"
               << "listener " << port << " 127.0.0.1\nallow_anonymous true\n";
        if (tls) {
            tlsPort = freePort();
            const std::string d = dir;
            const std::string script =
                "cd " + d + " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=test CA' -keyout ca.key "
                "-out ca.crt && openssl req -newkey rsa:2048 -nodes -subj '/CN=127.0.0.1' -keyout server.key -out "
                "server.csr && printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' > san.ext && openssl x509 -req "
                "-in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile san.ext -out server.crt && "
                "mosquitto_passwd -c -b passwd station s3cret && chmod 644 server.key passwd";
            // All output goes to setup.log, which is quoted in the exception if any step fails.
            if (runProgram({"/bin/sh", "-c", script + " > setup.log 2>&1"}) != 0)
                throw std::runtime_error("cannot make the certificates: " + capture("cat " + d + "/setup.log"));
            config << "listener " << tlsPort << " 127.0.0.1\nallow_anonymous false\npassword_file " << d
                   << "/passwd\ncafile " << d << "/ca.crt\ncertfile " << d << "/server.crt\nkeyfile " << d
                   << "/server.key\n";
        }
        config.close();
        start();
    }
    // Stops the broker first, so it no longer uses the folder when the folder is removed.
    ~Broker() {
        stop();
        fs::remove_all(dir);
    }

    // Can be called again after stop(): the same configuration file brings the broker back on the
    // same ports.
    void start() {
        pid_ = fork();
        if (pid_ == 0) {
            const std::string log = dir + "/broker.log";
            // The child appends to broker.log, so a restart keeps the earlier log. If exec fails,
            // _exit(127) ends the child and the parent's poll times out with the log.
            freopen(log.c_str(), "a", stdout);
            freopen(log.c_str(), "a", stderr);
            const std::string config = dir + "/mosquitto.conf";
            execlp("mosquitto", "mosquitto", "-c", config.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Waits up to 5 s for the plain port, and with TLS the TLS port too, to accept
        // connections.
        if (!eventually([&] { return accepts(port) && (tlsPort == 0 || accepts(tlsPort)); }, 5s))
            throw std::runtime_error("the broker did not start: " + capture("cat " + dir + "/broker.log"));
    }
    void stop() {
        // Resetting pid_ to -1 makes a second stop, such as the destructor's after a test's own
        // stop, do nothing.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    // Messages on the topics, up to `count` of them within `seconds` (a fresh subscriber: it
    // gets the retained ones first).
    std::vector<Message> subscribe(const std::vector<std::string>& topics, int count, int seconds,
                                   const std::string& extra = "") const {
        // -C ends the subscriber after count messages and -W after the given seconds, whichever
        // comes first. -F prints topic, retain flag and payload separated by spaces.
        std::string command = "mosquitto_sub -h 127.0.0.1 -p " + std::to_string(port) + " " + extra;
        for (const std::string& topic : topics)
            command += " -t '" + topic + "'";
        command += " -C " + std::to_string(count) + " -W " + std::to_string(seconds) + " -F '%t %r %p' 2>/dev/null";
        std::vector<Message> messages;
        std::istringstream lines(capture(command));
        std::string line;
        while (std::getline(lines, line)) {
            // Example: 'tessaro/test/status 1 online' has its first space at 19, so line[20] is
            // the flag '1' and the payload starts at 22, 'online'. A line with no room for the
            // flag is skipped; one with no payload gets "".
            const size_t first = line.find(' ');
            if (first == std::string::npos || first + 2 > line.size())
                continue;
            messages.push_back({line.substr(0, first), line[first + 1] == '1',
                                first + 3 <= line.size() ? line.substr(first + 3) : ""});
        }
        return messages;
    }
    // The retained payload of one topic, or "" when none (after a short wait).
    std::string retained(const std::string& topic) const {
        // At most one retained message within 1 s, so an absent topic costs that second.
        const auto messages = subscribe({topic}, 1, 1, "--retained-only");
        return messages.empty() ? "" : messages.front().payload;
    }

    std::string log() const { return capture("cat " + dir + "/broker.log"); }

    std::string dir;
    int port = 0;
    int tlsPort = 0;

private:
    pid_t pid_ = -1;
};

// Counts the non-overlapping matches of the regular expression pattern in text.
long count(const std::string& text, const std::string& pattern) {
    const std::regex re(pattern);
    return std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator());
}

class MqttTest : public ::testing::Test {
protected:
    // Each test starts with the example catalogue written as the range file.
    MqttTest() { writeRangeFile(exampleCatalogue()); }

    sim::ModuleSimulator& plug(int number, sim::ModuleConfig config) { return modules_.plug(number, std::move(config)); }

    // Points the service at the broker's plain listener under the shared prefix; any more options
    // come after.
    std::vector<std::string> mqttArgs(const Broker& broker, std::vector<std::string> more = {}) const {
        std::vector<std::string> args = {"--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker.port), "--mqtt-topic",
                                         prefix};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    // dir_ is declared before modules_, which is built from it, so it is constructed first and
    // outlives the modules.
    IsolatedDir dir_;
    PluggedModules modules_{dir_};
};

TEST_F(MqttTest, EachSweepArrivesAsJsonWithValuesUnitsAndRangesAndTheStatusesAreRetained) {
    plug(1, twoChannels());
    sim::ModuleConfig eight;
    eight.name = "TQM-5508AI";
    eight.rangeCodes = std::vector<std::string>(8, "0A");
    eight.values = {"+00.000", "+01.000", "+02.000", "+03.000", "+04.000", "+05.000", "+06.000", "+07.500"};
    plug(2, eight);
    Broker broker;
    // --mqtt-discovery also publishes a retained sensor configuration for each channel.
    Service service(dir_.portDir(), mqttArgs(broker, {"--mqtt-discovery"}));

    // Two sweeps within 15 s; the first is checked field by field.
    const auto values = broker.subscribe({prefix + "/COM1/values"}, 2, 15);
    ASSERT_EQ(values.size(), 2u) << broker.log();
    const json first = json::parse(values[0].payload);
    EXPECT_FALSE(values[0].retained);
    EXPECT_EQ(first["port"], "COM1");
    EXPECT_EQ(first["module"], "TQM-5502AI");
    EXPECT_EQ(first["firmware"], "1.00");
    EXPECT_TRUE(std::regex_match(first["time"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
        << first;
    ASSERT_EQ(first["channels"].size(), 2u);
    EXPECT_EQ(first["channels"][0]["value"], 3.125);
    EXPECT_EQ(first["channels"][0]["unit"], "V");
    EXPECT_EQ(first["channels"][0]["range"], "0..10 V");
    EXPECT_EQ(first["channels"][1]["value"], 12.5);
    EXPECT_EQ(first["channels"][1]["unit"], "mA");
    EXPECT_EQ(first["channels"][1]["range"], "4..20 mA");
    const json second = json::parse(values[1].payload);
    // The fixed-width times compare as strings in time order.
    EXPECT_GT(second["time"].get<std::string>(), first["time"].get<std::string>());

    // A value that changes arrives in a later sweep's message.
    modules_.at(1).setValue(0, "-01.500");
    // Up to five messages within 10 s. Only the last must carry -1.5, since sweeps from before the
    // change may still arrive.
    const auto later = broker.subscribe({prefix + "/COM1/values"}, 5, 10);
    ASSERT_FALSE(later.empty());
    EXPECT_EQ(json::parse(later.back().payload)["channels"][0]["value"], -1.5);
    const auto eights = broker.subscribe({prefix + "/COM2/values"}, 1, 10);
    ASSERT_EQ(eights.size(), 1u);
    EXPECT_EQ(json::parse(eights[0].payload)["channels"][7]["value"], 7.5);

    // A subscriber that comes later learns at once who is online.
    const auto statuses = broker.subscribe({prefix + "/status", prefix + "/+/status"}, 3, 3, "--retained-only");
    // Three statuses: the station and the two modules.
    ASSERT_EQ(statuses.size(), 3u);
    for (const Message& status : statuses) {
        EXPECT_TRUE(status.retained) << status.topic;
        EXPECT_EQ(status.payload, "online") << status.topic;
    }

    // Discovery: every channel a sensor with its unit, reading the values topic.
    const auto configs = broker.subscribe({"homeassistant/sensor/#"}, 10, 3, "--retained-only");
    // Ten sensors: two channels on COM1 and eight on COM2.
    ASSERT_EQ(configs.size(), 10u);
    std::map<std::string, json> byName;
    for (const Message& config : configs)
        byName[json::parse(config.payload)["name"]] = json::parse(config.payload);
    ASSERT_TRUE(byName.count("COM1 channel 1"));
    const json sensor = byName["COM1 channel 1"];
    EXPECT_EQ(sensor["unit_of_measurement"], "mA");
    EXPECT_EQ(sensor["state_topic"], prefix + "/COM1/values");
    // Channel names count from 0: 'COM1 channel 1' reads channels[1], the mA channel.
    EXPECT_EQ(sensor["value_template"], "{{ value_json.channels[1].value }}");
    EXPECT_EQ(sensor["availability_topic"], prefix + "/COM1/status");
    EXPECT_EQ(byName["COM2 channel 7"]["unit_of_measurement"], "V");

    const std::string text = service.metrics();
    EXPECT_EQ(metric(text, "tessaro_mqtt_connected"), 1) << text;
    EXPECT_GT(metric(text, "tessaro_mqtt_published_total").value_or(0), 10);
    EXPECT_EQ(metric(text, "tessaro_mqtt_dropped_total"), 0);
    // The metrics text goes to a file so promtool can check its format.
    std::ofstream("mqtt-metrics.txt") << text;
    EXPECT_EQ(runProgram({"/bin/sh", "-c", "promtool check metrics < mqtt-metrics.txt"}), 0);

    // Stopped as systemd does: it says offline itself, for the station and each module.
    const TessaroResult end = service.stop();
    EXPECT_EQ(end.exitCode, 0) << end.err;
    EXPECT_EQ(broker.retained(prefix + "/status"), "offline");
    EXPECT_EQ(broker.retained(prefix + "/COM1/status"), "offline");
    // Exactly one connection line, since the broker was never lost.
    EXPECT_EQ(count(end.err, "mqtt: connected to mqtt://127.0.0.1:"), 1) << end.err;
}

TEST_F(MqttTest, AKilledServiceShowsOfflineThroughItsLastWill) {
    plug(1, twoChannels());
    Broker broker;
    Service service(dir_.portDir(), mqttArgs(broker));
    ASSERT_EQ(broker.subscribe({prefix + "/COM1/values"}, 1, 15).size(), 1u);
    ASSERT_EQ(broker.retained(prefix + "/status"), "online");

    // SIGKILL gives the service no chance to publish offline itself; only the broker's last will
    // can set it. The delay is printed, not asserted.
    service.signal(SIGKILL);
    const auto killed = Clock::now();
    ASSERT_TRUE(eventually([&] { return broker.retained(prefix + "/status") == "offline"; }, 5s)) << broker.log();
    std::cout << "offline "
              << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed).count()
              << " ms after SIGKILL\n";
}

TEST_F(MqttTest, AnUnpluggedModuleGoesOfflineAndLosesItsSensorsAndComesBackWhenReplugged) {
    plug(1, twoChannels());
    Broker broker;
    Service service(dir_.portDir(), mqttArgs(broker, {"--mqtt-discovery"}));
    ASSERT_EQ(broker.subscribe({prefix + "/COM1/values"}, 1, 15).size(), 1u);
    ASSERT_EQ(broker.subscribe({"homeassistant/sensor/#"}, 2, 2, "--retained-only").size(), 2u);

    // The hang-up stands in for unplugging COM1: its status must turn offline within 5 s.
    modules_.at(1).setFault(sim::Fault::HangUp);
    ASSERT_TRUE(eventually([&] { return broker.retained(prefix + "/COM1/status") == "offline"; }, 5s));
    EXPECT_TRUE(broker.subscribe({"homeassistant/sensor/#"}, 1, 1, "--retained-only").empty())
        << "the sensors are removed with their module";
    EXPECT_EQ(broker.retained(prefix + "/status"), "online") << "the station itself goes on";

    // Plugging number 1 again with the same configuration lets the service find the module. Its
    // status, both sensors and the original values must return.
    plug(1, twoChannels());
    ASSERT_TRUE(eventually([&] { return broker.retained(prefix + "/COM1/status") == "online"; }, 10s));
    EXPECT_EQ(broker.subscribe({"homeassistant/sensor/#"}, 2, 2, "--retained-only").size(), 2u);
    const auto values = broker.subscribe({prefix + "/COM1/values"}, 1, 5);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(json::parse(values[0].payload)["channels"][0]["value"], 3.125);

    const TessaroResult end = service.stop();
    // One down line for the one outage.
    EXPECT_EQ(count(end.err, "COM1: down: "), 1) << end.err;
}

TEST_F(MqttTest, ABrokerRestartIsBridgedAndEverythingRetainedIsPublishedAgain) {
    plug(1, twoChannels());
    Broker broker;
    // --mqtt-queue 4 bounds what is kept while the broker is away.
    Service service(dir_.portDir(), mqttArgs(broker, {"--mqtt-queue", "4"}));
    ASSERT_EQ(broker.subscribe({prefix + "/COM1/values"}, 1, 15).size(), 1u);

    broker.stop();
    // The service must notice the lost broker within 5 s.
    ASSERT_TRUE(eventually([&] { return metric(service.metrics(), "tessaro_mqtt_connected") == 0; }, 5s));
    // Sweeps and HTTP go on; the queue keeps the newest four sweeps and counts what it dropped.
    ASSERT_TRUE(eventually([&] { return metric(service.metrics(), "tessaro_mqtt_dropped_total").value_or(0) > 0; }, 5s))
        << service.metrics();
    EXPECT_EQ(metric(service.metrics(), "tessaro_mqtt_queued"), 4);
    // HTTP metrics still carry values while MQTT is down.
    EXPECT_NE(service.metrics().find("tessaro_value{port=\"COM1\""), std::string::npos);

    // Without persistence the broker comes back empty: the statuses must be published again.
    broker.start();
    const auto restarted = Clock::now();
    // The statuses reach the restarted, empty broker only if they are published again. The time
    // this takes must stay under 8 s.
    ASSERT_TRUE(eventually([&] { return broker.retained(prefix + "/status") == "online"; }, 10s));
    const auto back = Clock::now() - restarted;
    EXPECT_EQ(broker.retained(prefix + "/COM1/status"), "online");
    EXPECT_EQ(broker.subscribe({prefix + "/COM1/values"}, 1, 5).size(), 1u);
    EXPECT_LT(back, 8s);
    std::cout << "republished " << std::chrono::duration_cast<std::chrono::milliseconds>(back).count()
              << " ms after the broker's restart\n";

    const TessaroResult end = service.stop();
    EXPECT_EQ(end.exitCode, 0) << end.err;
    EXPECT_EQ(count(end.err, "mqtt: lost the broker"), 1) << "one line per change, not per attempt\n" << end.err;
    EXPECT_EQ(count(end.err, "mqtt: cannot reach the broker"), 1) << end.err;
    // Connected twice: at start and after the restart.
    EXPECT_EQ(count(end.err, "mqtt: connected to"), 2) << end.err;
}

TEST_F(MqttTest, ATlsBrokerWithAPasswordIsReachedAndAWrongPasswordIsLoggedWhileHttpServes) {
    plug(1, twoChannels());
    Broker broker(true);
    // Password files in the working directory, passed to the service by name.
    std::ofstream("right-password") << "s3cret\n";
    std::ofstream("wrong-password") << "guess\n";
    const std::string ca = broker.dir + "/ca.crt";
    // localhost matches the DNS name in the server certificate.
    const std::string tls = "mqtts://localhost:" + std::to_string(broker.tlsPort);
    {
        Service service(dir_.portDir(), {"--mqtt", tls, "--mqtt-ca", ca, "--mqtt-user", "station",
                                         "--mqtt-password-file", "right-password", "--mqtt-topic", prefix,
                                         "--mqtt-qos", "1"});
        // A separate subscriber over TLS with the same CA and credentials. Values reaching it show
        // the service passed the broker's authentication.
        const std::string sub = "mosquitto_sub -h localhost -p " + std::to_string(broker.tlsPort) + " --cafile " + ca +
                                " -u station -P s3cret -t '" + prefix + "/COM1/values' -C 1 -W 15";
        const std::string got = capture(sub);
        ASSERT_FALSE(got.empty()) << broker.log();
        EXPECT_EQ(json::parse(got)["channels"][1]["unit"], "mA");
        EXPECT_EQ(service.stop().exitCode, 0);
    }
    Service wrong(dir_.portDir(), {"--mqtt", tls, "--mqtt-ca", ca, "--mqtt-user", "station", "--mqtt-password-file",
                                   "wrong-password", "--mqtt-topic", prefix});
    // HTTP values must appear even though every MQTT connection is refused.
    ASSERT_TRUE(eventually([&] { return wrong.metrics().find("tessaro_value{port=\"COM1\"") != std::string::npos; }, 15s)) << "HTTP serves all the same";
    std::this_thread::sleep_for(4s); // several attempts
    EXPECT_EQ(metric(wrong.metrics(), "tessaro_mqtt_connected"), 0);
    const TessaroResult end = wrong.stop();
    EXPECT_EQ(end.exitCode, 0) << end.err;
    // One refusal line despite several attempts. The pattern accepts either spelling and requires
    // the hint naming --mqtt-password-file.
    EXPECT_EQ(count(end.err, "mqtt: the broker at mqtts://localhost:\\d+ refused the service: .*not authori[sz]ed.*"
                             "--mqtt-password-file"),
              1)
        << end.err;
}

} // namespace
} // namespace tessaro::test
