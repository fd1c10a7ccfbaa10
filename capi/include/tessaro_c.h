/** @file tessaro_c.h
 * @brief Tessaro from C (and from anything that can call C: Python's ctypes, C#, LabVIEW).
 *
 * libtessaro-c.so.1 wraps libTessaro.so.1 behind plain C types. It compiles as C99 and C++.
 *
 * Status: every function returns one of the library's status codes below, nothing else.
 *
 * Modules: tessaro_open hands out a handle, a number the caller gives back once with
 * tessaro_close. Handles are looked up in a table, never dereferenced: a closed handle, a
 * handle given back twice or a made-up number is refused with
 * TESSARO_STATUS_INVALID_PARAMETER, never a crash. 0 is never a handle. Handles are not reused.
 * Opening a port that this process already has open shares the module (the library counts
 * the references); each handle still needs its own close.
 *
 * Text out: a buffer and its size in bytes, terminating zero included. Nothing is ever
 * written past size bytes. A text that does not fit is cut, zero-terminated, and the call
 * answers TESSARO_STATUS_MORE_DATA. A null buffer or a size of 0 is
 * TESSARO_STATUS_INVALID_PARAMETER. On any other failure the buffer is left as it was.
 *
 * Threads: any thread may call any function. Calls on one port run one exchange at a time
 * (each at least 400 ms); different ports run in parallel. A handle closed while another
 * thread is inside a call with it stays valid for that call; the port is given back when the
 * call returns.
 *
 * Output: libTessaro writes a few diagnostic lines, for instance "COM connect err=0x8" and
 * "Failed to connect COM3" when a port cannot be opened, and "Cannot find AI value range info!"
 * at load without a range catalogue. They go to standard output unless the environment
 * variable TESSARO_DIAGNOSTICS says otherwise when the library is loaded: "stderr" sends them
 * to standard error, "off" drops them ("stdout", unset or any other value: standard output).
 * A program that writes its data to standard output sets it before it starts, or before it
 * loads this library at run time. This library writes nothing of its own.
 *
 * Range catalogue: libTessaro reads it once when it is loaded, from the file named by the
 * environment variable TESSARO_RANGE_FILE when that is set and not empty, else from the path
 * built in (/etc/tessaro/ai_value_range_info.json for the packages). The file must be a
 * regular file of at most 4 MiB; a FIFO or a device there is refused without waiting.
 */
#ifndef TESSARO_C_H
#define TESSARO_C_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#  ifdef TESSARO_C_BUILDING
#    define TESSARO_C_API __declspec(dllexport)
#  else
#    define TESSARO_C_API __declspec(dllimport)
#  endif
#else
#  define TESSARO_C_API __attribute__((visibility("default")))
#endif

/** The library's status codes (the same values libTessaro answers). */
typedef uint32_t tessaro_status;
#define TESSARO_STATUS_SUCCESS           ((tessaro_status)0x00000000u) /**< done */
#define TESSARO_STATUS_INVALID_PARAMETER ((tessaro_status)0xFFFFFEFFu) /**< argument, handle, channel, port name */
#define TESSARO_STATUS_ERROR             ((tessaro_status)0xFFFFF0FFu) /**< no port, no valid reply, no catalogue entry */
#define TESSARO_STATUS_UNSUPPORTED       ((tessaro_status)0xFFFFFCFFu) /**< range not for this module's firmware */
#define TESSARO_STATUS_MORE_DATA         ((tessaro_status)0xFFFFF9FFu) /**< the caller's buffer or array is too small */

/** A module opened with tessaro_open. */
typedef uint32_t tessaro_module;
#define TESSARO_NO_MODULE ((tessaro_module)0) /**< never a handle */

/** Why tessaro_open failed, told apart by looking at the port after the library refused it. */
typedef int32_t tessaro_open_failure;
#define TESSARO_OPEN_OK          0 /**< opened */
#define TESSARO_OPEN_BAD_NAME    1 /**< not a port name the library takes ("COM1" to "COM32") */
#define TESSARO_OPEN_NO_PORT     2 /**< no such port, not a serial port, or no access to it */
#define TESSARO_OPEN_PORT_IN_USE 3 /**< another program (or another copy of the library) holds it */
#define TESSARO_OPEN_NO_ANSWER   4 /**< the port opened, but no module answered as one should */
#define TESSARO_OPEN_FAILED      5 /**< anything else (see the status) */

/** One input range of a channel. */
typedef struct tessaro_range {
    uint32_t code;   /**< the module's range code, 0 to 255 */
    int32_t minimum; /**< lower end, in unit */
    int32_t maximum; /**< upper end, in unit */
    char unit[8];    /**< "V", "mA", ...: zero-terminated, at most 7 characters */
} tessaro_range;

/** The size of a port name in the records below, terminating zero included. */
#define TESSARO_PORT_NAME_SIZE 16
/** The size of a module's name or firmware in tessaro_module_info, terminating zero included. */
#define TESSARO_IDENTITY_SIZE 64

/** One entry of tessaro_list_modules: a port name such as "COM3", zero-terminated. */
typedef struct tessaro_port {
    char name[TESSARO_PORT_NAME_SIZE]; /**< "COM3" */
} tessaro_port;

/** One entry of tessaro_list_module_info: a module as the scan found it. Texts are
 * zero-terminated. */
typedef struct tessaro_module_info {
    char port[TESSARO_PORT_NAME_SIZE];    /**< "COM3" */
    char name[TESSARO_IDENTITY_SIZE];     /**< "TQM-5508AI" */
    char firmware[TESSARO_IDENTITY_SIZE]; /**< "1.00" */
    uint32_t channels;                    /**< 2 or 8 */
} tessaro_module_info;

/** The most modules the library can list at once. */
#define TESSARO_MAX_MODULES 32

/** A short English text for a status, such as "invalid parameter". Unknown values give
 * "unknown status". */
TESSARO_C_API tessaro_status tessaro_status_text(tessaro_status status, char* text, uint32_t size);

/** The ports whose modules answer, in the library's order (shorter names first). Each module is
 * opened, identified and given back again: no handle is created. *count receives the number
 * found. When more answered than capacity holds, the first capacity names are written and the
 * call answers TESSARO_STATUS_MORE_DATA (TESSARO_MAX_MODULES always suffices). ports may be
 * null when capacity is 0. Takes the scan's time: the ports are tried in parallel, about 800 ms
 * for 1 to 32 modules. */
TESSARO_C_API tessaro_status tessaro_list_modules(tessaro_port* ports, uint32_t capacity, uint32_t* count);

/** The modules that answer, as tessaro_list_modules finds them, each with the name, firmware
 * and channel count that the scan read from it: no module is asked again, so the call takes
 * the scan's time (the ports are tried in parallel: about 800 ms for 1 to 32 modules). *count,
 * capacity, TESSARO_STATUS_MORE_DATA and a null modules with capacity 0 work as for
 * tessaro_list_modules. */
TESSARO_C_API tessaro_status tessaro_list_module_info(tessaro_module_info* modules, uint32_t capacity,
                                                      uint32_t* count);

/** Opens the module on port_name (such as "COM3") and writes its handle to *module
 * (TESSARO_NO_MODULE on failure). failure may be null; otherwise it says why the open failed.
 * Reads the module's name and firmware: at least 800 ms. */
TESSARO_C_API tessaro_status tessaro_open(const char* port_name, tessaro_module* module,
                                          tessaro_open_failure* failure);

/** @{ */
/** Why an open failed, in words: tessaro_open_failure_text gives the general sentence for a
 * reason ("port is in use by another program"); tessaro_last_open_failure_text the sentence
 * for the last tessaro_open of the calling thread, with what was found at the port ("no such
 * port (/dev/COM3 does not exist)"), or "" when that open succeeded. */
TESSARO_C_API tessaro_status tessaro_open_failure_text(tessaro_open_failure failure, char* text, uint32_t size);
TESSARO_C_API tessaro_status tessaro_last_open_failure_text(char* text, uint32_t size);
/** @} */

/** Gives the module back. A second close of the same handle is refused. */
TESSARO_C_API tessaro_status tessaro_close(tessaro_module module);

/** The port name the module was opened with. Talks to no module. */
TESSARO_C_API tessaro_status tessaro_port_name(tessaro_module module, char* text, uint32_t size);

/** @{ */
/** The module's name (such as "TQM-5508AI") and firmware version, asked of the module: one
 * exchange each. */
TESSARO_C_API tessaro_status tessaro_name(tessaro_module module, char* text, uint32_t size);
TESSARO_C_API tessaro_status tessaro_firmware(tessaro_module module, char* text, uint32_t size);
/** @} */

/** The number of input channels (2 or 8). Talks to no module. Channels are numbered from 0. */
TESSARO_C_API tessaro_status tessaro_channel_count(tessaro_module module, uint32_t* count);

/** A channel's range code, read from the module. Needs no range catalogue. */
TESSARO_C_API tessaro_status tessaro_get_range_code(tessaro_module module, int32_t channel, uint32_t* code);

/** A channel's range code with its minimum, maximum and unit from the range catalogue. */
TESSARO_C_API tessaro_status tessaro_get_range(tessaro_module module, int32_t channel, tessaro_range* range);

/** Sets a channel's range by code (0 to 255; larger values are refused). */
TESSARO_C_API tessaro_status tessaro_set_range_code(tessaro_module module, int32_t channel, uint32_t code);

/** Sets a channel to the catalogue's range with this minimum, maximum and unit (at most 7
 * characters). code may be null; otherwise it receives the code that was set. */
TESSARO_C_API tessaro_status tessaro_set_range(tessaro_module module, int32_t channel, int32_t minimum,
                                               int32_t maximum, const char* unit, uint32_t* code);

/** One channel's value as a number (the module's text, such as "+01.250", read as 1.25). A
 * reply that is not a number is TESSARO_STATUS_ERROR. Channel -1 is refused here: all
 * channels come through tessaro_read_values. */
TESSARO_C_API tessaro_status tessaro_read_value(tessaro_module module, int32_t channel, double* value);

/** Every channel's value in one exchange. values must hold the channel count; with a smaller
 * capacity nothing is read, *count receives the channel count and the call answers
 * TESSARO_STATUS_MORE_DATA. On success *count is the channel count. When the all-channels
 * reply does not split into one value per channel, each channel is read on its own (one
 * exchange each); a value that is not a number is TESSARO_STATUS_ERROR. */
TESSARO_C_API tessaro_status tessaro_read_values(tessaro_module module, double* values, uint32_t capacity,
                                                 uint32_t* count);

/** The module's value text unchanged: one channel, or with channel -1 the reply for all
 * channels in one exchange (the values run together, each starting with its sign). */
TESSARO_C_API tessaro_status tessaro_read_text(tessaro_module module, int32_t channel, char* text, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif /* TESSARO_C_H */
