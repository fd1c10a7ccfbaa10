// A second program that uses the library, for tests that need another process or a host that
// is not a test: it loads the library at run time, as callers do.
//
//   library_host LIBRARY acquire PORT
//       acquires PORT and gives it back; exit status 0 when acquired, 1 when not.
//   library_host LIBRARY exit-while-reading PORT
//       acquires PORT, reads channel 0 on a second thread without end, and calls exit() while
//       that thread is inside the library; exit status 0 unless the exit itself goes wrong.
#include "tessaro.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <thread>

namespace {

template <typename F> F symbol(void* library, const char* name) {
    auto f = reinterpret_cast<F>(dlsym(library, name));
    if (!f) {
        std::fprintf(stderr, "no %s\n", name);
        std::exit(3);
    }
    return f;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: library_host LIBRARY acquire|exit-while-reading PORT\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    auto getDevice = symbol<EApiAIGetDevice_t>(library, "EApiAIGetDevice");
    auto delDevice = symbol<EApiAIDelDeviceByAddr_t>(library, "EApiAIDelDeviceByAddr");
    EApiCommon::IatAI* device = nullptr;
    if (getDevice(&device, argv[3]) != EAPI_STATUS_SUCCESS)
        return 1;

    if (std::strcmp(argv[2], "acquire") == 0) {
        delDevice(&device);
        dlclose(library);
        return 0;
    }

    std::atomic<int> reads{0};
    std::thread reader([&] {
        for (;;) {
            char text[64];
            uint32_t length = sizeof text;
            device->getValue(text, &length, 0);
            ++reads;
        }
    });
    reader.detach();
    while (reads.load() < 1)
        std::this_thread::yield();
    // The reader is in its next exchange now; exit() unloads the library under it.
    std::exit(0);
}
