/* A plain C99 caller of libtessaro-c, as a test-station program written in C would be, run
 * against simulated modules that its harness sets up (run_c_program.sh on Linux,
 * tests/windows/wine_modules.sh under wine): COM3, a TQM-5502AI with firmware 1.00, range
 * codes 0A and 0B and values +01.250 and -12.000, and COM4, a TQM-5508AI; both listed. The
 * range catalogue is where the library reads it. Exit code 0 when every check held. Nothing
 * here is platform code; under wine it is also built in Visual Studio's mode (clang for the
 * MSVC target, lld-link, tessaro-c.lib). */
#include "tessaro_c.h"

#include <stdio.h>
#include <string.h>

static int failures = 0;

#define CHECK(condition)                                                                  \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                                   \
        }                                                                                 \
    } while (0)

#define CHECK_STATUS(call, expected) CHECK((call) == (expected))

static void check_identity(tessaro_module module) {
    char text[64];
    uint32_t channels = 0;
    CHECK_STATUS(tessaro_port_name(module, text, sizeof text), TESSARO_STATUS_SUCCESS);
    CHECK(strcmp(text, "COM3") == 0);
    CHECK_STATUS(tessaro_name(module, text, sizeof text), TESSARO_STATUS_SUCCESS);
    CHECK(strcmp(text, "TQM-5502AI") == 0);
    CHECK_STATUS(tessaro_firmware(module, text, sizeof text), TESSARO_STATUS_SUCCESS);
    CHECK(strcmp(text, "1.00") == 0);
    CHECK_STATUS(tessaro_channel_count(module, &channels), TESSARO_STATUS_SUCCESS);
    CHECK(channels == 2);

    /* A buffer too small: cut, terminated, and nothing written past its size. */
    char small[8];
    memset(small, 'x', sizeof small);
    CHECK_STATUS(tessaro_name(module, small, 4), TESSARO_STATUS_MORE_DATA);
    CHECK(strcmp(small, "TQM") == 0);
    CHECK(small[4] == 'x');
}

static void check_values(tessaro_module module) {
    double value = 0;
    CHECK_STATUS(tessaro_read_value(module, 1, &value), TESSARO_STATUS_SUCCESS);
    CHECK(value == -12.0);

    double values[8] = {0};
    uint32_t count = 0;
    CHECK_STATUS(tessaro_read_values(module, values, 8, &count), TESSARO_STATUS_SUCCESS);
    CHECK(count == 2);
    CHECK(values[0] == 1.25 && values[1] == -12.0);

    char text[32];
    CHECK_STATUS(tessaro_read_text(module, -1, text, sizeof text), TESSARO_STATUS_SUCCESS);
    CHECK(strcmp(text, "+01.250-12.000") == 0);
    CHECK_STATUS(tessaro_read_value(module, 2, &value), TESSARO_STATUS_INVALID_PARAMETER);
}

static void check_ranges(tessaro_module module) {
    tessaro_range range;
    uint32_t code = 0;
    CHECK_STATUS(tessaro_get_range(module, 1, &range), TESSARO_STATUS_SUCCESS);
    CHECK(range.code == 0x0B && range.minimum == 4 && range.maximum == 20 && strcmp(range.unit, "mA") == 0);

    CHECK_STATUS(tessaro_set_range(module, 1, 0, 10, "V", &code), TESSARO_STATUS_SUCCESS);
    CHECK(code == 0x0A);
    CHECK_STATUS(tessaro_get_range_code(module, 1, &code), TESSARO_STATUS_SUCCESS);
    CHECK(code == 0x0A);

    CHECK_STATUS(tessaro_set_range_code(module, 0, 0x0B), TESSARO_STATUS_SUCCESS);
    CHECK_STATUS(tessaro_get_range(module, 0, &range), TESSARO_STATUS_SUCCESS);
    CHECK(range.code == 0x0B && strcmp(range.unit, "mA") == 0);

    /* 0 to 20 mA needs firmware 1.10; this module has 1.00. */
    CHECK_STATUS(tessaro_set_range(module, 0, 0, 20, "mA", NULL), TESSARO_STATUS_UNSUPPORTED);
}

static void check_open_failures(void) {
    tessaro_module module = 99;
    tessaro_open_failure failure = TESSARO_OPEN_OK;
    CHECK_STATUS(tessaro_open("COM9", &module, &failure), TESSARO_STATUS_ERROR);
    CHECK(module == TESSARO_NO_MODULE && failure == TESSARO_OPEN_NO_PORT);
    CHECK_STATUS(tessaro_open("COM33", &module, &failure), TESSARO_STATUS_INVALID_PARAMETER);
    CHECK(failure == TESSARO_OPEN_BAD_NAME);
    CHECK_STATUS(tessaro_open(NULL, &module, NULL), TESSARO_STATUS_INVALID_PARAMETER);
}

int main(void) {
    char text[64];
    CHECK_STATUS(tessaro_status_text(TESSARO_STATUS_INVALID_PARAMETER, text, sizeof text), TESSARO_STATUS_SUCCESS);
    CHECK(strcmp(text, "invalid parameter") == 0);

    tessaro_port ports[TESSARO_MAX_MODULES];
    uint32_t found = 0;
    CHECK_STATUS(tessaro_list_modules(ports, TESSARO_MAX_MODULES, &found), TESSARO_STATUS_SUCCESS);
    CHECK(found == 2);
    CHECK(found == 2 && strcmp(ports[0].name, "COM3") == 0 && strcmp(ports[1].name, "COM4") == 0);

    /* Static: 4.7 KB on the stack would need the C runtime's stack probe, which a program
     * linked in MSVC mode without that runtime lacks. */
    static tessaro_module_info modules[TESSARO_MAX_MODULES];
    CHECK_STATUS(tessaro_list_module_info(modules, TESSARO_MAX_MODULES, &found), TESSARO_STATUS_SUCCESS);
    CHECK(found == 2);
    CHECK(found == 2 && strcmp(modules[0].port, "COM3") == 0 && strcmp(modules[0].name, "TQM-5502AI") == 0 &&
          strcmp(modules[0].firmware, "1.00") == 0 && modules[0].channels == 2);
    CHECK(found == 2 && strcmp(modules[1].port, "COM4") == 0 && strcmp(modules[1].name, "TQM-5508AI") == 0 &&
          modules[1].channels == 8);

    tessaro_module module = TESSARO_NO_MODULE;
    tessaro_open_failure failure = TESSARO_OPEN_FAILED;
    CHECK_STATUS(tessaro_open("COM3", &module, &failure), TESSARO_STATUS_SUCCESS);
    CHECK(module != TESSARO_NO_MODULE && failure == TESSARO_OPEN_OK);
    check_identity(module);
    check_values(module);
    check_ranges(module);
    CHECK_STATUS(tessaro_close(module), TESSARO_STATUS_SUCCESS);
    CHECK_STATUS(tessaro_close(module), TESSARO_STATUS_INVALID_PARAMETER);
    CHECK_STATUS(tessaro_channel_count(module, &found), TESSARO_STATUS_INVALID_PARAMETER);
    check_open_failures();

    if (failures != 0)
        fprintf(stderr, "%d check(s) failed\n", failures);
    else
        printf("every check held\n");
    return failures == 0 ? 0 : 1;
}
