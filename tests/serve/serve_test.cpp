// tessaro serve as a user runs it, against simulated modules: the JSON API, the events, the
// metrics read back by a real Prometheus, range setting and its rules, hostile requests, and a
// module unplugged and plugged in again.
#include "serve_service.h"

#include <httplib.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <regex>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tessaro::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// All eight channels use range 0A; channel 7 reads +07.500, which the tests expect as 7.5.
sim::ModuleConfig eightChannels() {
    sim::ModuleConfig config;
    config.name = "TQM-5508AI";
    config.rangeCodes = std::vector<std::string>(8, "0A");
    config.values = {"+00.000", "+01.000", "+02.000", "+03.000", "+04.000", "+05.000", "+06.000", "+07.500"};
    return config;
}

// Each test gets its own folder, with the range catalogue written before any module or service
// starts. modules_ is declared after dir_, so it is destroyed first and every simulator goes
// before its folder.
class ServeTest : public ::testing::Test {
protected:
    ServeTest() { writeRangeFile(exampleCatalogue()); }

    sim::ModuleSimulator& plug(int number, sim::ModuleConfig config) { return modules_.plug(number, std::move(config)); }
    void unplugNow(int number) { modules_.unplug(number); }

    // Both modules up with a first sweep.
    static bool bothSwept(const Service& service) {
        // True once each port has at least one value sample, meaning its first sweep produced a
        // number.
        const std::string text = service.metrics();
        return metric(text, "tessaro_value", "port=\"COM1\"") && metric(text, "tessaro_value", "port=\"COM2\"");
    }

    IsolatedDir dir_;
    PluggedModules modules_{dir_};
};

TEST_F(ServeTest, FindsBothModulesAndServesTheirValuesRangesAndHistory) {
    plug(1, twoChannels());
    plug(2, eightChannels());
    Service service(dir_.portDir());
    ASSERT_TRUE(eventually([&] { return bothSwept(service); }, 15s));

    const json modules = service.getJson("/api/v1/modules")["modules"];
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[0]["port"], "COM1");
    EXPECT_EQ(modules[0]["name"], "TQM-5502AI");
    EXPECT_EQ(modules[0]["up"], true);
    EXPECT_EQ(modules[0]["ranges"][0]["unit"], "V");
    EXPECT_EQ(modules[0]["ranges"][1]["unit"], "mA");
    EXPECT_EQ(modules[0]["ranges"][1]["label"], "4..20 mA");
    EXPECT_EQ(modules[1]["channels"], 8);

    const json values = service.getJson("/api/v1/values")["modules"];
    EXPECT_EQ(values[0]["values"][1]["value"], 12.5);
    EXPECT_EQ(values[0]["values"][1]["text"], "+12.500");
    EXPECT_EQ(values[1]["values"][7]["value"], 7.5);

    // The check below uses the full label set, so it fails if any label differs as well as on a
    // wrong value.
    modules_.at(1).setValue(0, "-01.500");
    ASSERT_TRUE(eventually([&] { return metric(service.metrics(), "tessaro_value", "port=\"COM1\",module=\"TQM-5502AI\",firmware=\"1.00\",channel=\"0\",unit=\"V\",range=\"0..10 V\"") == -1.5; }, 3s));

    const json history = service.getJson("/api/v1/history?port=COM1&channel=0");
    const json samples = history["channels"][0]["samples"];
    // At least the first value, the changed value and one sweep in between, which is why the
    // newest sample is -1.5 and the first is 3.125.
    ASSERT_GE(samples.size(), 3u);
    EXPECT_EQ(samples.front()[1], 3.125);
    EXPECT_EQ(samples.back()[1], -1.5);
    const int64_t lastTime = samples.back()[0];
    // since is given in decimal seconds (milliseconds / 1000.0), and the newest sample must still
    // be included, which relies on the inclusive bound.
    EXPECT_EQ(service.getJson("/api/v1/history?port=COM1&channel=0&since=" + std::to_string(lastTime / 1000.0))["channels"][0]["samples"].size() >= 1, true);

    const std::string csv = service.get("/api/v1/history.csv?port=COM1");
    EXPECT_EQ(csv.substr(0, csv.find('\n')), "time,port,channel,value,unit,error");
    // The channel 1 row carries the module's own text and unit, with an empty error column.
    EXPECT_TRUE(std::regex_search(csv, std::regex(R"(\n\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z,COM1,1,\+12\.500,mA,\n)"))) << csv;

    // Prometheus's own check of the live exposition: no error and no lint finding.
    std::ofstream("live-metrics.txt") << service.metrics();
    EXPECT_EQ(runProgram({"/bin/sh", "-c", "promtool check metrics < live-metrics.txt"}), 0);

    const TessaroResult end = service.stop();
    EXPECT_EQ(end.exitCode, 0) << end.err;
    // After a clean stop the serial device must be free for other programs.
    EXPECT_TRUE(portIsFree(modules_.at(1).portPath())) << "the device is given back at the end";
}

TEST_F(ServeTest, EventsCarrySweepsAsTheyHappen) {
    plug(1, twoChannels());
    // The port name is given as an argument here, and the service is waited on until COM1 is up.
    Service service(dir_.portDir(), {"COM1"});
    ASSERT_TRUE(eventually([&] { return metric(service.metrics(), "tessaro_up", "COM1") == 1; }, 10s));
    std::string stream;
    const auto started = Clock::now();
    auto client = service.client();
    // The callback sees each received chunk; returning false after the third sweep event ends the
    // read, so the request does not wait for the stream to end.
    client->Get("/api/v1/events", [&](const char* data, size_t length) {
        stream.append(data, length);
        // Three sweeps, then this reader hangs up.
        size_t count = 0;
        for (size_t at = stream.find("event: sweep"); at != std::string::npos; at = stream.find("event: sweep", at + 1))
            ++count;
        return count < 3;
    });
    const auto took = Clock::now() - started;
    // Three sweeps in under 3 s means the events are sent as sweeps finish, not batched.
    EXPECT_LT(took, 3s) << "sweeps come at the module's pace: " << stream;
    const size_t data = stream.find("event: sweep\ndata: ");
    ASSERT_NE(data, std::string::npos) << stream;
    // 19 is the length of "event: sweep\ndata: " (12 + 1 + 6); the first data line runs from there
    // to the next newline.
    const size_t start = data + 19;
    const json first = json::parse(stream.substr(start, stream.find('\n', start) - start));
    EXPECT_EQ(first["port"], "COM1");
    EXPECT_EQ(first["values"][0]["text"], "+03.125");
    EXPECT_EQ(first["values"][1]["unit"], "mA");
}

TEST_F(ServeTest, AnUnpluggedModuleIsDownAtOnceAndBackSoonAfterItsReplug) {
    plug(1, twoChannels());
    plug(2, eightChannels());
    Service service(dir_.portDir());
    ASSERT_TRUE(eventually([&] { return bothSwept(service); }, 15s));

    // Pulled out in the middle of a sweep: the terminal hangs up when the next command comes.
    modules_.at(1).setFault(sim::Fault::HangUp);
    // Waiting for one more command than already received marks the moment the simulator hangs up,
    // so downAfter is timed from the unplug itself.
    ASSERT_TRUE(modules_.at(1).waitForCommands(modules_.at(1).received().size() + 1, 2s));
    const auto unplugged = Clock::now();
    ASSERT_TRUE(eventually([&] { return metric(service.metrics(), "tessaro_up", "port=\"COM1\"") == 0; }, 2s))
        << service.metrics();
    const auto downAfter = Clock::now() - unplugged;
    EXPECT_FALSE(metric(service.metrics(), "tessaro_value", "port=\"COM1\""));
    EXPECT_EQ(metric(service.metrics(), "tessaro_up", "port=\"COM2\""), 1) << "the other module goes on";
    // The first module listed is COM1, which must say it is down and give a non-empty reason.
    const json down = service.getJson("/api/v1/modules")["modules"][0];
    EXPECT_EQ(down["up"], false);
    EXPECT_FALSE(down["reason"].get<std::string>().empty());

    std::this_thread::sleep_for(3s); // several reconnect attempts, none of them logged
    plug(1, twoChannels());
    const auto replugged = Clock::now();
    // Up within 2 s of the replug, despite the 3 s spent down before it.
    ASSERT_TRUE(eventually([&] { return metric(service.metrics(), "tessaro_up", "port=\"COM1\"") == 1; }, 2s));
    const auto upAfter = Clock::now() - replugged;
    ASSERT_TRUE(eventually([&] { return metric(service.metrics(), "tessaro_value", "port=\"COM1\"").has_value(); }, 5s));

    const TessaroResult end = service.stop();
    std::cout << "down after " << std::chrono::duration_cast<std::chrono::milliseconds>(downAfter).count()
              << " ms, up after " << std::chrono::duration_cast<std::chrono::milliseconds>(upAfter).count() << " ms\n";
    // Counts non-overlapping matches of the pattern in the service's error output.
    const auto count = [&](const std::string& pattern) {
        const std::regex re(pattern);
        return std::distance(std::sregex_iterator(end.err.begin(), end.err.end(), re), std::sregex_iterator());
    };
    // One down line for the whole outage, so the reconnect attempts add no lines.
    EXPECT_EQ(count(R"(COM1: down: )"), 1) << end.err;
    EXPECT_EQ(count(R"(COM1: up: TQM-5502AI)"), 2) << end.err; // at start and after the replug
    // COM2 logs only its first up line and nothing for COM1's outage.
    EXPECT_EQ(count(R"(COM2: (up|down))"), 1) << end.err;
}

TEST_F(ServeTest, AModulePluggedInLaterAppearsByItself) {
    plug(1, twoChannels());
    Service service(dir_.portDir());
    ASSERT_TRUE(eventually([&] { return metric(service.metrics(), "tessaro_up", "port=\"COM1\"") == 1; }, 10s));
    plug(2, eightChannels());
    // No request prompts a scan; the new port must be found by the service itself within 15 s.
    EXPECT_TRUE(eventually([&] { return metric(service.metrics(), "tessaro_up", "port=\"COM2\"") == 1; }, 15s));
}

// One PUT scenario: a label for the trace, the serve options, the Content-Type, the body, the
// Authorization header (nullptr sends none) and the status expected.
struct PutCase {
    const char* what;
    std::vector<std::string> options;
    const char* contentType;
    std::string body;
    const char* authorization;
    int status;
};

// Every case starts with channel 0 set back to 0A and a fresh service built from its own options
// plus COM1. A 200 must leave channel 0 on code 0B with unit mA everywhere: in the answer, on the
// module, in the API and in the metrics. Limits of 4..20 mA resolve to that same code through the
// catalogue. Any other status must give a JSON error carrying that status and leave the range at
// 0A.
TEST_F(ServeTest, RangesAreSetOnlyWithAllowSetAJsonBodyAndTheToken) {
    plug(1, twoChannels());
    // The token file is written inside the test's own folder, and --token-file refers to it by
    // this relative name.
    std::ofstream("token") << "s3cret-token-0123456789\n";
    const std::string range = R"({"minimum":4,"maximum":20,"unit":"mA"})";
    const PutCase cases[] = {
        {"read-only", {}, "application/json", range, nullptr, 403},
        {"a form's body", {"--allow-set"}, "application/x-www-form-urlencoded", "minimum=4", nullptr, 415},
        {"plain text", {"--allow-set"}, "text/plain", range, nullptr, 415},
        {"no JSON", {"--allow-set"}, "application/json", "{code:", nullptr, 400},
        {"not in the catalogue", {"--allow-set"}, "application/json", R"({"minimum":1,"maximum":2,"unit":"V"})", nullptr, 422},
        {"no token", {"--allow-set", "--token-file", "token"}, "application/json", range, nullptr, 401},
        {"wrong token", {"--allow-set", "--token-file", "token"}, "application/json", range, "Bearer s3cret-token-0123456788", 401},
        {"by limits", {"--allow-set"}, "application/json", range, nullptr, 200},
        {"by code, with the token", {"--allow-set", "--token-file", "token"}, "application/json; charset=utf-8",
         R"({"code":"0B"})", "Bearer s3cret-token-0123456789", 200},
    };
    for (const PutCase& c : cases) {
        SCOPED_TRACE(c.what);
        modules_.at(1).setRangeCode(0, "0A");
        std::vector<std::string> options = c.options;
        options.push_back("COM1");
        Service service(dir_.portDir(), options);
        ASSERT_TRUE(eventually([&] { return metric(service.metrics(), "tessaro_value", "port=\"COM1\"").has_value(); }, 10s));
        httplib::Headers headers;
        if (c.authorization)
            headers.emplace("Authorization", c.authorization);
        auto result = service.client()->Put("/api/v1/modules/COM1/channels/0/range", headers, c.body, c.contentType);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status) << result->body;
        const json answer = json::parse(result->body);
        if (c.status == 200) {
            EXPECT_EQ(answer["code"], "0B");
            EXPECT_EQ(answer["unit"], "mA");
            EXPECT_EQ(modules_.at(1).rangeCode(0), "0B");
            EXPECT_EQ(service.getJson("/api/v1/modules")["modules"][0]["ranges"][0]["unit"], "mA");
            EXPECT_NE(service.metrics().find("channel=\"0\",unit=\"mA\",range=\"4..20 mA\""), std::string::npos);
        } else {
            EXPECT_EQ(answer["error"]["status"], c.status);
            EXPECT_EQ(modules_.at(1).rangeCode(0), "0A");
        }
        service.stop();
    }
}

// runTessaro runs to completion. Allowing range setting on a non-loopback address without a token
// file must end with exit code 2 and name the option it lacks.
TEST_F(ServeTest, SettingRangesAwayFromLoopbackNeedsAToken) {
    const TessaroResult run = runTessaro({"serve", "--listen", "0.0.0.0:0", "--allow-set"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("--token-file"), std::string::npos) << run.err;
}

// Raw bytes to the service; returns the status line's code (0 when it answered nothing).
int rawStatus(int port, const std::string& request, std::string* body = nullptr) {
    // Connects over IPv4 to the loopback address, since the service listens on 127.0.0.1.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A 10 s receive timeout makes recv fail when the service stays silent, which ends the read
    // loop below instead of hanging the test.
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "cannot connect to port " << port << ": " << strerror(errno);
        close(fd);
        return 0;
    }
    size_t sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL turns a peer that has already closed into an error return instead of a
        // SIGPIPE that would kill the test process.
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break; // the service may stop reading an oversized request
        sent += static_cast<size_t>(n);
    }
    std::string answer;
    char buffer[4096];
    // Reads until the service closes the connection or the timeout hits, which is why every
    // request sends "Connection: close".
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<size_t>(n));
    close(fd);
    if (body)
        *body = answer.substr(answer.find("\r\n\r\n") == std::string::npos ? answer.size() : answer.find("\r\n\r\n") + 4);
    // The three characters at offset 9 follow "HTTP/1.1 "; any other start, including no answer at
    // all, gives 0.
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(answer.substr(9, 3)) : 0;
}

// Each malformed or unwelcome request must get its status, a JSON body of the form
// {"error":{"status":...}} and a service that still answers /metrics afterwards. A Host header
// naming another site is expected to be refused with 403 on a PUT. Requests over the header,
// address and body limits get 400, 414 and 413.
TEST_F(ServeTest, HostileRequestsGetJsonErrorsAndTheServiceKeepsAnswering) {
    plug(1, twoChannels());
    Service service(dir_.portDir(), {"--allow-set", "COM1"});
    ASSERT_TRUE(eventually([&] { return metric(service.metrics(), "tessaro_up", "port=\"COM1\"") == 1; }, 10s));
    // Each request ends its connection, so its answer ends where the connection does.
    const std::string host = "Host: 127.0.0.1\r\nConnection: close\r\n";
    const struct {
        const char* what;
        std::string request;
        int status;
    } cases[] = {
        {"no such page", "GET /etc/passwd HTTP/1.1\r\n" + host + "\r\n", 404},
        {"a path that climbs", "GET /../../etc/passwd HTTP/1.1\r\n" + host + "\r\n", 404},
        {"unknown parameter", "GET /metrics?debug=1 HTTP/1.1\r\n" + host + "\r\n", 400},
        {"history without port", "GET /api/v1/history HTTP/1.1\r\n" + host + "\r\n", 400},
        {"history of no module", "GET /api/v1/history?port=COM9 HTTP/1.1\r\n" + host + "\r\n", 404},
        {"no such channel", "GET /api/v1/history?port=COM1&channel=2 HTTP/1.1\r\n" + host + "\r\n", 404},
        {"channel not a number", "GET /api/v1/history?port=COM1&channel=-1 HTTP/1.1\r\n" + host + "\r\n", 400},
        {"since not a time", "GET /api/v1/history?port=COM1&since=yesterday HTTP/1.1\r\n" + host + "\r\n", 400},
        {"a parameter twice", "GET /api/v1/history?port=COM1&port=COM2 HTTP/1.1\r\n" + host + "\r\n", 400},
        {"oversized header", "GET /metrics HTTP/1.1\r\n" + host + "X-Big: " + std::string(20000, 'a') + "\r\n\r\n", 400},
        {"oversized address", "GET /metrics?" + std::string(9000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", 414},
        {"oversized body", "PUT /api/v1/modules/COM1/channels/0/range HTTP/1.1\r\n" + host +
                               "Content-Type: application/json\r\nContent-Length: 1000000\r\n\r\n" +
                               std::string(1000000, ' '),
         413},
        {"PUT without a JSON body", "PUT /api/v1/modules/COM1/channels/0/range HTTP/1.1\r\n" + host +
                                        "Content-Type: application/json\r\nContent-Length: 0\r\n\r\n",
         400},
        {"PUT to no module", "PUT /api/v1/modules/COM7/channels/0/range HTTP/1.1\r\n" + host +
                                 "Content-Type: application/json\r\nContent-Length: 13\r\n\r\n{\"code\":\"0B\"}",
         404},
        {"PUT of another site by name", "PUT /api/v1/modules/COM1/channels/0/range HTTP/1.1\r\nHost: evil.example:9750\r\nConnection: close\r\n"
                                        "Content-Type: application/json\r\nContent-Length: 13\r\n\r\n{\"code\":\"0B\"}",
         403},
        {"unknown method", "BREW /metrics HTTP/1.1\r\n" + host + "\r\n", 400},
        {"not HTTP (closed without an answer)", "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string body;
        EXPECT_EQ(rawStatus(service.port, c.request, &body), c.status) << body;
        // Only the request that is not HTTP expects no answer, so there is no body to parse for
        // it.
        if (c.status == 0)
            continue;
        const json error = json::parse(body, nullptr, false);
        if (!error.is_object() || !error.contains("error")) {
            ADD_FAILURE() << "not a JSON error: " << body;
            continue;
        }
        EXPECT_EQ(error["error"]["status"], c.status) << body;
        EXPECT_FALSE(service.metrics().empty()) << "answers after it";
    }
    // None of these requests may have changed the range.
    EXPECT_EQ(modules_.at(1).rangeCode(0), "0A");

    // Thousands of connections that never send a byte.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    // Raises the soft limit on open descriptors to the hard limit, so thousands of sockets fit
    // into this process.
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    // At most 3000, leaving 100 descriptors for the test's other files and sockets.
    const size_t idleCount = std::min<size_t>(3000, limit.rlim_cur - 100);
    std::vector<int> idle;
    for (size_t i = 0; i < idleCount; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(service.port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Non-blocking connect returns at once, and nothing is ever sent on these sockets.
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        idle.push_back(fd);
    }
    const auto asked = Clock::now();
    const std::string metrics = service.metrics();
    const auto took = Clock::now() - asked;
    std::cout << idle.size() << " idle connections open: /metrics in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
    EXPECT_TRUE(metric(metrics, "tessaro_up", "port=\"COM1\"").has_value());
    // /metrics must still answer within 10 s while the idle connections are open, and again once
    // they are closed.
    EXPECT_LT(took, 10s);
    for (int fd : idle)
        close(fd);
    EXPECT_TRUE(metric(service.metrics(), "tessaro_up", "port=\"COM1\"").has_value());
    const TessaroResult end = service.stop();
    EXPECT_EQ(end.exitCode, 0) << end.err;
}

TEST_F(ServeTest, PrometheusScrapesTheValues) {
    plug(1, twoChannels());
    plug(2, eightChannels());
    Service service(dir_.portDir());
    ASSERT_TRUE(eventually([&] { return bothSwept(service); }, 15s));

    // Prometheus on a port of its own, with its own data folder.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    const int prometheusPort = ntohs(address.sin_port);
    close(probe);
    std::ofstream("prometheus.yml") << "global: {scrape_interval: 1s, scrape_timeout: 1s}\n"
                                       "scrape_configs:\n"
                                       "  - job_name: tessaro\n"
                                       "    static_configs: [{targets: ['127.0.0.1:"
                                    << service.port << "']}]\n";
    // The configuration is checked before Prometheus starts, so an error shows up here and not as
    // a silent scrape failure.
    ASSERT_EQ(runProgram({"/bin/sh", "-c", "promtool check config prometheus.yml > /dev/null"}), 0);
    const pid_t prometheus = fork();
    if (prometheus == 0) {
        // In the child, stdout and stderr go to a log that is printed only if Prometheus does not
        // exit cleanly.
        const int quiet = open("prometheus.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(quiet, 1);
        dup2(quiet, 2);
        const std::string listen = "--web.listen-address=127.0.0.1:" + std::to_string(prometheusPort);
        execlp("prometheus", "prometheus", "--config.file=prometheus.yml", "--storage.tsdb.path=data", listen.c_str(),
               static_cast<char*>(nullptr));
        // Reached only if exec fails; _exit leaves the child at once instead of running the test's
        // code a second time.
        _exit(127);
    }
    httplib::Client query("127.0.0.1", prometheusPort);
    // Runs an instant query and returns the first series' value. Prometheus sends the number as a
    // string, hence stod; any failure or an empty result gives nullopt.
    const auto value = [&](const std::string& expression) -> std::optional<double> {
        auto result = query.Get("/api/v1/query", {{"query", expression}}, httplib::Headers{});
        if (!result || result->status != 200)
            return std::nullopt;
        const json answer = json::parse(result->body, nullptr, false);
        if (answer.is_discarded() || answer["data"]["result"].empty())
            return std::nullopt;
        return std::stod(answer["data"]["result"][0]["value"][1].get<std::string>());
    };
    // Prometheus hands new targets to its scrapers in steps of five seconds.
    EXPECT_TRUE(eventually([&] { return value(R"(tessaro_value{port="COM1",channel="1",unit="mA"})") == 12.5; }, 20s));
    // Once one value is scraped, the other values of the same scrape are checked at once; both
    // modules up sum to 2.
    EXPECT_EQ(value(R"(tessaro_value{port="COM2",channel="7",module="TQM-5508AI"})"), 7.5);
    EXPECT_EQ(value(R"(sum(tessaro_up))"), 2);
    // SIGTERM should let Prometheus shut down and exit with status 0, which waitpid collects.
    kill(prometheus, SIGTERM);
    int status = 0;
    waitpid(prometheus, &status, 0);
    std::ifstream log("prometheus.log");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << std::string(std::istreambuf_iterator<char>(log), {});
}

} // namespace
} // namespace tessaro::test
