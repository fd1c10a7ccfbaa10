// A small caller of Tessaro: loads the library at run time, acquires the module on each port
// named on the command line, prints what it reports and gives it back.
//
//   tessaro-identify COM3 [COM4 ...]
#include "tessaro.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>

namespace {

// Calls the chosen read operation through a pointer to member. length starts as the room of text
// and comes back as the characters written. The zero-filled buffer stays terminated, so the
// printed text is at most 255 characters.
void printText(EApiCommon::IatAI* device, const char* label,
               EApiStatus_t (EApiCommon::IatAI::*read)(char*, uint32_t*)) {
    char text[256] = {};
    uint32_t length = sizeof text;
    EApiStatus_t status = (device->*read)(text, &length);
    if (status == EAPI_STATUS_SUCCESS)
        std::printf("  %-9s %s\n", label, text);
    else
        std::printf("  %-9s failed, status 0x%X\n", label, status);
}

// Returns 1 when the port gives no module and 0 otherwise; main adds these up to choose the exit
// status.
int identify(EApiAIGetDevice_t getDevice, EApiAIDelDeviceByAddr_t delDevice, const char* port) {
    // The header requires *device to be null when it is passed to EApiAIGetDevice.
    EApiCommon::IatAI* device = nullptr;
    EApiStatus_t status = getDevice(&device, port);
    if (status != EAPI_STATUS_SUCCESS) {
        std::printf("%s: no module (status 0x%X)\n", port, status);
        return 1;
    }
    std::printf("%s:\n", port);
    printText(device, "name", &EApiCommon::IatAI::getDevName);
    printText(device, "firmware", &EApiCommon::IatAI::getFwVersion);
    // Starting at 0 means a count that is never written prints as 0.
    int32_t channels = 0;
    device->getChannelNum(&channels);
    std::printf("  %-9s %d\n", "channels", channels);
    // Gives back the reference acquired above and nulls the pointer. Each device is given back
    // exactly once, before the library is unloaded at the end of main.
    delDevice(&device);
    return 0;
}

const char* const kUsage = R"(Usage: tessaro-identify PORT [PORT ...]

Loads libTessaro.so.1, acquires the module on each port named (for example COM3), prints its
name, firmware version and channel count, and gives it back. Ports are the entries of
$TESSARO_PORT_DIR, or of /dev when it is unset or empty.

Exit status: 0 when every port answered, 1 when one did not or the library cannot be
loaded, 2 for a usage error.

Options:
  -h, --help   show this text
)";

} // namespace

int main(int argc, char** argv) {
    // Help is recognised only as the sole argument; "-h" among port names is tried as a port.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than at
    // the first call. RTLD_LOCAL keeps the library's symbols out of the global namespace.
    void* library = dlopen(TESSARO_LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "cannot load %s: %s\n", TESSARO_LIBRARY_NAME, dlerror());
        return 1;
    }
    // The exports are declared extern "C", so their unmangled names are looked up here.
    auto getDevice = reinterpret_cast<EApiAIGetDevice_t>(dlsym(library, "EApiAIGetDevice"));
    auto delDevice = reinterpret_cast<EApiAIDelDeviceByAddr_t>(dlsym(library, "EApiAIDelDeviceByAddr"));
    int failures = 0;
    if (!getDevice || !delDevice) {
        std::fprintf(stderr, "%s lacks its exports\n", TESSARO_LIBRARY_NAME);
        failures = 1;
    } else {
        // Every port is tried, even after a failure. For example, three ports with one silent give
        // failures 1 and exit status 1.
        for (int i = 1; i < argc; ++i)
            failures += identify(getDevice, delDevice, argv[i]);
    }
    dlclose(library);
    return failures == 0 ? 0 : 1;
}
