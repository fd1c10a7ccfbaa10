// Prints how long finding and reading 1, 8 and 32 simulated modules takes: EApiAIGetDevices
// itself, and the tessaro program's list and read, each next to the same command on one port.
// The floors: an acquisition asks for name and firmware (two exchanges, 800 ms); list takes
// both from the scan's device records and only gives the devices back (200 ms); a read adds
// one exchange (400 ms) to its acquisition and release. Ports run in parallel, so the floors
// do not grow with the number of ports.
//
//   scan_bench [rounds]
#include "module_simulator.h"
#include "tessaro_library.h"
#include "test_env.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using EApiCommon::IatAI;

struct Figures {
    double min = 1e9, mean = 0;
};

Figures measure(int rounds, const std::function<void()>& run) {
    Figures f;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        run();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        f.min = std::min(f.min, seconds);
        f.mean += seconds / rounds;
    }
    return f;
}

// Runs the tessaro program with its output thrown away; false when it did not succeed.
bool runProgram(std::vector<std::string> args) {
    std::string program = TESSARO_CLI_PROGRAM;
    std::vector<char*> argv{program.data()};
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return started == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Finds every module and gives the devices back in parallel, outside the measured time.
Figures measureScan(int rounds, tessaro::test::TessaroLibrary& lib, uint32_t expected) {
    Figures f;
    for (int i = 0; i < rounds; ++i) {
        IatAI* devices[32] = {};
        uint32_t count = 32;
        const auto start = Clock::now();
        const EApiStatus_t status = lib.getDevices(devices, &count);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (status != EAPI_STATUS_SUCCESS || count != expected)
            std::printf("  EApiAIGetDevices: status 0x%X, %u of %u devices\n", status, count, expected);
        f.min = std::min(f.min, seconds);
        f.mean += seconds / rounds;
        std::vector<std::thread> releases;
        for (uint32_t d = 0; d < count; ++d)
            releases.emplace_back([&lib, device = devices[d]]() mutable { lib.delDeviceByAddr(&device); });
        for (auto& thread : releases)
            thread.join();
    }
    return f;
}

std::vector<std::string> portNames(int count) {
    std::vector<std::string> names;
    for (int port = 1; port <= count; ++port)
        names.push_back("COM" + std::to_string(port));
    return names;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    tessaro::test::IsolatedDir dir;
    tessaro::test::writeRangeFile(tessaro::test::exampleCatalogue());
    std::vector<std::unique_ptr<tessaro::sim::ModuleSimulator>> modules;
    std::printf("%d rounds each; seconds, min / mean; ratio: mean against the same command on one port\n\n", rounds);
    std::printf("%-8s %-22s %-22s %-8s %-22s %-8s\n", "modules", "EApiAIGetDevices", "tessaro list", "ratio",
                "tessaro read", "ratio");
    Figures listOne, readOne;
    for (int count : {1, 8, 32}) {
        while (static_cast<int>(modules.size()) < count) {
            const std::string n = std::to_string(modules.size() + 1);
            modules.push_back(std::make_unique<tessaro::sim::ModuleSimulator>(tessaro::sim::ModuleConfig{},
                                                                             dir.portDir(), "COM" + n, "ttyVCP" + n));
        }
        Figures scan;
        {
            tessaro::test::TessaroLibrary lib;
            scan = measureScan(rounds, lib, static_cast<uint32_t>(count));
        }
        std::vector<std::string> readArgs = portNames(count);
        readArgs.insert(readArgs.begin(), "read");
        bool ok = true;
        const Figures list = measure(rounds, [&] { ok &= runProgram({"list"}); });
        const Figures read = measure(rounds, [&] { ok &= runProgram(readArgs); });
        if (count == 1) {
            listOne = list;
            readOne = read;
        }
        std::printf("%-8d %6.2f / %-13.2f %6.2f / %-13.2f %-8.2f %6.2f / %-13.2f %-8.2f%s\n", count, scan.min,
                    scan.mean, list.min, list.mean, list.mean / listOne.mean, read.min, read.mean,
                    read.mean / readOne.mean, ok ? "" : "   (a run failed)");
    }
    return 0;
}
