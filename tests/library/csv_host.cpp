// A data logger as users write them: it prints CSV rows on standard output and uses the
// library, loaded at run time. Its own rows must stay clean whatever the library reports.
//
//   csv_host LIBRARY PORT [TESSARO_DIAGNOSTICS value to set after the load]
//
// Prints "port,status", then tries PORT and prints "PORT,open" or "PORT,failed".
#include "tessaro.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: csv_host LIBRARY PORT [DIAGNOSTICS]\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    // The library chose where its lines go while it loaded; a later change must not matter.
    if (argc == 4)
        setenv("TESSARO_DIAGNOSTICS", argv[3], 1);
    auto getDevice = reinterpret_cast<EApiAIGetDevice_t>(dlsym(library, "EApiAIGetDevice"));
    auto delDevice = reinterpret_cast<EApiAIDelDeviceByAddr_t>(dlsym(library, "EApiAIDelDeviceByAddr"));
    if (!getDevice || !delDevice)
        return 3;
    std::printf("port,status\n");
    EApiCommon::IatAI* device = nullptr;
    const bool opened = getDevice(&device, argv[2]) == EAPI_STATUS_SUCCESS;
    std::printf("%s,%s\n", argv[2], opened ? "open" : "failed");
    if (opened)
        delDevice(&device);
    std::fflush(stdout);
    dlclose(library);
    return 0;
}
