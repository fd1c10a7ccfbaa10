// The C interface: handles, plain types and caller buffers over libTessaro's four exports
// and its device interface. Nothing here knows the library's internals.
#include "tessaro_c.h"

#include "module_table.h"
#include "port_probe.h"
#include "tessaro.h"
#include "value_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

using tessaro::capi::ModuleTable;
using tessaro::capi::OpenModule;

static_assert(TESSARO_STATUS_SUCCESS == EAPI_STATUS_SUCCESS);
static_assert(TESSARO_STATUS_INVALID_PARAMETER == EAPI_STATUS_INVALID_PARAMETER);
static_assert(TESSARO_STATUS_ERROR == EAPI_STATUS_ERROR);
static_assert(TESSARO_STATUS_UNSUPPORTED == EAPI_STATUS_UNSUPPORTED);
static_assert(TESSARO_STATUS_MORE_DATA == EAPI_STATUS_MORE_DATA);

namespace {

// Every text the library hands out fits in its 256-byte reply line.
constexpr uint32_t kTextSize = 256;

ModuleTable& modules() {
    static ModuleTable table;
    return table;
}

// No C++ exception may reach a C caller: allocation or lock failures become a status.
template <typename Body> tessaro_status guarded(Body body) {
    try {
        return body();
    } catch (...) {
        return TESSARO_STATUS_ERROR;
    }
}

// Runs op(device) for an open handle; a handle that is not open is an invalid parameter.
template <typename Op> tessaro_status withModule(tessaro_module handle, Op op) {
    return guarded([&] {
        std::shared_ptr<OpenModule> module = modules().find(handle);
        if (!module)
            return TESSARO_STATUS_INVALID_PARAMETER;
        return op(*module);
    });
}

tessaro_status copyOut(std::string_view from, char* text, uint32_t size) {
    const size_t copied = from.size() < size ? from.size() : size - 1;
    std::memcpy(text, from.data(), copied);
    text[copied] = '\0';
    return copied == from.size() ? TESSARO_STATUS_SUCCESS : TESSARO_STATUS_MORE_DATA;
}

// Reads one of the device's text results through its own convention, then into the caller's.
template <typename Read> tessaro_status readText(Read read, char* text, uint32_t size) {
    if (!text || size == 0)
        return TESSARO_STATUS_INVALID_PARAMETER;
    char buffer[kTextSize];
    uint32_t length = sizeof buffer;
    const tessaro_status status = read(buffer, &length);
    if (status != TESSARO_STATUS_SUCCESS)
        return status;
    return copyOut(std::string_view(buffer, length), text, size);
}

// A range code as the library writes it into a record: hexadecimal text.
uint32_t codeFromText(const char (&codeText)[4]) {
    char text[sizeof codeText + 1] = {};
    std::memcpy(text, codeText, sizeof codeText);
    return static_cast<uint32_t>(std::strtoul(text, nullptr, 16) & 0xFF);
}

_AI_VALRANGE_INFO_ emptyRecord() {
    _AI_VALRANGE_INFO_ record{};
    record.size = sizeof record;
    return record;
}

tessaro_status readValueText(OpenModule& module, int32_t channel, char (&buffer)[kTextSize], uint32_t* length) {
    *length = sizeof buffer;
    return module.device().getValue(buffer, length, channel);
}

tessaro_open_failure openFailure(tessaro_status status, const std::string& portName) {
    if (status == TESSARO_STATUS_INVALID_PARAMETER)
        return TESSARO_OPEN_BAD_NAME;
    if (status != TESSARO_STATUS_ERROR)
        return TESSARO_OPEN_FAILED;
    // Our own handle on the port locks it against the probe; the module did not answer then.
    if (modules().holdsPort(tessaro::capi::portNumber(portName)))
        return TESSARO_OPEN_NO_ANSWER;
    return tessaro::capi::probePort(portName);
}

} // namespace

extern "C" {

TESSARO_C_API tessaro_status tessaro_status_text(tessaro_status status, char* text, uint32_t size) {
    if (!text || size == 0)
        return TESSARO_STATUS_INVALID_PARAMETER;
    const char* meaning = "unknown status";
    switch (status) {
    case TESSARO_STATUS_SUCCESS: meaning = "success"; break;
    case TESSARO_STATUS_INVALID_PARAMETER: meaning = "invalid parameter"; break;
    case TESSARO_STATUS_ERROR: meaning = "failed: no port, no valid module reply, or no range catalogue entry"; break;
    case TESSARO_STATUS_UNSUPPORTED: meaning = "not supported by the module's firmware"; break;
    case TESSARO_STATUS_MORE_DATA: meaning = "more data than the buffer holds"; break;
    }
    return copyOut(meaning, text, size);
}

TESSARO_C_API tessaro_status tessaro_list_modules(tessaro_port* ports, uint32_t capacity, uint32_t* count) {
    if (!count || (!ports && capacity > 0))
        return TESSARO_STATUS_INVALID_PARAMETER;
    return guarded([&] {
        EApiCommon::IatAI* devices[TESSARO_MAX_MODULES] = {};
        uint32_t found = TESSARO_MAX_MODULES;
        const tessaro_status status = EApiAIGetDevices(devices, &found);
        // A full array (MORE_DATA) still holds acquired devices: give every one back.
        if (status != TESSARO_STATUS_SUCCESS && status != TESSARO_STATUS_MORE_DATA)
            return status;
        for (uint32_t i = 0; i < found; ++i) {
            if (i < capacity) {
                uint32_t length = TESSARO_PORT_NAME_SIZE;
                if (devices[i]->getPortName(ports[i].name, &length) != EAPI_STATUS_SUCCESS)
                    ports[i].name[0] = '\0';
            }
            EApiAIDelDeviceByAddr(&devices[i]);
        }
        *count = found;
        return found > capacity ? TESSARO_STATUS_MORE_DATA : TESSARO_STATUS_SUCCESS;
    });
}

TESSARO_C_API tessaro_status tessaro_open(const char* port_name, tessaro_module* module,
                                          tessaro_open_failure* failure) {
    if (failure)
        *failure = TESSARO_OPEN_FAILED;
    if (!module)
        return TESSARO_STATUS_INVALID_PARAMETER;
    *module = TESSARO_NO_MODULE;
    if (!port_name) {
        if (failure)
            *failure = TESSARO_OPEN_BAD_NAME;
        return TESSARO_STATUS_INVALID_PARAMETER;
    }
    return guarded([&] {
        const std::string name = port_name;
        EApiCommon::IatAI* device = nullptr;
        const tessaro_status status = EApiAIGetDevice(&device, name);
        if (status != TESSARO_STATUS_SUCCESS) {
            if (failure)
                *failure = openFailure(status, name);
            return status;
        }
        // Once constructed, the entry owns the reference (and gives it back if the table
        // cannot take it); until then a failure gives it back here.
        std::shared_ptr<OpenModule> opened;
        try {
            opened = std::make_shared<OpenModule>(device, name);
        } catch (...) {
            EApiAIDelDeviceByAddr(&device);
            throw;
        }
        *module = modules().add(std::move(opened));
        if (failure)
            *failure = TESSARO_OPEN_OK;
        return TESSARO_STATUS_SUCCESS;
    });
}

TESSARO_C_API tessaro_status tessaro_close(tessaro_module module) {
    return guarded([&] { return modules().remove(module) ? TESSARO_STATUS_SUCCESS : TESSARO_STATUS_INVALID_PARAMETER; });
}

TESSARO_C_API tessaro_status tessaro_port_name(tessaro_module module, char* text, uint32_t size) {
    return withModule(module, [&](OpenModule& m) {
        return readText([&](char* buffer, uint32_t* length) { return m.device().getPortName(buffer, length); }, text, size);
    });
}

TESSARO_C_API tessaro_status tessaro_name(tessaro_module module, char* text, uint32_t size) {
    return withModule(module, [&](OpenModule& m) {
        return readText([&](char* buffer, uint32_t* length) { return m.device().getDevName(buffer, length); }, text, size);
    });
}

TESSARO_C_API tessaro_status tessaro_firmware(tessaro_module module, char* text, uint32_t size) {
    return withModule(module, [&](OpenModule& m) {
        return readText([&](char* buffer, uint32_t* length) { return m.device().getFwVersion(buffer, length); }, text, size);
    });
}

TESSARO_C_API tessaro_status tessaro_channel_count(tessaro_module module, uint32_t* count) {
    return withModule(module, [&](OpenModule& m) {
        int32_t channels = 0;
        if (!count)
            return TESSARO_STATUS_INVALID_PARAMETER;
        const tessaro_status status = m.device().getChannelNum(&channels);
        if (status == TESSARO_STATUS_SUCCESS)
            *count = static_cast<uint32_t>(channels);
        return status;
    });
}

TESSARO_C_API tessaro_status tessaro_get_range_code(tessaro_module module, int32_t channel, uint32_t* code) {
    return withModule(module, [&](OpenModule& m) {
        if (!code)
            return TESSARO_STATUS_INVALID_PARAMETER;
        uint8_t read = 0;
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
        _AI_VALRANGE_INFO_ record = emptyRecord();
        const tessaro_status status = m.device().getValRange(&record, channel);
        if (status != TESSARO_STATUS_SUCCESS)
            return status;
        range->code = codeFromText(record.codeText);
        range->minimum = record.minimum;
        range->maximum = record.maximum;
        std::memcpy(range->unit, record.unitText, sizeof range->unit);
        range->unit[sizeof range->unit - 1] = '\0';
        return status;
    });
}

TESSARO_C_API tessaro_status tessaro_set_range_code(tessaro_module module, int32_t channel, uint32_t code) {
    return withModule(module, [&](OpenModule& m) {
        // A wider number would be cut to another, valid-looking code.
        if (code > 0xFF)
            return TESSARO_STATUS_INVALID_PARAMETER;
        return m.device().setValRangeCode(static_cast<uint8_t>(code), channel);
    });
}

TESSARO_C_API tessaro_status tessaro_set_range(tessaro_module module, int32_t channel, int32_t minimum,
                                               int32_t maximum, const char* unit, uint32_t* code) {
    return withModule(module, [&](OpenModule& m) {
        _AI_VALRANGE_INFO_ record = emptyRecord();
        // A longer unit would be cut, and the cut text could match another range.
        if (!unit || std::strlen(unit) >= sizeof record.unitText)
            return TESSARO_STATUS_INVALID_PARAMETER;
        record.minimum = minimum;
        record.maximum = maximum;
        std::strcpy(record.unitText, unit);
        const tessaro_status status = m.device().setValRange(&record, channel);
        if (status == TESSARO_STATUS_SUCCESS && code)
            *code = codeFromText(record.codeText);
        return status;
    });
}

TESSARO_C_API tessaro_status tessaro_read_value(tessaro_module module, int32_t channel, double* value) {
    return withModule(module, [&](OpenModule& m) {
        // -1 is the all-channels form, which tessaro_read_values handles.
        if (!value || channel == -1)
            return TESSARO_STATUS_INVALID_PARAMETER;
        char buffer[kTextSize];
        uint32_t length = 0;
        const tessaro_status status = readValueText(m, channel, buffer, &length);
        if (status != TESSARO_STATUS_SUCCESS)
            return status;
        std::optional<double> parsed = tessaro::capi::parseValue(std::string_view(buffer, length));
        if (!parsed)
            return TESSARO_STATUS_ERROR;
        *value = *parsed;
        return TESSARO_STATUS_SUCCESS;
    });
}

TESSARO_C_API tessaro_status tessaro_read_values(tessaro_module module, double* values, uint32_t capacity,
                                                 uint32_t* count) {
    return withModule(module, [&](OpenModule& m) {
        if (!count || (!values && capacity > 0))
            return TESSARO_STATUS_INVALID_PARAMETER;
        int32_t channels = 0;
        if (tessaro_status status = m.device().getChannelNum(&channels); status != TESSARO_STATUS_SUCCESS)
            return status;
        if (static_cast<uint32_t>(channels) > capacity) {
            *count = static_cast<uint32_t>(channels);
            return TESSARO_STATUS_MORE_DATA;
        }
        char buffer[kTextSize];
        uint32_t length = 0;
        const tessaro_status status = readValueText(m, -1, buffer, &length);
        if (status != TESSARO_STATUS_SUCCESS)
            return status;
        auto split = tessaro::capi::splitValues(std::string_view(buffer, length), static_cast<size_t>(channels));
        if (!split)
            return TESSARO_STATUS_ERROR;
        std::copy(split->begin(), split->end(), values);
        *count = static_cast<uint32_t>(channels);
        return TESSARO_STATUS_SUCCESS;
    });
}

TESSARO_C_API tessaro_status tessaro_read_text(tessaro_module module, int32_t channel, char* text, uint32_t size) {
    return withModule(module, [&](OpenModule& m) {
        return readText([&](char* buffer, uint32_t* length) { return m.device().getValue(buffer, length, channel); },
                        text, size);
    });
}

} // extern "C"
