/* A C99 program built against an installed Tessaro's C interface: lists the modules with what
 * the scan read, then prints every channel of the module on the port given, with its range. */
#include <stdio.h>
#include <tessaro_c.h>

int main(int argc, char** argv) {
    tessaro_module_info found[TESSARO_MAX_MODULES];
    uint32_t count = 0;
    uint32_t i;
    tessaro_module module;
    uint32_t channels = 0;
    if (argc != 2) {
        fprintf(stderr, "usage: c_consumer PORT\n");
        return 2;
    }
    if (tessaro_list_module_info(found, TESSARO_MAX_MODULES, &count) != TESSARO_STATUS_SUCCESS)
        return 1;
    for (i = 0; i < count; ++i)
        printf("%s: %s firmware %s, %u channels\n", found[i].port, found[i].name, found[i].firmware,
               (unsigned)found[i].channels);
    if (tessaro_open(argv[1], &module, NULL) != TESSARO_STATUS_SUCCESS ||
        tessaro_channel_count(module, &channels) != TESSARO_STATUS_SUCCESS)
        return 1;
    for (i = 0; i < channels; ++i) {
        tessaro_range range;
        double value = 0;
        if (tessaro_get_range(module, (int32_t)i, &range) != TESSARO_STATUS_SUCCESS ||
            tessaro_read_value(module, (int32_t)i, &value) != TESSARO_STATUS_SUCCESS)
            return 1;
        printf("channel %u: %g %s (%d to %d)\n", (unsigned)i, value, range.unit, (int)range.minimum,
               (int)range.maximum);
    }
    return tessaro_close(module) == TESSARO_STATUS_SUCCESS ? 0 : 1;
}
