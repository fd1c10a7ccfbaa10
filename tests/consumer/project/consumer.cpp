// A program built against an installed Tessaro, the way an integrator builds one: it links the
// library and includes the installed headers. It acquires the module on the port it is given
// and prints each channel's range as the installed range catalogue describes it.
#include <tessaro.h>
#include <tessaro_version.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
        return 2;
    }
    std::printf("Tessaro %s (%d.%d.%d)\n", TESSARO_VERSION_STRING, TESSARO_VERSION_MAJOR,
                TESSARO_VERSION_MINOR, TESSARO_VERSION_PATCH);
    EApiCommon::IatAI* device = nullptr;
    EApiStatus_t status = EApiAIGetDevice(&device, argv[1]);
    if (status != EAPI_STATUS_SUCCESS) {
        std::printf("%s: no module (status 0x%X)\n", argv[1], status);
        return 1;
    }
    int32_t channels = 0;
    device->getChannelNum(&channels);
    int failures = 0;
    for (int32_t channel = 0; channel < channels; ++channel) {
        AI_VALRANGE_INFO range{};
        range.size = sizeof range;
        status = device->getValRange(&range, channel);
        if (status == EAPI_STATUS_SUCCESS) {
            std::printf("channel %d: %s %d to %d %s\n", channel, range.codeText, range.minimum,
                        range.maximum, range.unitText);
        } else {
            std::printf("channel %d: range failed (status 0x%X)\n", channel, status);
            ++failures;
        }
    }
    EApiAIDelDeviceByAddr(&device);
    return failures == 0 ? 0 : 1;
}
