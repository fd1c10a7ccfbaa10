// Loads and unloads the library many times with devices acquired, some given back and some
// left held, and prints what the process holds before and after: open descriptors and
// resident memory. A run that ends with more descriptors than it started with fails.
//
//   soak [cycles [library]]   (default 1000 cycles of the tests' copy; each takes about 1.2 s)
#include "module_simulator.h"
#include "tessaro_library.h"
#include "test_env.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using EApiCommon::IatAI;
using tessaro::test::TessaroLibrary;

long residentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// One load: both ports acquired at once, COM1 given back, COM2 left for the unload to close.
bool cycle(const std::string& path) {
    TessaroLibrary library(path);
    IatAI* devices[2] = {};
    const char* names[2] = {"COM1", "COM2"};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] { library.getDevice(&devices[i], names[i]); });
    for (auto& thread : threads)
        thread.join();
    if (!devices[0] || !devices[1])
        return false;
    return library.delDeviceByAddr(&devices[0]) == EAPI_STATUS_SUCCESS;
}

} // namespace

int main(int argc, char** argv) {
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 1000;
    const std::string path = argc > 2 ? argv[2] : TESSARO_TEST_LIBRARY;
    tessaro::test::IsolatedDir dir;
    tessaro::test::writeRangeFile(tessaro::test::exampleCatalogue());
    tessaro::sim::ModuleSimulator com1({}, dir.portDir(), "COM1");
    tessaro::sim::ModuleSimulator com2({}, dir.portDir(), "COM2");

    // The first cycle maps the C++ runtime and the allocator's arenas; count from after it.
    if (!cycle(path)) {
        std::fprintf(stderr, "soak: the simulated modules did not answer\n");
        return 1;
    }
    const size_t descriptorsBefore = tessaro::test::openHandleCount();
    const long residentBefore = residentKiB();
    const auto start = std::chrono::steady_clock::now();
    int failed = 0;
    for (int i = 0; i < cycles; ++i)
        failed += cycle(path) ? 0 : 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const size_t descriptorsAfter = tessaro::test::openHandleCount();
    const long residentAfter = residentKiB();

    std::printf("soak: %d load/unload cycles in %.1f s (%.0f ms each), 2 devices acquired per cycle, one "
                "left held; %d cycles failed\n",
                cycles, seconds, 1000 * seconds / cycles, failed);
    std::printf("soak: open descriptors %zu before, %zu after\n", descriptorsBefore, descriptorsAfter);
    std::printf("soak: resident memory %ld KiB before, %ld KiB after (%+ld KiB)\n", residentBefore,
                residentAfter, residentAfter - residentBefore);
    return failed == 0 && descriptorsAfter == descriptorsBefore ? 0 : 1;
}
