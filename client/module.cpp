/*
 * Wraps one module device obtained through the library's exports. The constructors acquire the
 * device and note its port as held; the destructor gives it back and notes the release. Queries
 * use 256-byte text buffers whose length the library rewrites, and failed queries become
 * ModuleError through check. Range setting comes in try forms that only return the status and in
 * throwing forms that work out a sentence, for the catalogue path by reading the range back.
 */
#include "module.h"

#include "status_text.h"
#include "value_text.h"

#include <cstdlib>
#include <cstring>

namespace tessaro::client {

namespace {

// Every text the library hands out fits in its 256-byte reply line.
constexpr uint32_t textSize = 256;

_AI_VALRANGE_INFO_ emptyRecord() {
    _AI_VALRANGE_INFO_ record{};
    // Zeroing leaves the code and unit texts empty, which range and setRange use to tell whether
    // the module answered at all.
    record.size = sizeof record;
    return record;
}


} // namespace

void check(EApiStatus_t status, const char* what) {
    if (status == EAPI_STATUS_SUCCESS)
        return;
    // EAPI_STATUS_ERROR gets its own wording, without status words or hex.
    if (status == EAPI_STATUS_ERROR)
        throw ModuleError(status, std::string("no valid reply from the module to ") + what);
    throw ModuleError(status, std::string(what) + " failed: " + statusText(status) + " (" + statusHex(status) + ")");
}

uint8_t codeFromText(const char* codeText, size_t size) {
    char text[8] = {};
    // At most seven bytes are copied, so the text stays NUL-terminated. For example, "0A" parses
    // as hexadecimal 10 and "1FF" keeps only its low byte 0xFF, while text that is not hexadecimal
    // gives 0.
    std::memcpy(text, codeText, size < sizeof text - 1 ? size : sizeof text - 1);
    return static_cast<uint8_t>(std::strtoul(text, nullptr, 16) & 0xFF);
}

Module::Module(const Exports& library, const std::string& portName) : library_(library), port_(portName) {
    const EApiStatus_t status = library_.getDevice(&device_, portName);
    if (status == EAPI_STATUS_SUCCESS) {
        notePortHeld(port_);
        return;
    }
    // A failed acquisition keeps no reference; one that still stored a device gives it back.
    if (device_)
        library_.delDeviceByAddr(&device_);
    device_ = nullptr;
    throw OpenError(status, diagnoseOpenFailure(portName, status));
}

Module::Module(const Exports& library, EApiCommon::IatAI* device) : library_(library), device_(device) {
    char text[textSize] = {};
    uint32_t length = sizeof text;
    if (device_->getPortName(text, &length) == EAPI_STATUS_SUCCESS)
        port_.assign(text, length);
    notePortHeld(port_);
}

Module::~Module() {
    if (!device_)
        return;
    // Only a device actually held is given back and counted as released, matching the notePortHeld
    // in both constructors.
    library_.delDeviceByAddr(&device_);
    notePortReleased(port_);
}

std::string Module::readText(EApiStatus_t (EApiCommon::IatAI::*read)(char*, uint32_t*), const char* what) {
    char text[textSize] = {};
    uint32_t length = sizeof text;
    // length goes in as the buffer size and comes back as the text's length, which sets how many
    // bytes the string takes.
    check((device_->*read)(text, &length), what);
    return std::string(text, length);
}

std::string Module::name() { return readText(&EApiCommon::IatAI::getDevName, "the name query"); }

std::string Module::firmware() { return readText(&EApiCommon::IatAI::getFwVersion, "the firmware query"); }

int Module::channelCount() {
    int32_t count = 0;
    check(device_->getChannelNum(&count), "the channel count");
    return count;
}

void Module::checkChannel(int channel) {
    const int count = channelCount();
    // Valid channels run from 0 to count minus 1; for count 2, channel 5 fails. The message then
    // asks the module for its name, which is one more exchange.
    if (channel >= 0 && channel < count)
        return;
    throw ModuleError(EAPI_STATUS_INVALID_PARAMETER, "channel " + std::to_string(channel) + " does not exist on " +
                                                         name() + " (" + std::to_string(count) +
                                                         (count == 1 ? " channel)" : " channels)"));
}

std::string Module::valueText(int channel) {
    char text[textSize] = {};
    uint32_t length = sizeof text;
    check(device_->getValue(text, &length, channel), "the value query");
    return std::string(text, length);
}

namespace {
double number(const std::string& text) {
    const std::optional<double> parsed = parseValue(text);
    if (!parsed)
        throw ModuleError(EAPI_STATUS_ERROR, "the module's value \"" + text + "\" is not a number");
    return *parsed;
}
} // namespace

double Module::value(int channel) { return number(valueText(channel)); }

std::vector<std::string> Module::valueTexts() {
    const int count = channelCount();
    // Channel -1 asks for all channels in one reply. If that reply splits into, say, 3 texts on a
    // 4-channel module, each channel is asked for on its own instead.
    std::vector<std::string> texts = splitChannelTexts(valueText(-1));
    if (texts.size() == static_cast<size_t>(count))
        return texts;
    texts.clear();
    for (int channel = 0; channel < count; ++channel)
        texts.push_back(valueText(channel));
    return texts;
}

std::vector<double> Module::values() {
    std::vector<double> numbers;
    // One text that is no number throws, so no partial list is ever returned.
    for (const std::string& text : valueTexts())
        numbers.push_back(number(text));
    return numbers;
}

std::string Module::nameAndFirmware() { return name() + " firmware " + firmware(); }

Range Module::range(int channel) {
    _AI_VALRANGE_INFO_ record = emptyRecord();
    const EApiStatus_t status = device_->getValRange(&record, channel);
    Range range;
    range.channel = channel;
    range.codeText.assign(record.codeText, strnlen(record.codeText, sizeof record.codeText));
    // Without a code the module's reply was the failure; with one, only the catalogue's look-up.
    if (range.codeText.empty())
        check(status == EAPI_STATUS_SUCCESS ? EAPI_STATUS_ERROR : status, "the range query");
    range.code = codeFromText(record.codeText, sizeof record.codeText);
    // A reply that has a code but whose look-up failed still yields a Range. ERROR and UNSUPPORTED
    // leave minimum, maximum and unit empty, with lookup saying why; any other status throws.
    range.lookup = status;
    if (status == EAPI_STATUS_SUCCESS) {
        range.minimum = record.minimum;
        range.maximum = record.maximum;
        range.unit.assign(record.unitText, strnlen(record.unitText, sizeof record.unitText));
    } else if (status != EAPI_STATUS_ERROR && status != EAPI_STATUS_UNSUPPORTED) {
        check(status, "the range query");
    }
    return range;
}

EApiStatus_t Module::trySetRangeCode(int channel, uint8_t code) { return device_->setValRangeCode(code, channel); }

EApiStatus_t Module::trySetRange(int channel, int32_t minimum, int32_t maximum, const std::string& unit,
                                 uint8_t* code) {
    _AI_VALRANGE_INFO_ record = emptyRecord();
    // A longer unit would be cut, and the cut text could match another range.
    if (unit.size() >= sizeof record.unitText || unit.find('\0') != std::string::npos)
        return EAPI_STATUS_INVALID_PARAMETER;
    record.minimum = minimum;
    record.maximum = maximum;
    // The length check above leaves room for the terminator, which memcpy copies along with the
    // text.
    std::memcpy(record.unitText, unit.c_str(), unit.size() + 1);
    const EApiStatus_t status = device_->setValRange(&record, channel);
    if (status == EAPI_STATUS_SUCCESS && code)
        *code = codeFromText(record.codeText, sizeof record.codeText);
    return status;
}

void Module::setRangeCode(int channel, uint8_t code) { check(trySetRangeCode(channel, code), "the range setting"); }

void Module::setRange(int channel, const RangeRequest& request) {
    if (request.code)
        setRangeCode(channel, *request.code);
    else
        setRange(channel, request.minimum, request.maximum, request.unit);
}

uint8_t Module::setRange(int channel, int32_t minimum, int32_t maximum, const std::string& unit) {
    uint8_t code = 0;
    const EApiStatus_t status = trySetRange(channel, minimum, maximum, unit, &code);
    if (status == EAPI_STATUS_SUCCESS)
        return code;
    // UNSUPPORTED is reported as the catalogue lacking this range for this name and firmware. Any
    // status other than ERROR throws with its own status sentence.
    if (status == EAPI_STATUS_UNSUPPORTED)
        throw ModuleError(status, "no range " + std::to_string(minimum) + ".." + std::to_string(maximum) + " " + unit +
                                      " in the catalogue for " + nameAndFirmware());
    if (status != EAPI_STATUS_ERROR)
        check(status, "the range setting");
    // Either the catalogue has nothing for this module (nothing was sent) or the module did
    // not take the setting. Reading the range tells which: its look-up needs the same catalogue.
    _AI_VALRANGE_INFO_ probe = emptyRecord();
    const EApiStatus_t lookup = device_->getValRange(&probe, channel);
    // An empty code in the probe means the module did not answer, which is reported as a failed
    // range query. A look-up ERROR blames the catalogue.
    if (probe.codeText[0] == '\0')
        check(lookup == EAPI_STATUS_SUCCESS ? EAPI_STATUS_ERROR : lookup, "the range query");
    if (lookup == EAPI_STATUS_ERROR)
        throw ModuleError(status, "the range catalogue has no usable entry for " + nameAndFirmware());
    check(status, "the range setting");
    return code;
}

} // namespace tessaro::client
