/*
 * Holds one device from the library for the length of a command. The constructor acquires it
 * through the library's getDevice, and the destructor gives it back through delDeviceByAddr. Each
 * query in between calls a method on device_ and passes the status to expect, which turns any
 * non-success status into a PortFailure. readRange and setRange do more work to tell a gap in the
 * range catalogue apart from a module that failed.
 */
#include "device_session.h"

#include "port_names.h"
#include "value_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro::cli {

namespace {

// Prints the status as 0x and eight uppercase hex digits, so status 5 becomes 0x00000005. The
// 16-byte buffer holds those 10 characters and the terminator.
std::string hex(EApiStatus_t status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", status);
    return text;
}

// Success returns at once. EAPI_STATUS_ERROR is worded as the module giving no valid reply. Every
// other status is named by its hex value. In both cases what names the operation.
void expect(EApiStatus_t status, const char* what) {
    if (status == EAPI_STATUS_SUCCESS)
        return;
    if (status == EAPI_STATUS_ERROR)
        throw PortFailure(std::string("no valid reply from the module to ") + what);
    throw PortFailure(std::string(what) + " failed with status " + hex(status));
}

// The library says only that an acquisition failed. Looking at the port afterwards tells the
// user why: the library has closed it again by then, so whatever holds it now is someone else.
std::string whyAcquisitionFailed(const std::string& port) {
    const std::string path = portDirectory() + "/" + port;
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return errno == ENOENT ? "no such port (" + path + " does not exist)"
                               : "cannot reach " + path + ": " + std::strerror(errno);
    // O_NONBLOCK keeps open from waiting on the port's lines, and O_NOCTTY keeps the port from
    // becoming the controlling terminal.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EBUSY)
            return "port is in use by another program";
        return "cannot open " + path + ": " + std::strerror(errno);
    }
    // If the port exists, opens, is a terminal and takes an exclusive lock, nothing local explains
    // the failure, so the module is taken to be silent.
    std::string reason = "no module answered";
    if (!isatty(fd))
        reason = path + " is not a serial port";
    else if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        reason = "port is in use by another program";
    // Closing the only descriptor also drops the flock if it was taken.
    close(fd);
    return reason;
}

// Each record handed to the library starts zeroed, with size holding its own byte count, so text
// fields the library leaves alone read as empty strings.
_AI_VALRANGE_INFO_ emptyRecord() {
    _AI_VALRANGE_INFO_ info{};
    info.size = sizeof info;
    return info;
}

} // namespace

// EAPI_STATUS_ERROR is explained by looking at the port. Any other failure reports the raw status.
DeviceSession::DeviceSession(const LibraryBinding& library, const std::string& port) : library_(library), port_(port) {
    const EApiStatus_t status = library_.getDevice(&device_, port);
    if (status == EAPI_STATUS_SUCCESS)
        return;
    device_ = nullptr;
    if (status == EAPI_STATUS_ERROR)
        throw PortFailure(whyAcquisitionFailed(port));
    throw PortFailure("the library refused the port (status " + hex(status) + ")");
}

// If the port-name query fails, port_ stays empty.
DeviceSession::DeviceSession(const LibraryBinding& library, EApiCommon::IatAI* device)
    : library_(library), device_(device) {
    char text[256] = {};
    uint32_t length = sizeof text;
    if (device_->getPortName(text, &length) == EAPI_STATUS_SUCCESS)
        port_.assign(text, length);
}

// A device is given back only while one is held. delDeviceByAddr receives the address of the
// pointer, not the pointer.
DeviceSession::~DeviceSession() {
    if (device_)
        library_.delDeviceByAddr(&device_);
}

// Shared by name and firmware. It calls the given member through device_ with a zeroed 256-byte
// buffer and keeps exactly length bytes as the library returns it.
std::string DeviceSession::readText(EApiStatus_t (EApiCommon::IatAI::*read)(char*, uint32_t*), const char* what) {
    char text[256] = {};
    uint32_t length = sizeof text;
    expect((device_->*read)(text, &length), what);
    return std::string(text, length);
}

std::string DeviceSession::name() { return readText(&EApiCommon::IatAI::getDevName, "the name query"); }

std::string DeviceSession::firmware() { return readText(&EApiCommon::IatAI::getFwVersion, "the firmware query"); }

int DeviceSession::channelCount() {
    int32_t count = 0;
    expect(device_->getChannelNum(&count), "the channel count");
    return count;
}

// Channels count from zero, so with a count of 2, channels 0 and 1 pass and channel 2 throws.
void DeviceSession::checkChannel(int channel) {
    const int count = channelCount();
    if (channel < count)
        return;
    throw PortFailure("channel " + std::to_string(channel) + " does not exist on " + name() + " (" +
                      std::to_string(count) + (count == 1 ? " channel)" : " channels)"));
}

// readAllChannels passes -1 here to ask for every channel in one reply.
std::string DeviceSession::readChannel(int channel) {
    char text[256] = {};
    uint32_t length = sizeof text;
    expect(device_->getValue(text, &length, channel), "the value query");
    return std::string(text, length);
}

// With 4 channels, a reply that splits into 4 values is used as it is. If it splits into 3, those
// values are dropped and channels 0 to 3 are read one at a time.
std::vector<std::string> DeviceSession::readAllChannels() {
    const int count = channelCount();
    std::vector<std::string> values = splitChannelValues(readChannel(-1));
    if (values.size() == static_cast<size_t>(count))
        return values;
    values.clear();
    for (int channel = 0; channel < count; ++channel)
        values.push_back(readChannel(channel));
    return values;
}

std::string DeviceSession::firmwareAndName() { return name() + " firmware " + firmware(); }

// The code is copied before the status is checked, because the record can carry the module's code
// even when the lookup fails. With no code, the failure belongs to the module and is thrown. With
// a code, an unsupported or error status becomes a note, and minimum and maximum stay empty.
ChannelRange DeviceSession::readRange(int channel) {
    _AI_VALRANGE_INFO_ info = emptyRecord();
    const EApiStatus_t status = device_->getValRange(&info, channel);
    ChannelRange range;
    range.channel = channel;
    range.code = info.codeText;
    if (status == EAPI_STATUS_SUCCESS) {
        range.minimum = info.minimum;
        range.maximum = info.maximum;
        range.unit = info.unitText;
    } else if (range.code.empty()) {
        expect(status, "the range query");
    } else if (status == EAPI_STATUS_UNSUPPORTED) {
        range.catalogueNote = "range code " + range.code + " needs a later firmware than " + firmwareAndName() +
                              " according to the catalogue";
    } else if (status == EAPI_STATUS_ERROR) {
        range.catalogueNote = "range code " + range.code + " is not in the catalogue for " + firmwareAndName();
    } else {
        expect(status, "the range query");
    }
    return range;
}

// A code is sent as it is. Otherwise minimum, maximum and unit go into a record, with the unit cut
// short so the zeroed last byte stays its terminator.
void DeviceSession::setRange(int channel, const RangeRequest& range) {
    if (range.code) {
        expect(device_->setValRangeCode(*range.code, channel), "the range setting");
        return;
    }
    _AI_VALRANGE_INFO_ info = emptyRecord();
    info.minimum = range.minimum;
    info.maximum = range.maximum;
    std::strncpy(info.unitText, range.unit.c_str(), sizeof info.unitText - 1);
    const EApiStatus_t status = device_->setValRange(&info, channel);
    if (status == EAPI_STATUS_UNSUPPORTED)
        throw PortFailure("no range " + std::to_string(range.minimum) + ".." + std::to_string(range.maximum) + " " +
                          range.unit + " in the catalogue for " + firmwareAndName());
    if (status != EAPI_STATUS_ERROR) {
        expect(status, "the range setting");
        return;
    }
    // Either the catalogue has nothing for this module (nothing was sent) or the module did not
    // take the setting. Reading the range tells which: its lookup needs the same catalogue.
    _AI_VALRANGE_INFO_ probe = emptyRecord();
    // An empty code means the module did not answer this read either, so that status is thrown. An
    // error with a code means the catalogue lookup failed. Otherwise the setting's own error is
    // thrown.
    const EApiStatus_t lookup = device_->getValRange(&probe, channel);
    if (probe.codeText[0] == '\0')
        expect(lookup, "the range query");
    if (lookup == EAPI_STATUS_ERROR)
        throw PortFailure("the range catalogue has no usable entry for " + firmwareAndName());
    expect(status, "the range setting");
}

} // namespace tessaro::cli
