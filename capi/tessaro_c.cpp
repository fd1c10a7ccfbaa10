// The C interface: handles, caller buffers and status codes over the client layer's modules.
// Every rule (value text, why an open failed, status words) lives in the client layer; this
// file only translates between it and C.
#include "tessaro_c.h"

#include "module.h"
#include "module_table.h"
#include "open_failure.h"
#include "status_text.h"
#include "tessaro.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <string_view>

using tessaro::capi::ModuleTable;
using tessaro::capi::OpenModule;
namespace client = tessaro::client;

// Status numbers pass between the library and C callers unchanged, so each C code must equal its
// EApi counterpart; a mismatch stops the build.
static_assert(TESSARO_STATUS_SUCCESS == EAPI_STATUS_SUCCESS);
static_assert(TESSARO_STATUS_INVALID_PARAMETER == EAPI_STATUS_INVALID_PARAMETER);
static_assert(TESSARO_STATUS_ERROR == EAPI_STATUS_ERROR);
static_assert(TESSARO_STATUS_UNSUPPORTED == EAPI_STATUS_UNSUPPORTED);
static_assert(TESSARO_STATUS_MORE_DATA == EAPI_STATUS_MORE_DATA);

namespace {

// libTessaro is linked, not loaded: its exports stay bound as long as this library is
// loaded. Constant data, so nothing needs destroying at exit.
const client::Exports linked{&EApiAIGetDevice, &EApiAIDelDevice, &EApiAIDelDeviceByAddr, &EApiAIGetDevices};

// Why this thread's last tessaro_open failed, for tessaro_last_open_failure_text. Plain
// characters: a thread_local with a destructor would pin the library in memory.
thread_local char lastOpenFailure[256];

// A longer sentence is cut at 255 characters so the terminating null still fits; an empty view
// clears the note.
void noteOpenFailure(std::string_view sentence) {
    const size_t size = std::min(sentence.size(), sizeof lastOpenFailure - 1);
    std::memcpy(lastOpenFailure, sentence.data(), size);
    lastOpenFailure[size] = '\0';
}

ModuleTable& modules() { return ModuleTable::forProcess(); }

// No C++ exception may reach a C caller: a module's failure becomes its status, allocation
// or lock failures a plain error.
template <typename Body> tessaro_status guarded(Body body) {
    try {
        return body();
    } catch (const client::ModuleError& error) {
        return error.status();
    } catch (...) {
        return TESSARO_STATUS_ERROR;
    }
}

// Runs op(module) for an open handle; a handle that is not open is an invalid parameter.
template <typename Op> tessaro_status withModule(tessaro_module handle, Op op) {
    return guarded([&] {
        // find holds the table's lock only for the lookup, and op runs after it is released, so a
        // slow module exchange does not hold up lookups for other handles.
        std::shared_ptr<OpenModule> module = modules().find(handle);
        if (!module)
            return TESSARO_STATUS_INVALID_PARAMETER;
        return op(*module);
    });
}

// Copies as much as fits plus a terminating null. With size 4, "volts" sends "vol" and gives
// MORE_DATA, while "mV" gives SUCCESS. A text of exactly size characters also gives MORE_DATA,
// since its null would not fit.
tessaro_status copyOut(std::string_view from, char* text, uint32_t size) {
    if (!text || size == 0)
        return TESSARO_STATUS_INVALID_PARAMETER;
    const size_t copied = from.size() < size ? from.size() : size - 1;
    std::memcpy(text, from.data(), copied);
    text[copied] = '\0';
    return copied == from.size() ? TESSARO_STATUS_SUCCESS : TESSARO_STATUS_MORE_DATA;
}

// A text result: the buffer is checked before the module is asked, and left as it was on
// failure.
template <typename Read> tessaro_status textOut(tessaro_module handle, char* text, uint32_t size, Read read) {
    // Checked before the handle is looked up, so a bad buffer gives INVALID_PARAMETER even for a
    // handle that is not open.
    if (!text || size == 0)
        return TESSARO_STATUS_INVALID_PARAMETER;
    return withModule(handle, [&](OpenModule& module) { return copyOut(read(module), text, size); });
}

// Runs the library's scan and hands the first `capacity` modules found to fill(index,
// module); every device the scan acquired is given back before it returns.
template <typename Fill> tessaro_status scanModules(uint32_t capacity, uint32_t* count, Fill fill) {
    // found goes in holding the array's size; after the call the loop below takes it as the number
    // of filled entries.
    EApiCommon::IatAI* devices[TESSARO_MAX_MODULES] = {};
    uint32_t found = TESSARO_MAX_MODULES;
    const tessaro_status status = EApiAIGetDevices(devices, &found);
    // A full array (MORE_DATA) still holds acquired devices: give every one back.
    if (status != TESSARO_STATUS_SUCCESS && status != TESSARO_STATUS_MORE_DATA)
        return status;
    // Each module gives its device back when the list goes, however the filling ends.
    std::list<client::Module> taken;
    // std::list builds each Module in place and never relocates it, so a Module is never moved or
    // copied once it holds a device.
    for (uint32_t i = 0; i < found; ++i)
        taken.emplace_back(linked, devices[i]);
    uint32_t i = 0;
    for (const client::Module& module : taken) {
        if (i >= capacity)
            break;
        fill(i++, module);
    }
    *count = found;
    // *count reports every module found: a caller with capacity 2 and three modules gets two
    // entries, count 3 and MORE_DATA, and can call again with a larger array.
    return found > capacity ? TESSARO_STATUS_MORE_DATA : TESSARO_STATUS_SUCCESS;
}

// Folds the client layer's finer reasons into the C codes. Both port reasons become NO_PORT, and a
// port held by this same process is reported as NO_ANSWER alongside a silent module.
tessaro_open_failure cFailure(client::OpenFailure reason) {
    switch (reason) {
    case client::OpenFailure::none: return TESSARO_OPEN_OK;
    case client::OpenFailure::badName: return TESSARO_OPEN_BAD_NAME;
    case client::OpenFailure::noSuchPort:
    case client::OpenFailure::notATerminal: return TESSARO_OPEN_NO_PORT;
    case client::OpenFailure::heldByAnotherProgram: return TESSARO_OPEN_PORT_IN_USE;
    case client::OpenFailure::heldByThisProcess:
    case client::OpenFailure::noModuleAnswered: return TESSARO_OPEN_NO_ANSWER;
    case client::OpenFailure::refused: return TESSARO_OPEN_FAILED;
    }
    // Reached only for a value that none of the cases names.
    return TESSARO_OPEN_FAILED;
}

} // namespace

extern "C" {

// Needs no handle, so any status can be turned into text, including one from a failed
// tessaro_open.
TESSARO_C_API tessaro_status tessaro_status_text(tessaro_status status, char* text, uint32_t size) {
    return guarded([&] {
        // The C interface has always said "unknown status" without the number.
        const bool known = status == TESSARO_STATUS_SUCCESS || status == TESSARO_STATUS_INVALID_PARAMETER ||
                           status == TESSARO_STATUS_ERROR || status == TESSARO_STATUS_UNSUPPORTED ||
                           status == TESSARO_STATUS_MORE_DATA;
        return copyOut(known ? client::statusText(status) : "unknown status", text, size);
    });
}

// Each C code gets the client layer's sentence for a matching reason. NO_PORT has a text of its
// own here because it stands for two client reasons; a number outside the enum gets "unknown
// reason".
TESSARO_C_API tessaro_status tessaro_open_failure_text(tessaro_open_failure failure, char* text, uint32_t size) {
    return guarded([&] {
        switch (failure) {
        case TESSARO_OPEN_OK: return copyOut(client::openFailureText(client::OpenFailure::none), text, size);
        case TESSARO_OPEN_BAD_NAME: return copyOut(client::openFailureText(client::OpenFailure::badName), text, size);
        case TESSARO_OPEN_NO_PORT: return copyOut("no such port, not a serial port, or no access to it", text, size);
        case TESSARO_OPEN_PORT_IN_USE:
            return copyOut(client::openFailureText(client::OpenFailure::heldByAnotherProgram), text, size);
        case TESSARO_OPEN_NO_ANSWER:
            return copyOut(client::openFailureText(client::OpenFailure::noModuleAnswered), text, size);
        case TESSARO_OPEN_FAILED: return copyOut(client::openFailureText(client::OpenFailure::refused), text, size);
        }
        return copyOut("unknown reason", text, size);
    });
}

// The note is per thread, so it tells only of tessaro_open calls made on the calling thread.
// Before any such call the zero-initialized thread_local array gives an empty text.
TESSARO_C_API tessaro_status tessaro_last_open_failure_text(char* text, uint32_t size) {
    return copyOut(lastOpenFailure, text, size);
}

TESSARO_C_API tessaro_status tessaro_list_modules(tessaro_port* ports, uint32_t capacity, uint32_t* count) {
    // Checked before the scan, so a bad argument acquires no device. A null ports array with
    // capacity 0 is allowed, to ask for the count alone.
    if (!count || (!ports && capacity > 0))
        return TESSARO_STATUS_INVALID_PARAMETER;
    return guarded([&] {
        return scanModules(capacity, count, [&](uint32_t i, const client::Module& module) {
            // A name longer than the field is cut before copying, so copyOut always succeeds here
            // and its status is not needed.
            copyOut(module.port().substr(0, TESSARO_PORT_NAME_SIZE - 1), ports[i].name, TESSARO_PORT_NAME_SIZE);
        });
    });
}

TESSARO_C_API tessaro_status tessaro_list_module_info(tessaro_module_info* modules, uint32_t capacity,
                                                      uint32_t* count) {
    if (!count || (!modules && capacity > 0))
        return TESSARO_STATUS_INVALID_PARAMETER;
    return guarded([&] {
        return scanModules(capacity, count, [&](uint32_t i, const client::Module& module) {
            const client::RecordedIdentity identity = module.recordedIdentity();
            tessaro_module_info& info = modules[i];
            // The entry is reset first, so every field that is not set below starts at zero.
            info = tessaro_module_info{};
            copyOut(module.port().substr(0, sizeof info.port - 1), info.port, sizeof info.port);
            copyOut(identity.name.substr(0, sizeof info.name - 1), info.name, sizeof info.name);
            copyOut(identity.firmware.substr(0, sizeof info.firmware - 1), info.firmware, sizeof info.firmware);
            info.channels = static_cast<uint32_t>(identity.channels);
        });
    });
}

TESSARO_C_API tessaro_status tessaro_open(const char* port_name, tessaro_module* module,
                                          tessaro_open_failure* failure) {
    // The out-parameters get failure values first, so an early return leaves FAILED and
    // TESSARO_NO_MODULE instead of whatever the caller had in them.
    if (failure)
        *failure = TESSARO_OPEN_FAILED;
    if (!module)
        return TESSARO_STATUS_INVALID_PARAMETER;
    *module = TESSARO_NO_MODULE;
    // Cleared on every call, so after a success tessaro_last_open_failure_text gives an empty
    // text.
    noteOpenFailure("");
    if (!port_name) {
        if (failure)
            *failure = TESSARO_OPEN_BAD_NAME;
        noteOpenFailure(client::openFailureText(client::OpenFailure::badName));
        return TESSARO_STATUS_INVALID_PARAMETER;
    }
    try {
        // Building the module is where the open can fail. *module is written only after add
        // returns, so on any exception it stays TESSARO_NO_MODULE and the table is unchanged.
        auto opened = std::make_shared<OpenModule>(linked, std::string(port_name));
        *module = modules().add(std::move(opened));
    } catch (const client::OpenError& error) {
        if (failure)
            *failure = cFailure(error.reason());
        noteOpenFailure(error.what());
        return error.status();
    } catch (...) {
        // Any other exception, such as an allocation or lock failure, is a plain error; *failure
        // keeps the FAILED set at the start, which is also what cFailure gives for refused.
        noteOpenFailure(client::openFailureText(client::OpenFailure::refused));
        return TESSARO_STATUS_ERROR;
    }
    if (failure)
        *failure = TESSARO_OPEN_OK;
    return TESSARO_STATUS_SUCCESS;
}

TESSARO_C_API tessaro_status tessaro_close(tessaro_module module) {
    // A handle closed twice, or 0, which add never hands out, is not in the table and gives
    // INVALID_PARAMETER.
    return guarded([&] { return modules().remove(module) ? TESSARO_STATUS_SUCCESS : TESSARO_STATUS_INVALID_PARAMETER; });
}

TESSARO_C_API tessaro_status tessaro_port_name(tessaro_module module, char* text, uint32_t size) {
    return textOut(module, text, size, [](OpenModule& m) { return m.port(); });
}

TESSARO_C_API tessaro_status tessaro_name(tessaro_module module, char* text, uint32_t size) {
    return textOut(module, text, size, [](OpenModule& m) { return m.name(); });
}

TESSARO_C_API tessaro_status tessaro_firmware(tessaro_module module, char* text, uint32_t size) {
    return textOut(module, text, size, [](OpenModule& m) { return m.firmware(); });
}

TESSARO_C_API tessaro_status tessaro_channel_count(tessaro_module module, uint32_t* count) {
    return withModule(module, [&](OpenModule& m) {
        if (!count)
            return TESSARO_STATUS_INVALID_PARAMETER;
        *count = static_cast<uint32_t>(m.channelCount());
        return TESSARO_STATUS_SUCCESS;
    });
}

TESSARO_C_API tessaro_status tessaro_get_range_code(tessaro_module module, int32_t channel, uint32_t* code) {
    return withModule(module, [&](OpenModule& m) {
        if (!code)
            return TESSARO_STATUS_INVALID_PARAMETER;
        uint8_t read = 0;
        // The raw code comes straight from the device; *code is written only on success, so a
        // failure leaves the caller's value as it was.
        const tessaro_status status = m.device().getValRangeCode(&read, channel);
        if (status == TESSARO_STATUS_SUCCESS)
            *code = read;
        return status;
    });
}

TESSARO_C_API tessaro_status tessaro_get_range(tessaro_module module, int32_t channel, tessaro_range* range) {
    return withModule(module, [&](OpenModule& m) {
        if (!range)
            return TESSARO_STATUS_INVALID_PARAMETER;
        const client::Range read = m.range(channel);
        // lookup holds the catalogue's status. minimum and maximum are dereferenced only after a
        // successful lookup, which requires both to be set then; on failure *range is left
        // untouched.
        if (read.lookup != TESSARO_STATUS_SUCCESS)
            return read.lookup;
        range->code = read.code;
        range->minimum = *read.minimum;
        range->maximum = *read.maximum;
        // A unit longer than the field is cut to fit, so copyOut succeeds here.
        copyOut(read.unit.substr(0, sizeof range->unit - 1), range->unit, sizeof range->unit);
        return TESSARO_STATUS_SUCCESS;
    });
}

TESSARO_C_API tessaro_status tessaro_set_range_code(tessaro_module module, int32_t channel, uint32_t code) {
    return withModule(module, [&](OpenModule& m) {
        // A wider number would be cut to another, valid-looking code.
        if (code > 0xFF)
            return TESSARO_STATUS_INVALID_PARAMETER;
        return m.trySetRangeCode(channel, static_cast<uint8_t>(code));
    });
}

TESSARO_C_API tessaro_status tessaro_set_range(tessaro_module module, int32_t channel, int32_t minimum,
                                               int32_t maximum, const char* unit, uint32_t* code) {
    return withModule(module, [&](OpenModule& m) {
        if (!unit)
            return TESSARO_STATUS_INVALID_PARAMETER;
        uint8_t set = 0;
        // code may be null: the range is still set, and only the report of the chosen code is
        // skipped.
        const tessaro_status status = m.trySetRange(channel, minimum, maximum, unit, &set);
        if (status == TESSARO_STATUS_SUCCESS && code)
            *code = set;
        return status;
    });
}

TESSARO_C_API tessaro_status tessaro_read_value(tessaro_module module, int32_t channel, double* value) {
    return withModule(module, [&](OpenModule& m) {
        // -1 is the all-channels form, which tessaro_read_values handles.
        if (!value || channel == -1)
            return TESSARO_STATUS_INVALID_PARAMETER;
        *value = m.value(channel);
        return TESSARO_STATUS_SUCCESS;
    });
}

TESSARO_C_API tessaro_status tessaro_read_values(tessaro_module module, double* values, uint32_t capacity,
                                                 uint32_t* count) {
    return withModule(module, [&](OpenModule& m) {
        if (!count || (!values && capacity > 0))
            return TESSARO_STATUS_INVALID_PARAMETER;
        // The channel count is taken before the values are read, so an array that is too small
        // gets MORE_DATA with the needed count and no values. A null array with capacity 0 asks
        // for the count alone.
        const auto channels = static_cast<uint32_t>(m.channelCount());
        if (channels > capacity) {
            *count = channels;
            return TESSARO_STATUS_MORE_DATA;
        }
        const std::vector<double> read = m.values();
        // *count is the number of values actually read, not the capacity.
        std::copy(read.begin(), read.end(), values);
        *count = static_cast<uint32_t>(read.size());
        return TESSARO_STATUS_SUCCESS;
    });
}

TESSARO_C_API tessaro_status tessaro_read_text(tessaro_module module, int32_t channel, char* text, uint32_t size) {
    return textOut(module, text, size, [&](OpenModule& m) { return m.valueText(channel); });
}

} // extern "C"
