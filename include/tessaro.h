/// @file tessaro.h
/// @brief Tessaro: analog-input modules on serial ports.
///
/// This header is shared by the library and every caller (Vorlith among them). The order of
/// the virtual operations of EApiCommon::IatAI, their argument lists and the layout of
/// _AI_VALRANGE_INFO_ are a binary interface: callers reach the operations through the
/// object's table of virtual functions, so nothing here may be reordered.
///
/// Lifetime: a device object is owned by the library's registry. Obtain it with
/// EApiAIGetDevice (or EApiAIGetDevices), give every reference back exactly once with
/// EApiAIDelDevice or EApiAIDelDeviceByAddr, and never delete it yourself.
///
/// Threads: any thread may call the exports and the operations. Commands on one port are
/// serialised (one exchange at a time, at least 400 ms each); different ports run in parallel.
///
/// Unloading: give back every device before you unload the library, and let no call into it
/// run during or after the unload (its code is gone then). A device still held at the unload
/// has its port closed and is destroyed; its pointer is dead. Process exit is the exception:
/// threads may still be inside the library when the process exits; the library then closes
/// the held ports without waiting and frees nothing, so their calls fail with
/// EAPI_STATUS_ERROR until the process ends.
///
/// Port names: a name that contains '/', '\' or a NUL byte never names a port; acquiring it
/// fails as for a port that does not exist, and nothing outside the port directory is opened.
///
/// Text out: a buffer and a pointer to its length. On success the length counts the
/// characters written, without the terminating zero byte; a length of 0 succeeds and writes
/// nothing; a text that does not fit is cut without error. On failure nothing is written.
///
/// Environment, read once when the library is loaded (a later change has no effect until the
/// next load):
/// - TESSARO_DIAGNOSTICS: where the library's diagnostic lines go ("COM connect err=0x8",
///   "Failed to connect COM3", the catalogue's lines at load). "stdout" (the default, also for
///   an unset, empty or unknown value), "stderr", or "off". A host that prints its data on
///   standard output sets "stderr" or "off".
/// - TESSARO_RANGE_FILE: the range catalogue to read instead of the path built in (the CMake
///   setting of the same name, /etc/tessaro/ai_value_range_info.json for the packages); unset
///   or empty keeps the built-in path. The same rules hold for either file: only a regular
///   file is read, without ever blocking, up to 4 MiB.
/// - TESSARO_PORT_DIR (Linux): the folder in which port names are looked up, /dev by default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// The four exports. Windows: exported while building Tessaro.dll (TESSARO_BUILDING_LIBRARY),
/// imported by callers that link its import library. Elsewhere: the only visible symbols.
#if defined(_WIN32)
#if defined(TESSARO_BUILDING_LIBRARY)
#define TESSARO_API __declspec(dllexport)
#else
#define TESSARO_API __declspec(dllimport)
#endif
#else
#define TESSARO_API __attribute__((visibility("default")))
#endif

typedef uint32_t EApiStatus_t;

/// PICMG EAPI status codes; the library returns no others.
inline constexpr EApiStatus_t EAPI_STATUS_SUCCESS = 0x00000000u;
inline constexpr EApiStatus_t EAPI_STATUS_INVALID_PARAMETER = 0xFFFFFEFFu;
inline constexpr EApiStatus_t EAPI_STATUS_ERROR = 0xFFFFF0FFu;
inline constexpr EApiStatus_t EAPI_STATUS_UNSUPPORTED = 0xFFFFFCFFu;
inline constexpr EApiStatus_t EAPI_STATUS_MORE_DATA = 0xFFFFF9FFu;

/// One input range of a channel. 24 bytes, no gaps, little-endian.
struct _AI_VALRANGE_INFO_ {
    uint32_t size;        ///< set by the caller to sizeof(_AI_VALRANGE_INFO_); below 24 is refused
    char codeText[4];     ///< the module's range code as text, at most 3 characters
    int32_t minimum;      ///< lower end, in unitText
    int32_t maximum;      ///< upper end, in unitText
    char unitText[8];     ///< e.g. "V" or "mA", at most 7 characters
};
typedef _AI_VALRANGE_INFO_ AI_VALRANGE_INFO;

static_assert(sizeof(_AI_VALRANGE_INFO_) == 24);
static_assert(offsetof(_AI_VALRANGE_INFO_, size) == 0);
static_assert(offsetof(_AI_VALRANGE_INFO_, codeText) == 4);
static_assert(offsetof(_AI_VALRANGE_INFO_, minimum) == 8);
static_assert(offsetof(_AI_VALRANGE_INFO_, maximum) == 12);
static_assert(offsetof(_AI_VALRANGE_INFO_, unitText) == 16);

namespace EApiCommon {

/// One analog-input module on one serial port. Channels are numbered from 0.
class IatAI {
public:
    /// The port name the object was created for, such as COM3. Talks to no module.
    virtual EApiStatus_t getPortName(char* text, uint32_t* length) = 0;
    /// The module's name ("$01M"); also sets the channel count from the digit before "AI".
    virtual EApiStatus_t getDevName(char* text, uint32_t* length) = 0;
    /// The module's firmware version ("$01F").
    virtual EApiStatus_t getFwVersion(char* text, uint32_t* length) = 0;
    /// The channel count: 8 unless the module's name said otherwise. Talks to no module.
    virtual EApiStatus_t getChannelNum(int32_t* count) = 0;
    /// The channel's range code as a number, 0 to 255.
    virtual EApiStatus_t getValRangeCode(uint8_t* code, int32_t channel) = 0;
    /// The channel's range code, minimum, maximum and unit, through the range catalogue.
    virtual EApiStatus_t getValRange(_AI_VALRANGE_INFO_* info, int32_t channel) = 0;
    /// Sets the channel's range by numeric code.
    virtual EApiStatus_t setValRangeCode(uint8_t code, int32_t channel) = 0;
    /// Sets the channel to the range of info's minimum, maximum and unit; writes codeText.
    virtual EApiStatus_t setValRange(_AI_VALRANGE_INFO_* info, int32_t channel) = 0;
    /// The channel's value as the module's text; channel -1 reads all channels at once.
    virtual EApiStatus_t getValue(char* text, uint32_t* length, int32_t channel) = 0;
    /// Only the library destroys device objects.
    virtual ~IatAI() = default;
};

} // namespace EApiCommon

// Port names: at most 13 characters, ending in "COM" or "com" and a number 1 to 32.
extern "C" {
/// Acquires the device of a port such as "COM3" into *device, which must be null: opens the
/// port and creates the device on the first request, shares it (one more reference) after
/// that, and asks the module for its name and firmware. EAPI_STATUS_ERROR when the port does
/// not open or no module answers.
TESSARO_API EApiStatus_t EApiAIGetDevice(EApiCommon::IatAI** device, std::string portName);
/// Gives back one reference to the device of a port name; the last one closes the port.
TESSARO_API EApiStatus_t EApiAIDelDevice(std::string portName);
/// Gives back the reference *device holds and sets *device to null.
TESSARO_API EApiStatus_t EApiAIDelDeviceByAddr(EApiCommon::IatAI** device);
/// Acquires the module of every port behind a VCP driver that answers, in port order, into
/// devices; *count gives the array's room and receives the number acquired
/// (EAPI_STATUS_MORE_DATA when the array was full). Give each one back.
TESSARO_API EApiStatus_t EApiAIGetDevices(EApiCommon::IatAI** devices, uint32_t* count);
}

/// Function-pointer types for callers that bind the library at run time.
typedef EApiStatus_t (*EApiAIGetDevice_t)(EApiCommon::IatAI**, std::string);
typedef EApiStatus_t (*EApiAIDelDevice_t)(std::string);
typedef EApiStatus_t (*EApiAIDelDeviceByAddr_t)(EApiCommon::IatAI**);
typedef EApiStatus_t (*EApiAIGetDevices_t)(EApiCommon::IatAI**, uint32_t*);

/// The library's file name as run-time callers load it: the DLL's name on Windows, the SONAME
/// elsewhere.
#if defined(_WIN32)
#define TESSARO_LIBRARY_NAME "Tessaro.dll"
#else
#define TESSARO_LIBRARY_NAME "libTessaro.so.1"
#endif
