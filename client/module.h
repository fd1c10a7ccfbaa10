// One open module: its device acquired in the constructor and given back in the destructor,
// with typed results. Failures throw ModuleError carrying the library's status and a sentence
// for a person (the port name is added by whoever reports it).
#pragma once

#include "library_loader.h"
#include "open_failure.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessaro::client {

class ModuleError : public std::runtime_error {
public:
    ModuleError(EApiStatus_t status, const std::string& sentence) : std::runtime_error(sentence), status_(status) {}
    EApiStatus_t status() const { return status_; }

private:
    EApiStatus_t status_;
};

class OpenError : public ModuleError {
public:
    OpenError(EApiStatus_t status, OpenDiagnosis diagnosis)
        : ModuleError(status, diagnosis.sentence), reason_(diagnosis.reason) {}
    OpenFailure reason() const { return reason_; }

private:
    OpenFailure reason_;
};

// A channel's range. The code is always the module's; minimum, maximum and unit come from
// the catalogue and are missing when it does not know the code for this module (lookup then
// says why: EAPI_STATUS_ERROR not listed, EAPI_STATUS_UNSUPPORTED needs a later firmware).
struct Range {
    int channel = 0;
    uint8_t code = 0;
    std::string codeText; // as the module reports it, such as 0A
    std::optional<int32_t> minimum;
    std::optional<int32_t> maximum;
    std::string unit;
    EApiStatus_t lookup = EAPI_STATUS_SUCCESS;
};

// What the library read from a module while acquiring it (its name and firmware queries).
struct RecordedIdentity {
    std::string name;
    std::string firmware;
    int channels = 0;
};

// A range to set: a bare code, or minimum, maximum and unit through the catalogue.
struct RangeRequest {
    std::optional<uint8_t> code;
    int32_t minimum = 0;
    int32_t maximum = 0;
    std::string unit;
};

class Module {
public:
    // Acquires the port's device; throws OpenError saying why it cannot.
    Module(const Exports& library, const std::string& portName);
    // Takes over a device that EApiAIGetDevices handed out.
    Module(const Exports& library, EApiCommon::IatAI* device);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const std::string& port() const { return port_; }
    // Each of these asks the module (one exchange), except channelCount.
    std::string name();
    std::string firmware();
    int channelCount();
    // The name, firmware and channel count the acquisition read, from the library's record of
    // the device: no exchange. For listings right after EApiAIGetDevices.
    RecordedIdentity recordedIdentity() const;
    // Throws "channel 5 does not exist on TQM-5502AI (2 channels)" (invalid parameter).
    void checkChannel(int channel);

    // A channel's value as the module's text, and as a number (a text that is no number by the
    // value rule is a module error).
    std::string valueText(int channel);
    double value(int channel);
    // Every channel: one exchange when the all-channels reply splits into the channel count,
    // else one exchange per channel.
    std::vector<std::string> valueTexts();
    std::vector<double> values();

    Range range(int channel);
    // Sets a range by code; by minimum, maximum and unit through the catalogue, returning the
    // code. The try forms return the library's status and never explain; the others throw
    // with a sentence.
    EApiStatus_t trySetRangeCode(int channel, uint8_t code);
    EApiStatus_t trySetRange(int channel, int32_t minimum, int32_t maximum, const std::string& unit, uint8_t* code);
    void setRangeCode(int channel, uint8_t code);
    uint8_t setRange(int channel, int32_t minimum, int32_t maximum, const std::string& unit);
    void setRange(int channel, const RangeRequest& request);

    EApiCommon::IatAI& device() { return *device_; }

private:
    std::string readText(EApiStatus_t (EApiCommon::IatAI::*read)(char*, uint32_t*), const char* what);
    std::string nameAndFirmware();

    const Exports& library_;
    EApiCommon::IatAI* device_ = nullptr;
    std::string port_;
};

// Throws ModuleError for a status other than success: "no valid reply from the module to
// <what>" for EAPI_STATUS_ERROR, "<what> failed: <status words> (0x...)" otherwise.
void check(EApiStatus_t status, const char* what);

// A range code as the library writes it into a record: hexadecimal text, "0A".
uint8_t codeFromText(const char* codeText, size_t size);

} // namespace tessaro::client
