// tessaro serve on 32 simulated modules: sweep period per module, /metrics and /api/v1/values
// latency with 10 concurrent clients, exchanges with and without readers, CPU time per sweep
// of all modules, resident memory once the history rings are full and ten times later.
// Prints its figures; nothing is asserted.
#include "module_simulator.h"
#include "test_env.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <iostream>
#include <memory>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr int modules = 32;
// Passed as "--history 20s". Resident memory is sampled 25 s and 205 s after the readiness polling
// starts.
constexpr int historySeconds = 20;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// utime + stime in seconds, and resident set in KiB, from /proc.
std::pair<double, long> usage(pid_t pid) {
    // The command name in parentheses may contain spaces, so fields are read from two characters
    // past the last ')'. The state field then becomes f[0], so f[11] and f[12] are utime and stime
    // in clock ticks, which are divided by _SC_CLK_TCK. VmRSS is given in kB; rss stays 0 when
    // that line is absent.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::vector<std::string> f((std::istream_iterator<std::string>(fields)), {});
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    const double cpu = (std::stod(f[11]) + std::stod(f[12])) / ticks;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    long rss = 0;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            rss = std::stol(line.substr(6));
    return {cpu, rss};
}

// The window takes the difference of two such totals, read before and after it.
size_t exchanges(const std::vector<std::unique_ptr<tessaro::sim::ModuleSimulator>>& sims) {
    size_t total = 0;
    for (const auto& sim : sims)
        total += sim->received().size();
    return total;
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
    // The child's stdout goes into the pipe, so its first output can be read for the listening
    // address; stderr goes to serve.log.
    int out[2];
    if (pipe(out) != 0)
        return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "serve.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string program = TESSARO_CLI_PROGRAM;
    std::vector<std::string> args = {program, "serve", "--listen", "127.0.0.1:0", "--history",
                                     std::to_string(historySeconds) + "s"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        return 1;
    // The parent closes its own write end, so the read below sees end of file, rather than
    // blocking, if the child exits without writing.
    close(out[1]);
    char line[128] = {};
    const ssize_t got = read(out[0], line, sizeof line - 1);
    const std::string address(line, got > 0 ? static_cast<size_t>(got) : 0);
    const int port = std::stoi(address.substr(address.rfind(':') + 1));
    httplib::Client client("127.0.0.1", port);
    // Both the readiness time and the two memory checkpoints are measured from here.
    const auto started = Clock::now();
    // Polls every 200 ms, with no time limit, until all 32 modules are listed and each has a
    // non-null time, meaning each has been swept at least once.
    for (;;) {
        auto r = client.Get("/api/v1/values");
        if (r && r->status == 200) {
            const auto values = nlohmann::json::parse(r->body)["modules"];
            if (values.size() == modules &&
                std::all_of(values.begin(), values.end(), [](const auto& m) { return !m["time"].is_null(); }))
                break;
        }
        std::this_thread::sleep_for(200ms);
    }
    std::printf("%d modules up and swept after %.1f s\n", modules, seconds(Clock::now() - started));

    // Exchanges, CPU and sweeps over a window without readers, then with ten.
    const auto window = [&](int readers, std::vector<double>* metricsMs, std::vector<double>* valuesMs) {
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        std::mutex mutex;
        // Odd-numbered readers request /metrics and even-numbered ones /api/v1/values, so 10
        // readers make 5 of each. Each reader has its own client and sends requests back to back.
        // Only responses with status 200 are timed, and the mutex guards the two shared vectors.
        for (int r = 0; r < readers; ++r)
            threads.emplace_back([&, r] {
                httplib::Client c("127.0.0.1", port);
                while (!stop) {
                    const char* path = r % 2 ? "/metrics" : "/api/v1/values";
                    const auto t0 = Clock::now();
                    auto res = c.Get(path);
                    const double ms = seconds(Clock::now() - t0) * 1000;
                    std::lock_guard lock(mutex);
                    if (res && res->status == 200)
                        (r % 2 ? metricsMs : valuesMs)->push_back(ms);
                }
            });
        // The readers are already running when the exchange count and the service's CPU time are
        // sampled around the 10 s sleep. The resident set is read but not used.
        const size_t before = exchanges(sims);
        const auto [cpu0, rss0] = usage(pid);
        std::this_thread::sleep_for(10s);
        const size_t after = exchanges(sims);
        const auto [cpu1, rss1] = usage(pid);
        stop = true;
        for (auto& t : threads)
            t.join();
        (void)rss0;
        (void)rss1;
        return std::make_pair(after - before, cpu1 - cpu0);
    };
    std::vector<double> metricsMs, valuesMs;
    // With no readers the null vectors are never dereferenced.
    const auto [quietExchanges, quietCpu] = window(0, nullptr, nullptr);
    const auto [busyExchanges, busyCpu] = window(10, &metricsMs, &valuesMs);
    // This counts one exchange per module per sweep: 800 exchanges over 32 modules give 25 sweeps,
    // so the period is 10 / 25 = 0.400 s.
    const double sweepsOfAll = static_cast<double>(quietExchanges) / modules;
    std::printf("exchanges the simulators counted in 10 s: %zu with no reader, %zu with 10 readers\n", quietExchanges,
                busyExchanges);
    std::printf("sweep period per module: %.3f s (one exchange: 0.400 s)\n", 10.0 / sweepsOfAll);
    // For example, 0.05 s of CPU time over 25 sweeps gives 2.00 ms per sweep.
    std::printf("service CPU per sweep of all %d modules: %.2f ms (no readers)\n", modules, quietCpu / sweepsOfAll * 1000);
    // The index is floor(size * 0.99), clamped to the last element: 500 samples give index 495. An
    // empty vector gives 0.
    const auto p99 = [](std::vector<double>& ms) {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, static_cast<size_t>(ms.size() * 0.99))];
    };
    std::printf("10 concurrent clients: /metrics p99 %.2f ms (%zu requests), /api/v1/values p99 %.2f ms (%zu requests)\n",
                p99(metricsMs), metricsMs.size(), p99(valuesMs), valuesMs.size());

    // The rings hold --history; memory once they are full, and ten times as many sweeps later.
    while (seconds(Clock::now() - started) < historySeconds + 5)
        std::this_thread::sleep_for(1s);
    // Measured at least 5 s after the rings could first hold the full history. The two 10 s
    // windows have already used most of that time, so the wait before this line can be short.
    const long full = usage(pid).second;
    std::printf("resident memory with the history rings full (%d s): %ld KiB\n", historySeconds, full);
    // 10 × 20 + 5 = 205 s after readiness polling began.
    while (seconds(Clock::now() - started) < 10 * historySeconds + 5)
        std::this_thread::sleep_for(1s);
    const long later = usage(pid).second;
    std::printf("resident memory after 10 x that many sweeps: %ld KiB (%+ld KiB)\n", later, later - full);
    // The service is reaped before the simulators and the directory are destroyed at the end of
    // main.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return 0;
}
