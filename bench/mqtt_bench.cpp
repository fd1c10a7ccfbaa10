// tessaro serve --mqtt on 32 simulated modules with a Mosquitto broker on loopback: messages
// per second at the subscriber, and the time from a completed sweep (the message's own time) to
// the subscriber's receipt (mosquitto_sub's clock), p50 and p99. Prints its figures; nothing is
// asserted.
#include "module_simulator.h"
#include "test_env.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
// Odd-numbered simulators are two-channel TQM-5502AI modules and even-numbered ones are
// eight-channel TQM-5508AI modules, so the 32 modules give 16 of each.
constexpr int modules = 32;
// Passed to mosquitto_sub as -W, which makes it exit after this many seconds; the rate printed
// below divides the message count by it.
constexpr int windowSeconds = 20;

// Binds a loopback socket to port 0 so the kernel picks an unused port, reads that port back with
// getsockname and closes the socket; the broker binds the number afterwards.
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

// stdout opens the log with truncation and stderr opens the same file for appending, so both
// streams end up in one log. posix_spawnp searches PATH for argv[0]. Returns -1 when the spawn
// fails.
pid_t spawn(std::vector<std::string> args, const char* log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, log, O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// Waiting after SIGTERM reaps the child before main returns.
void stop(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

double percentile(std::vector<double>& v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<size_t>(v.size() * p))];
}

} // namespace

int main() {
    tessaro::test::IsolatedDir dir;
    tessaro::test::writeRangeFile(tessaro::test::exampleCatalogue());
    std::vector<std::unique_ptr<tessaro::sim::ModuleSimulator>> sims;
    for (int i = 1; i <= modules; ++i) {
        tessaro::sim::ModuleConfig config;
        config.name = i % 2 ? "TQM-5502AI" : "TQM-5508AI";
        config.rangeCodes = std::vector<std::string>(i % 2 ? 2 : 8, "0A");
        config.values = std::vector<std::string>(config.rangeCodes.size(), "+01.000");
        sims.push_back(std::make_unique<tessaro::sim::ModuleSimulator>(config, dir.portDir(), "COM" + std::to_string(i),
                                                                       "ttyVCP" + std::to_string(i)));
    }
    // The broker drops root to its own user: its folder must be enterable.
    chmod(dir.path().c_str(), 0755);
    const int port = freePort();
    // The broker logs to stdout, which lands in broker.log. It listens only on loopback and
    // accepts anonymous clients, because neither the service nor mosquitto_sub passes credentials.
    std::ofstream(dir.path() + "/mosquitto.conf") << "persistence false\nlog_dest stdout\nlistener " << port
                                                  << " 127.0.0.1\nallow_anonymous true\n";
    const pid_t broker = spawn({"mosquitto", "-c", dir.path() + "/mosquitto.conf"}, "broker.log");
    // A fixed pause gives the broker time to start listening before the service connects to it.
    std::this_thread::sleep_for(500ms);
    // The HTTP listener takes any free port, which is not used here. Messages are published under
    // the topic prefix "bench".
    const pid_t service = spawn({TESSARO_CLI_PROGRAM, "serve", "--listen", "127.0.0.1:0", "--mqtt",
                                 "mqtt://127.0.0.1:" + std::to_string(port), "--mqtt-topic", "bench"},
                                "serve.log");
    // Every module up first: wait until all 32 have published.
    std::this_thread::sleep_for(15s);

    // The filter bench/+/values matches one topic level per module. -F '%U %p' prints each receipt
    // time as Unix seconds with a fraction, then a space, then the payload.
    const std::string command = "mosquitto_sub -h 127.0.0.1 -p " + std::to_string(port) +
                                " -t 'bench/+/values' -W " + std::to_string(windowSeconds) + " -F '%U %p' 2>/dev/null";
    // Reading to end of file blocks until mosquitto_sub exits at the end of the window, so every
    // line is collected before parsing starts.
    FILE* sub = popen(command.c_str(), "r");
    std::vector<double> latencyMs;
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, sub)) > 0)
        text.append(buffer, n);
    pclose(sub);
    std::istringstream lines(text);
    std::string line;
    size_t messages = 0;
    // A line with no space, or whose payload is not JSON, is skipped and not counted as a message.
    while (std::getline(lines, line)) {
        const size_t space = line.find(' ');
        if (space == std::string::npos)
            continue;
        const double received = std::stod(line.substr(0, space));
        const auto payload = nlohmann::json::parse(line.substr(space + 1), nullptr, false);
        if (payload.is_discarded())
            continue;
        ++messages;
        std::tm tm{};
        const std::string time = payload["time"];
        // Only whole seconds are parsed here, and timegm reads them as UTC.
        strptime(time.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
        // The four characters after the seconds are the fraction: ".250" adds 0.25 s to the whole
        // seconds.
        const double swept = static_cast<double>(timegm(&tm)) + std::stod(time.substr(19, 4));
        // Both clocks are on the same host. For example, a receipt at x.2734 s and a sweep at
        // x.250 s give 23.4 ms.
        latencyMs.push_back((received - swept) * 1000);
    }
    // For example, 640 messages in 20 s give 32.0 messages/s.
    std::printf("%d modules, %d s: %zu messages, %.1f messages/s\n", modules, windowSeconds, messages,
                static_cast<double>(messages) / windowSeconds);
    // The message's time has whole milliseconds: each figure may be up to 1 ms too high.
    const double p50 = percentile(latencyMs, 0.5);
    // percentile has sorted latencyMs, so back() below is the largest latency.
    const double p99 = percentile(latencyMs, 0.99);
    std::printf("sweep to receipt: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", p50, p99,
                latencyMs.empty() ? 0.0 : latencyMs.back());
    // The service is stopped before the broker it publishes to.
    stop(service);
    stop(broker);
    return 0;
}
