// One port's device for the length of a command: acquired at construction, given back at
// destruction, with the device operations a command needs. Failures throw PortFailure with a
// sentence for the user (the port name is added by whoever reports it).
#pragma once

#include "arguments.h"
#include "library_binding.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessaro::cli {

struct PortFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ChannelRange {
    int channel = 0;
    std::string code;                 // as the module reports it, such as 0A
    std::optional<int32_t> minimum;   // none when the catalogue does not know the code
    std::optional<int32_t> maximum;
    std::string unit;
    std::string catalogueNote;        // why the range is unknown, else empty
};

class DeviceSession {
public:
    // Acquires the port's device; tells why when it cannot (missing port, port in use, no
    // module, ...).
    DeviceSession(const LibraryBinding& library, const std::string& port);
    // Takes over a device that EApiAIGetDevices handed out.
    DeviceSession(const LibraryBinding& library, EApiCommon::IatAI* device);
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    const std::string& port() const { return port_; }
    std::string name();
    std::string firmware();
    int channelCount();
    // Throws "channel 5 does not exist on TQM-5502AI (2 channels)" for a channel the module lacks.
    void checkChannel(int channel);

    // Every channel's value text: one exchange when the all-channels reply splits into the
    // channel count, else one exchange per channel.
    std::vector<std::string> readAllChannels();
    std::string readChannel(int channel);

    ChannelRange readRange(int channel);
    void setRange(int channel, const RangeRequest& range);

private:
    std::string readText(EApiStatus_t (EApiCommon::IatAI::*read)(char*, uint32_t*), const char* what);
    std::string firmwareAndName();

    const LibraryBinding& library_;
    EApiCommon::IatAI* device_ = nullptr;
    std::string port_;
};

} // namespace tessaro::cli
